/*
 * Keeps date and number entry fields well formed while the user types, and adds small text, date,
 * code, amount, spreadsheet and dialog helpers. A key goes to EntryField::Keyboard, where the base
 * field applies it before the key handler runs; the handler judges the edit from the new text and
 * caret, then lets it stand, rewrites it or undoes it. Text leaves a field through readData and
 * returns through refreshFromLink, both over one data link. AppSys declares the shared colours and
 * font as public memory variables, and their readers fall back to built-in values.
 */
#include "installer/library.h"

#include <cmath>

#include "platform/gui/browse.h"
#include "platform/gui/colors.h"
#include "platform/gui/keys.h"
#include "platform/workbook/workbook.h"
#include "platform/xbase/functions.h"
#include "platform/xbase/memvars.h"

namespace tamrel::installer {

namespace {

constexpr int kBlue = gui::MakeRgb(220, 230, 240);
constexpr int kLightGreen = gui::MakeRgb(204, 255, 204);
constexpr const char* kFont = "10.Helv";

bool IsDigitKey(int key) { return key >= '0' && key <= '9'; }

// The key is taken back. The text is again as before the key, so a following key that
// edits nothing (an arrow) is not taken for an edit to undo once more.
void Reject(EntryField* f) {
  f->undo();
  f->changed = false;
}

void Caret(EntryField* f, int p) { f->setMarked(p, p); }

std::string ValueText(const Value& v) {
  switch (v.type()) {
    case Value::Type::Character: return v.str();
    case Value::Type::Numeric: return AllTrim(Str(v));
    case Value::Type::Date: return DToC(v.date());
    case Value::Type::Logical: return v.logical() ? "T" : "F";
    default: return {};
  }
}

// The decimal text of a whole number: digits, a minus when negative, nothing else.
std::string WholeText(double n) { return AllTrim(Str(Int(n), 20, 0)); }

// Searches depth first: a child's whole subtree is tried before its next sibling, so of two parts
// with one name the earlier wins. The starting part itself is not compared.
gui::Part* FindById(gui::Part* part, const std::string& id) {
  if (!part) return nullptr;
  for (gui::Part* child : part->childList()) {
    if (child->name == id) return child;
    if (gui::Part* found = FindById(child, id)) return found;
  }
  return nullptr;
}

}  // namespace

void AppSys() {
  Memvars().DeclarePublic("FONT_ALL", Value(kFont));
  Memvars().DeclarePublic("nBlue", Value(kBlue));
  // Read by CheckEmptySLE; the start-up never declared it.
  Memvars().DeclarePublic("nLightGreen", Value(kLightGreen));
}

// A variable that is missing or not a number falls back by name: nLightGreen, in upper or lower
// case, gives the green, any other name the blue.
int InstallerColour(const std::string& name) {
  const Value v = Memvars().Get(name);
  if (v.IsNum()) return static_cast<int>(v.num());
  return Upper(name) == "NLIGHTGREEN" ? kLightGreen : kBlue;
}

std::string InstallerFont() {
  const Value v = Memvars().Get("FONT_ALL");
  return v.IsChar() && !v.str().empty() ? v.str() : kFont;
}

// ---------------------------------------------------------------- entry fields

std::string EntryField::readData() {
  std::string text = getData();
  if (dataLink) dataLink(Value(text));
  return text;
}

void EntryField::refreshFromLink() {
  if (dataLink) setData(ValueText(dataLink(std::nullopt)));
}

// The base class edits the text first, so a handler cannot hold a key back; it sees the result and
// has to repair or undo it.
void EntryField::Keyboard(int key) {
  gui::Sle::Keyboard(key);
  if (keyHandler) keyHandler(key, this);
}

// Keeps a dd/mm/yyyy text at ten characters with its separators at 3 and 6. Typing 7 with the
// caret at 3 of 12/05/2020 first gives 127/05/2020 and then 12/75/2020: positions are kept, but
// whether the month exists is not checked.
void ProcessKeyToDate(int nKey, EntryField* oSLE) {
  if (!oSLE || !oSLE->changed) return;
  const auto M = oSLE->queryMarked();
  const std::string T = oSLE->getData();
  // One Backspace or Delete leaves nine of the ten characters. Fewer means a marked range went,
  // perhaps with a separator, so the whole edit is undone.
  if (Len(T) < 9) {
    Reject(oSLE);
    Caret(oSLE, M.first);
    return;
  }
  const int p = std::max(M.first, M.second);
  if (nKey == gui::key::Tab || nKey == gui::key::Return) {
    oSLE->readData();
  } else if (nKey == gui::key::Backspace) {
    if (p == 3 || p == 6) {
      Reject(oSLE);  // the caret steps left over the separator
      Caret(oSLE, p);
    } else {
      oSLE->readData();
      InsertBlankSpaceChar(oSLE, true);
    }
  } else if (nKey == gui::key::Delete) {
    // Delete leaves the caret where the character was, so 3 and 6 again mean a separator; the
    // caret then steps past it.
    if (p == 3 || p == 6) {
      Reject(oSLE);
      Caret(oSLE, p + 1);
    } else {
      oSLE->readData();
      InsertBlankSpaceChar(oSLE, false);
    }
  } else if (IsDigitKey(nKey)) {
    const int d = M.second - 1;  // where the digit went
    const std::string data = oSLE->readData();
    if (d > 10) {
      Reject(oSLE);
      Caret(oSLE, 11);
      return;
    }
    std::string text;
    int caret;
    if (d == 3 || d == 6) {
      // The separator stays; the digit overwrites the first digit after it.
      text = Left(data, d - 1) + "/" + std::string(1, static_cast<char>(nKey)) + SubStr(data, d + 3);
      caret = d + 2;
    } else {
      // The typed digit stays and the character it pushed right is dropped: 3 typed before
      // 12/05/2020 gives 312/05/2020, then 32/05/2020.
      text = Left(data, d) + SubStr(data, d + 2);
      caret = d + 1;
    }
    oSLE->setData(text);
    Caret(oSLE, caret);
  } else {
    Reject(oSLE);
    oSLE->setMarked(M.first, M.second);
  }
}

// Fills the gap of a removed character with a blank, so that the later characters return to their
// places. After Backspace the caret stays before the blank, after Delete it goes past it.
void InsertBlankSpaceChar(EntryField* oSLE, bool lBackFlag) {
  const int p = oSLE->queryMarked().second;
  const std::string T = oSLE->readData();
  oSLE->setData(Left(T, p - 1) + " " + SubStr(T, p));
  Caret(oSLE, lBackFlag ? p : p + 1);
}

// W is the full width, nLength characters and the point. With nLength 10 and nDigit 2 it is 11,
// and the point of a full-width number stands at 9, after eight whole digits.
void ProcessKeyToReal(int nKey, EntryField* oSLE, int nLength, int nDigit) {
  if (!oSLE) return;
  const int W = nLength + 1;
  if (nKey == gui::key::Return) {
    const auto M = oSLE->queryMarked();
    const int len = Len(oSLE->getData());
    // The marking tells the first Enter from the second: the first marks the whole text, the
    // second hands it to the link. In an empty field 0 equals 0, so one Enter is enough.
    if (std::abs(M.second - M.first) == len) {
      oSLE->readData();
      Caret(oSLE, 1);
    } else {
      oSLE->setMarked(1, len + 1);
    }
    return;
  }
  if (!oSLE->changed) return;
  const auto M = oSLE->queryMarked();
  const int p = std::max(M.first, M.second);
  const std::string T = oSLE->getData();
  const std::string c = SubStr(T, p - 1, 1);
  if (nKey == gui::key::Left || nKey == gui::key::Right || nKey == gui::key::Tab ||
      nKey == gui::key::Backspace || nKey == gui::key::Delete)
    return;
  if (IsDigitKey(nKey)) {
    const int len = Len(T);
    // True when the new digit makes one decimal too many: 35.001 has length 6 and its point at 6 -
    // 2 - 1 = 3.
    const bool pointBeforeFullDecimals = SubStr(T, len - nDigit - 1, 1) == ".";
    std::string text;
    int caret = p;
    if (p > W + 1) {
      Reject(oSLE);
      Caret(oSLE, W + 1);
      return;
    }
    if (p - 1 == W - nDigit) {
      // Typed where a full-width number has its point: over the point, onto the first decimal.
      text = Left(T, p - 2) + "." + c + SubStr(T, p + 2);
      caret = p + 1;
    } else if (pointBeforeFullDecimals && p > len) {
      Reject(oSLE);
      text = oSLE->readData();
    } else if ((pointBeforeFullDecimals && p > len - nDigit - 1) || len > W) {
      // Drops the character after the typed one, so the digit overwrites: 7 typed after the point
      // of 35.00 gives 35.700, then 35.70.
      text = Left(T, p - 1) + SubStr(T, p + 1);
    } else {
      text = oSLE->readData();
    }
    oSLE->setData(StrTran(text, " ", ""));
    Caret(oSLE, caret);
    return;
  }
  if (nKey == '.' || nKey == ',') {
    bool other = false;
    for (int i = 1; i <= Len(T); ++i)
      if (SubStr(T, i, 1) == "." && (i >= p || i < p - 1)) other = true;
    if (other) {
      Reject(oSLE);
    } else {
      oSLE->setData(Left(T, p - 2) + "." + SubStr(T, p));
    }
    Caret(oSLE, p);
    return;
  }
  if (nKey == '-') return;
  Reject(oSLE);
  oSLE->setMarked(M.first, M.second);
}

// ---------------------------------------------------------------- texts and dates

void CutStrXbpMLE(gui::Mle* oMle, int nLength) {
  const std::string text = oMle->getData();
  if (Len(text) <= nLength) return;
  oMle->setData(Left(text, nLength));
  oMle->appendData("");  // the caret to the end of what is left
}

std::string TrimChr_10_13(const std::string& cValue) {
  std::string out = cValue;
  for (char& ch : out)
    if (ch == '\r' || ch == '\n') ch = ' ';
  return out;
}

// The range checks let 31/4/2021 through; CToD then gives an empty date for it, the same result as
// for a value out of range.
Date MyGetDate(int nDay, int nMonth, int nYear) {
  if (nYear > 0 && nMonth >= 1 && nMonth <= 12 && nDay >= 1 && nDay <= 31)
    return CToD(std::to_string(nDay) + "/" + std::to_string(nMonth) + "/" + std::to_string(nYear));
  return Date();
}

std::string GetStrDate_DDMMYYYY(const Date& dDate) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d%02d", dDate.Day(), dDate.Month());
  return std::string(buf) + std::to_string(dDate.Year());
}

// Reads fixed positions: the date from 1, hours at 12, minutes at 15, seconds at 18. Days and
// times of day are subtracted apart, so from 10:00:00 to 09:30:15 the next day is 86400 - 1785 =
// 84615.
double GteDiffOfDateTimes(const std::string& cDT1, const std::string& cDt2) {
  auto seconds = [](const std::string& s) {
    return Val(SubStr(s, 12, 2)) * 3600 + Val(SubStr(s, 15, 2)) * 60 + Val(SubStr(s, 18, 2));
  };
  const Date d1 = CToD(SubStr(cDT1, 1, 10));
  const Date d2 = CToD(SubStr(cDt2, 1, 10));
  return static_cast<double>(d2 - d1) * 24 * 60 * 60 + (seconds(cDt2) - seconds(cDT1));
}

double GetProvodHead(double nProvod) { return Int(nProvod / 1000) * 1000; }
double GetProvodTail(double nProvod) { return nProvod - Int(nProvod / 1000) * 1000; }

// Str right-justifies in nine places, so characters 2 to 4 are the first three digits of an
// eight-digit code only. 40112345 matches and gives 40112300; 50112345 does not and gives
// 50112000.
double GetProvodHead2(double nProvod) {
  if (SubStr(Str(nProvod, 9), 2, 3) == "401") return Int(nProvod / 100) * 100;
  return Int(nProvod / 1000) * 1000;
}

std::string GetZero1(double nProvod) { return "0" + SubStr(WholeText(nProvod), 2); }

std::string MakeSummaStrForPP(double nSumma) {
  const std::string roubles = WholeText(nSumma);
  const std::string kopecks = Right(AllTrim(Str(nSumma, 15, 2)), 2);
  // The kopecks are tested exactly and written rounded: 5.999 gives 5-00.
  const double k = (nSumma - Int(nSumma)) * 100;
  return k == 0 ? roubles + "=" : roubles + "-" + kopecks;
}

std::string GetStrFromINNKPP(const std::string& cINNKPP, int nType) {
  const std::string text = AllTrim(cINNKPP);
  std::string inn, kpp;
  // The word is tried before the blank, because a split of "INN КПП KPP" at its first blank would
  // leave the word in the second part. With neither divider both parts stay empty.
  if (!text.empty() && At("КПП", text) > 0) {
    const int at = At("КПП", text);
    inn = AllTrim(Left(text, at - 1));
    kpp = AllTrim(SubStr(text, at + 3));
  } else if (At(" ", text) > 0) {
    const int at = At(" ", text);
    inn = AllTrim(Left(text, at - 1));
    kpp = AllTrim(SubStr(text, at + 1));
  }
  return nType == 1 ? inn : kpp;
}

// ---------------------------------------------------------------- spreadsheets

std::optional<std::string> GetLetterXL(int num) {
  auto letter = [](int code) { return std::string(1, static_cast<char>(code)); };
  if (num >= 1 && num <= 26) return letter(64 + num);
  // 64 is the code just before A, and each block counts from 1 again: 27 gives 64 + 1, so AA, and
  // 52 gives 64 + 26, so AZ.
  if (num >= 27 && num <= 52) return "A" + letter(64 + num - 26);
  if (num >= 53 && num <= 78) return "B" + letter(64 + num - 52);
  if (num >= 79 && num <= 104) return "C" + letter(64 + num - 78);
  return std::nullopt;
}

workbook::Sheet& ExcelInsertRow(workbook::Sheet& oSheet, int nNumRow) {
  oSheet.InsertCopiedRows(nNumRow, 1);
  return oSheet;
}

workbook::Sheet& ExcelDeleteRow(workbook::Sheet& oSheet, int nNumRow) {
  oSheet.DeleteRows(nNumRow, 1);
  return oSheet;
}

// ---------------------------------------------------------------- dialogs

std::shared_ptr<gui::Static> GetMultiCap(const std::string& cCap, gui::BrowseColumn* oColumn) {
  gui::BrowseArea* heading = oColumn ? oColumn->heading() : nullptr;
  if (!heading) return nullptr;
  const gui::Size hs = heading->currentSize();
  auto cap = gui::New<gui::Static>(heading, heading, gui::Point{2, 2},
                                   gui::Size{std::max(0, hs.width - 4), std::max(0, hs.height - 4)});
  cap->caption = cCap;
  cap->options = gui::textopt::WordBreak;
  cap->create();
  // The column's handler holds the caption weakly, so it does not keep a removed caption alive; a
  // failed lock ends the call.
  std::weak_ptr<gui::Part> weak = cap->weak_from_this();
  oColumn->resize = [weak](const Value&, const Value& mp2, gui::Part*) {
    auto c = weak.lock();
    if (!c || !mp2.IsArray() || mp2.arr().empty()) return;
    c->setSize({std::max(0, static_cast<int>(mp2.arr()[0].num()) - 4), c->currentSize().height});
  };
  return cap;
}

// The value in the list decides the colour, not the text in the field. A number without a matching
// part is skipped, and only entry fields have their text shown again.
void CheckEmptySLE(gui::Part* oDlg, const std::vector<std::pair<int, Value>>& aIDSle) {
  for (const auto& [id, value] : aIDSle) {
    gui::Part* part = FindById(oDlg, std::to_string(id));
    if (!part) continue;
    part->setColorBG(Empty(value) ? InstallerColour("nLightGreen") : gui::clr::None);
    part->configure();
    if (auto* field = dynamic_cast<EntryField*>(part)) field->refreshFromLink();
  }
}

}  // namespace tamrel::installer
