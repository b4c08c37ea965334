/*
 * Builds the printable text of a reference book, writes it to a file in code page 866, and reads
 * text files in that code page into lines. Records come from an open work area, while the
 * institution's details, the period and the report names come from public variables. A listing
 * built from records walks them once and then returns to the caller's record. On reading, the text
 * is decoded, split and wrapped, and its widest line can raise a public width that outlives the
 * call.
 */
#include "ui/listing.h"

#include "platform/os/paths.h"
#include "platform/table/table.h"
#include "platform/text/codepage.h"
#include "platform/xbase/functions.h"
#include "platform/xbase/memvars.h"

namespace tamrel {

Value PublicValue(const std::string& name, const Value& fallback) {
  Value v;
  if (Memvars().Lookup(name, v) && !v.IsNil()) return v;
  return fallback;
}

double PublicNum(const std::string& name, double fallback) {
  Value v = PublicValue(name);
  return v.IsNum() ? v.num() : fallback;
}

// Numbers lose their padding here, unlike in ItemText, and a missing, logical or array value gives
// an empty text instead of "NIL".
std::string PublicText(const std::string& name) {
  Value v = PublicValue(name);
  if (v.IsChar()) return v.str();
  if (v.IsNum()) return AllTrim(Str(v));
  if (v.IsDate()) return DToC(v.date());
  return {};
}

namespace {

// A value as a listing item shows it.
std::string ItemText(const Value& v) {
  switch (v.type()) {
    case Value::Type::Character: return v.str();
    case Value::Type::Numeric: return Str(v);
    case Value::Type::Date: return DToC(v.date());
    case Value::Type::Logical: return v.logical() ? "T" : "F";
    default: return "NIL";
  }
}

std::string NumIn(const table::WorkArea& wa, const char* field, int width) {
  return Str(wa.Get(field).num(), width);
}

std::string Txt(const table::WorkArea& wa, const char* field) { return ItemText(wa.Get(field)); }

std::string Bar(int n) { return Replicate("_", n); }

std::string Header() {
  return "Учреждение: " + PublicText("BA") + " " + DToC(Today());
}

// A callback can pass over a record with a plain return. It must leave the record pointer alone,
// because Skip goes on from wherever the callback ends.
template <typename Fn>
void EachRecord(table::WorkArea& wa, Fn fn) {
  wa.GoTop();
  while (!wa.Eof()) {
    fn();
    wa.Skip(1);
  }
}

}  // namespace

std::vector<std::string> BuildReferenceListing(int CKP, table::WorkArea* wa, const std::string& ntxPath) {
  std::vector<std::string> out;
  auto line = [&](std::string s) { out.push_back(std::move(s)); };
  // CKP 1 and 80 need no records and are answered before the test for a work area, so wa may be
  // null for them.
  if (CKP == 1) {
    line("Реквизиты учреждения");
    line(Bar(68));
    line("Название:             " + PublicText("BA"));
    line("ИНН:                  " + PublicText("IIINN"));
    line("Адрес:                " + PublicText("CE2"));
    line("ФИО руководителя:     " + PublicText("RYKOV"));
    line("ФИО гл.бухгалтера:    " + PublicText("GLBUX"));
    line("ФИО план.-фин.службы: " + PublicText("ryfin"));
    line(Bar(68));
    return out;
  }
  if (CKP == 80) {
    line("печать отчетных форм баланса");
    return out;
  }
  if (CKP < 2 || CKP > 5 || wa == nullptr) return {};
  const long saved = wa->RecNo();
  const std::string period = PublicText("nam_peri");
  line(Header());
  if (CKP == 2) {
    line("Справочник учреждений ");
    line(Bar(66));
    line("│ Код│            Название учреждения         │ИНН          │Код │");
    line("│    │                                        │учреждения   │фин.│");
    line(Bar(66));
    EachRecord(*wa, [&] {
      line("|" + NumIn(*wa, "KOD", 4) + "|" + Txt(*wa, "NAME") + "|" + Txt(*wa, "INN_O") + "|" +
           NumIn(*wa, "KODCITY", 4) + "|");
    });
    line(Bar(66));
  } else if (CKP == 3) {
    line("Справочник отчетных форм за " + period);
    line(Bar(71));
    line("│ №  │            Название формы              │  Форма   │    Файл    │");
    line("│ п/п│                                        │          │            │");
    line(Bar(71));
    EachRecord(*wa, [&] {
      line("|" + NumIn(*wa, "KOD", 4) + "|" + Txt(*wa, "NAME") + "|" + Txt(*wa, "FORMA") + "|" +
           Txt(*wa, "FAIL") + "|");
    });
    line(Bar(71));
  } else if (CKP == 4) {
    line("Проверочные формулы в отчетах за " + period);
    line(Bar(91));
    line("Ном  │Код  │          Проверочная " + Space(38) + "│");
    line("фор  │строк│             формула  " + Space(38) + "│");
    line(Bar(91));
    // Report-number order whatever order the browse had.
    wa->CreateIndex(ntxPath, "KOD_OTH");
    wa->SetFilter([](const table::WorkArea& w) {
      return !Empty(w.Get("IDEN")) && w.Get("KOD_OTH").num() <= 99;
    });
    const Value nam = PublicValue("NAM");
    // The headings rely on the index delivering KOD_OTH in rising order: reports 1, 1, 3 get one
    // before the first 1 and one before the 3. Report 0 gets none, as it does not exceed this
    // start value.
    double lastReport = 0;
    EachRecord(*wa, [&] {
      // Tested before the heading is made, so a report whose records all lack KODSTR gets no
      // heading either.
      if (Empty(wa->Get("KODSTR"))) return;
      const double report = wa->Get("KOD_OTH").num();
      const std::string formula =
          NumIn(*wa, "KODD", 3) + "  |" + Txt(*wa, "KODSTR") + "|" + Txt(*wa, "PRIMEH") + "|";
      if (report > lastReport) {
        line(" ");
        std::string name;
        const int idx = static_cast<int>(report);
        // Report numbers count from 1, the array from 0. A number outside the array leaves the
        // name empty and the heading line blank.
        if (nam.IsArray() && idx >= 1 && idx <= static_cast<int>(nam.arr().size())) name = ItemText(nam.arr()[idx - 1]);
        line(name);
        lastReport = report;
      }
      line(formula);
    });
    wa->SetFilter({});
    wa->CloseIndexes();
    line(Bar(91));
  } else if (CKP == 5) {
    line("Формулы связи между отчетами за " + period);
    line(Bar(82));
    line(" № │Код │ Код │Код │ Код │" + Space(20) + "Проверочная" + Space(24) + "│");
    line("фор│отч │ стр │отч │ стр │" + Space(20) + "  формула  " + Space(24) + "│");
    line(Bar(82));
    // At gives 0 when nothing is found, so a record is left out as soon as its two joined texts
    // contain "*0".
    wa->SetFilter([](const table::WorkArea& w) {
      return At("*0", ItemText(w.Get("PEREM1")) + ItemText(w.Get("PEREM2"))) == 0;
    });
    EachRecord(*wa, [&] {
      line(NumIn(*wa, "N_POR", 3) + "|" + NumIn(*wa, "NFORM1", 4) + "|" + Txt(*wa, "NKOD1") + "|" +
           NumIn(*wa, "NFORM2", 4) + "|" + Txt(*wa, "NKOD2") + "|" + Txt(*wa, "PRIMEH") + "|");
    });
    wa->SetFilter({});
    line(Bar(82));
  }
  wa->GoTo(saved);
  return out;
}

bool WriteListingFile(const std::string& path, const std::vector<std::string>& lines, std::string* error) {
  std::string bytes;
  for (const auto& l : lines) {
    std::string enc;
    text::EncodeFailure f;
    // All lines are encoded in memory first, so a character that 866 cannot hold ends the call
    // before the file is touched.
    if (!text::Encode(l, text::CodePage::CP866, enc, &f)) {
      if (error) *error = "Символ \"" + text::FromChar(f.ch) + "\" нельзя записать в кодировке 866: " + l;
      return false;
    }
    bytes += "\r\n" + enc;
  }
  return os::WriteFileSafe(path, bytes, error);
}

std::vector<std::string> SplitTextLines(const std::string& txt, int width) {
  std::vector<std::string> out;
  if (txt.empty()) return out;
  std::vector<std::u32string> raw;
  // Split as 32-bit code points, so that the width counts characters; in UTF-8 a Cyrillic letter
  // would count as two bytes.
  std::u32string all = text::ToU32(txt);
  std::u32string cur;
  for (std::size_t i = 0; i < all.size(); ++i) {
    const char32_t ch = all[i];
    if (ch == U'\r' && i + 1 < all.size() && all[i + 1] == U'\n') {
      raw.push_back(cur);
      cur.clear();
      ++i;
    } else if (ch == U'\n') {
      raw.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(ch);
    }
  }
  // A line end at the very end of the text adds no extra empty line, while empty lines in between
  // are kept.
  if (!cur.empty()) raw.push_back(cur);
  const std::size_t w = width > 0 ? static_cast<std::size_t>(width) : 232;
  for (auto rest : raw) {
    do {
      std::u32string piece;
      if (rest.size() <= w) {
        piece = rest;
        rest.clear();
      } else {
        std::size_t cut = w;
        // With width 5, "ab cdefg" has "e" at the cut and breaks after its last blank into "ab"
        // and "cdefg". "abcde fgh" has a blank there and is cut at 5.
        if (rest[w] != U' ') {
          const std::size_t blank = rest.rfind(U' ', w - 1);
          if (blank != std::u32string::npos) cut = blank + 1;
        }
        piece = rest.substr(0, cut);
        rest = rest.substr(cut);
        // That blank separates the two pieces and would otherwise indent the next line; further
        // blanks are kept.
        if (!rest.empty() && rest[0] == U' ' && cut == w) rest.erase(0, 1);
      }
      while (!piece.empty() && piece.back() == U' ') piece.pop_back();
      out.push_back(text::FromU32(piece));
    } while (!rest.empty());
  }
  return out;
}

int read_tex(const std::string& ff, std::vector<std::string>& sapka) {
  std::string content;
  if (auto resolved = os::Resolve(ff)) {
    if (auto bytes = os::ReadFile(*resolved)) content = text::Decode(*bytes, text::CodePage::CP866);
  }
  // Starts from the width already stored, or 169, so reading a file can raise it but not lower it.
  double widest = PublicNum("nWidtxt", 169);
  for (auto& l : SplitTextLines(content)) {
    widest = std::max<double>(widest, Len(l));
    sapka.push_back(std::move(l));
  }
  Memvars().Set("nWidtxt", Value(widest));
  return 0;
}

}  // namespace tamrel
