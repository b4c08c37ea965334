// The loaders (a block of sheet rows into memory) and the writers (the rows into the form).
#include <cctype>
#include <cmath>
#include <algorithm>
#include <cstdio>
#include <set>

#include "catalog/tables.h"
#include "platform/gui/ui_port.h"
#include "platform/os/paths.h"
#include "platform/table/table.h"
#include "platform/xbase/amount_text.h"
#include "platform/xbase/context.h"
#include "platform/xbase/functions.h"
#include "ui/failure.h"
#include "sheetin/sheetin.h"

namespace tamrel::sheetin {

namespace {

struct FormTexts {
  const char* tail;
  const char* heading;
};
FormTexts TextsOf(int nType) {
  if (nType == 1)
    return {" в образе Баланса 4 квартала такой строки не найдено.", "В Баланс 4 квартала не загружены следующие строки: "};
  if (nType == 2)
    return {" в образе отчета по Финансовым результатам 4 квартала такой строки не найдено.",
            "В отчет по Финансовым результатам 4 квартала не загружены следующие строки: "};
  return {" в образе отчета 0503768 4 квартала такой строки не найдено.",
          "В пояснительную записку 4 квартала не загружены следующие строки: "};
}

std::string Join(const std::vector<std::string>& list) {
  std::string out;
  for (const std::string& s : list) out += (out.empty() ? "" : ", ") + s;
  return out;
}

std::string Count3(int n) { return PadL(std::to_string(n), 3); }

}  // namespace

int ValueFieldsOf(int nType) { return nType == 1 ? 8 : nType == 2 ? 4 : 3; }

std::vector<std::string> ColumnsNotCarried(const table::Structure& structure, int nType) {
  std::vector<std::string> out;
  const int carried = ValueFieldsOf(nType);
  for (const table::FieldDef& f : structure) {
    const std::string name = Upper(f.name);
    if (f.type != 'N' || name.size() < 2 || name[0] != 'N') continue;
    const std::string digits = name.substr(1);
    if (digits.size() > 2 || digits.find_first_not_of("0123456789") != std::string::npos) continue;
    if (std::stoi(digits) > carried) out.push_back(name);
  }
  return out;
}

bool IsLineCode(const std::string& code) {
  const int n = static_cast<int>(code.size());
  if (n < 2 || n > 6) return false;
  for (char ch : code)
    if (ch < '0' || ch > '9') return false;
  return true;
}

namespace {

// 1–4 digits, "." or "/", 1–2 digits, "." or "/", 1–4 digits, then the end or a non-digit and
// the rest of that line (31.12.2025, 1/2/25, 31.12.2025 г.).
bool LooksLikeDate(const std::string& s) {
  std::size_t i = 0;
  auto digits = [&](std::size_t most) {
    const std::size_t start = i;
    while (i < s.size() && i - start < most && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
    return i > start;
  };
  auto separator = [&] {
    if (i >= s.size() || (s[i] != '.' && s[i] != '/')) return false;
    ++i;
    return true;
  };
  if (!digits(4) || !separator() || !digits(2) || !separator() || !digits(4)) return false;
  if (i == s.size()) return true;
  return !std::isdigit(static_cast<unsigned char>(s[i])) && s.find_first_of("\r\n", i + 1) == std::string::npos;
}

// A date where an amount belongs: a date cell would read as 0, a text such as 31.12.2025 as 31.12.
bool DateInAmountCell(const workbook::Sheet& sheet, int row, int col) {
  if (row < 1 || col < 1 || row > workbook::kMaxRows || col > workbook::kMaxColumns) return false;
  try {
    const workbook::CellValue v = sheet.Get(row, col);
    if (v.kind == workbook::CellValue::Kind::Date) return true;
    if (v.kind != workbook::CellValue::Kind::Text) return false;
    return LooksLikeDate(MyStrTruncSpace(AllTrim(v.text)));
  } catch (const workbook::WorkbookError&) {
    return false;
  }
}

// A cell's text as the book writes it, trimmed, and cut short when long.
std::string Shown(const std::string& text) {
  std::string s = AllTrim(text);
  const std::size_t kLongest = 40;
  if (s.size() <= kLongest) return s;
  std::size_t cut = kLongest;
  while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
  return s.substr(0, cut) + "…";
}

// The stored number as the book holds it ("1234,567") when it has more than two decimals, else
// empty; 15 significant digits, so that a sum such as 0.1 + 0.2 is not taken for one.
std::string FractionOfKopeck(double x) {
  if (!std::isfinite(x) || x == 0) return "";
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.15g", x);
  std::string t = buf;
  const std::size_t point = t.find('.');
  const bool more = t.find('e') != std::string::npos ? std::fabs(x) < 1 : point != std::string::npos && t.size() - point - 1 > 2;
  if (!more) return "";
  if (point != std::string::npos) t[point] = ',';
  return t;
}

// One sheet row as a read row: its line-code text and the amounts of the given columns (0: an
// amount the row does not carry, read as 0).
ReadRow ReadLine(const workbook::Sheet& sheet, int i, int codeCol, const std::vector<int>& columns, const std::string& form) {
  ReadRow row;
  row.code = GetValueXL(sheet, i, codeCol, "@C");  // a position outside the sheet reads empty
  std::string uncomputed, dated, notAmount, ambiguous, rounded;
  for (int col : columns) {
    if (DateInAmountCell(sheet, i, col)) {
      dated += std::string(dated.empty() ? "" : ", ") + workbook::CellName(i, col) + " «" + GetValueXL(sheet, i, col, "@C") + "»";
      row.numbers.push_back(0);
      continue;
    }
    // A text that is no plain amount would read as a part of it, or as 0.
    if (!AmountReadable(sheet, i, col)) {
      // A thousand or a fraction: told in the words of the one reader of amounts, as a paste
      // and a typed figure are.
      const workbook::CellValue v = sheet.Get(i, col);
      if (v.kind == workbook::CellValue::Kind::Text) {
        const AmountReading r = ReadAmountText(v.text);
        if (r.verdict == AmountVerdict::Ambiguous) {
          ambiguous += std::string(ambiguous.empty() ? "" : "; ") + "ячейка " + workbook::CellName(i, col) + ": " +
                       AmountRefusal(r, v.text);
          row.numbers.push_back(0);
          continue;
        }
      }
      notAmount += std::string(notAmount.empty() ? "" : ", ") + workbook::CellName(i, col) + " «" +
                   Shown(sheet.DisplayText(i, col)) + "»";
      row.numbers.push_back(0);
      continue;
    }
    const double stored = GetValueBalFromXL(sheet, i, col);
    // The form keeps kopecks: a number with more of them goes in rounded, and is named.
    const double x = std::round(stored * 100) / 100;
    if (x > kMaxAmount || x < kMinAmount)
      throw ReadRefused("Форма " + form + ", ячейка " + workbook::CellName(i, col) + ": сумма " +
                        GetValueXL(sheet, i, col, "@C") + " не помещается в графу отчета (" +
                        (x > 0 ? "не более 999\u00A0999\u00A0999\u00A0999,99" : "не менее -99\u00A0999\u00A0999\u00A0999,99") + ").");
    if (const std::string more = FractionOfKopeck(stored); !more.empty())
      rounded += std::string(rounded.empty() ? "" : ", ") + workbook::CellName(i, col) + " «" + more + "»";
    // A formula whose result the book does not keep would read as 0: the line is left out.
    if (col > 0 && sheet.HasFormula(i, col) && sheet.Get(i, col).IsEmpty())
      uncomputed += (uncomputed.empty() ? "" : ", ") + workbook::CellName(i, col);
    row.numbers.push_back(x);
  }
  if (IsLineCode(AllTrim(row.code))) {
    if (!uncomputed.empty()) row.leftOut = "строка " + AllTrim(row.code) + " (ячейки " + uncomputed + ")";
    if (!dated.empty()) row.dated = "строка " + AllTrim(row.code) + " (ячейки " + dated + ")";
    if (!notAmount.empty()) row.notAmount = "строка " + AllTrim(row.code) + " (ячейки " + notAmount + ")";
    if (!ambiguous.empty()) row.ambiguous = "строка " + AllTrim(row.code) + ", " + ambiguous;
    if (!uncomputed.empty() || !dated.empty() || !notAmount.empty() || !ambiguous.empty()) row.code.clear();
    else if (!rounded.empty()) row.rounded = "строка " + AllTrim(row.code) + " (ячейки " + rounded + ")";
  }
  return row;
}

std::string FormOf(int nType) {
  static const char* forms[] = {"", "0503730", "0503721", "0503768", "0503768", "0503768", "0503768", "0503768"};
  return nType >= 1 && nType <= 7 ? forms[nType] : "";
}

// The one algorithm of the three loaders: 201 rows from the first value cell down, each as its
// line-code text and the kind's amounts.
ReadRows LoadRows(const workbook::Sheet& sheet, const MainCells& aMainCell, int nType, const StepFn& step) {
  const Cell first = aMainCell.size() > 1 ? aMainCell[1] : Cell{};
  const int R = first.row, C = first.col;
  const int codeCol = nType == 2 ? C - 2 : C - 1;
  std::vector<int> columns;
  if (nType == 1) {
    for (int i = 0; i < 8; ++i) columns.push_back(C + i);
  } else if (nType == 2) {
    for (int i = 0; i < 4; ++i) columns.push_back(C + i);
  } else {
    columns = {C, aMainCell.size() > 2 ? aMainCell[2].col : 0, aMainCell.size() > 3 ? aMainCell[3].col : 0};
  }
  const std::string form = FormOf(nType);
  ReadRows rows;
  rows.reserve(kRowsRead);
  for (int i = R; i < R + kRowsRead; ++i) {
    if (step) step();
    rows.push_back(ReadLine(sheet, i, codeCol, columns, form));
  }
  return rows;
}

}  // namespace

std::string LeftOutText(const ReadRows& rows) {
  std::string formulas, dates, texts, twoWays, rounded;
  for (const ReadRow& r : rows) {
    if (!r.ambiguous.empty()) twoWays += "\r" + r.ambiguous;
    if (!r.leftOut.empty()) formulas += "\r" + r.leftOut;
    if (!r.dated.empty()) dates += "\r" + r.dated;
    if (!r.notAmount.empty()) texts += "\r" + r.notAmount;
    if (!r.rounded.empty()) rounded += "\r" + r.rounded;
  }
  std::string text;
  if (!formulas.empty())
    text = "В ячейках записана формула без вычисленного значения; эти строки не загружены" + formulas +
           "\rОткройте книгу в Excel, пересчитайте и сохраните ее.";
  if (!dates.empty())
    text += std::string(text.empty() ? "" : "\r\r") + "В ячейках сумм записана дата; эти строки не загружены" + dates +
            "\rИсправьте ячейки в книге и загрузите ее снова.";
  if (!texts.empty())
    text += std::string(text.empty() ? "" : "\r\r") + "В ячейках сумм записано не число; эти строки не загружены" + texts +
            "\rСумма пишется цифрами: минус впереди, запятая перед копейками, пробелы между разрядами "
            "(-1 234 567,89).\rИсправьте ячейки в книге и загрузите ее снова.";
  if (!twoWays.empty())
    text += std::string(text.empty() ? "" : "\r\r") + "В ячейках сумм записано число, которое читается двояко; эти строки не загружены" +
            twoWays + "\rЗапишите сумму без разделителя тысяч (1234) или с копейками (1 234,00) и загрузите книгу снова.";
  if (!rounded.empty())
    text += std::string(text.empty() ? "" : "\r\r") +
            "В ячейках сумм больше двух знаков после запятой; суммы загружены, округленные до копеек" + rounded;
  return text;
}

ReadRows LoadBalFromXL(const workbook::Sheet& oSheet, const MainCells& aMainCell, const StepFn& step) {
  return LoadRows(oSheet, aMainCell, 1, step);
}
ReadRows LoadF2FromXL(const workbook::Sheet& oSheet, const MainCells& aMainCell, const StepFn& step) {
  return LoadRows(oSheet, aMainCell, 2, step);
}
ReadRows LoadF6FromXL(const workbook::Sheet& oSheet, const MainCells& aMainCell, const StepFn& step) {
  return LoadRows(oSheet, aMainCell, 3, step);
}

ReadRows LoadPrintout(const workbook::Sheet& oSheet, const PrintoutLayout& layout, int nType, const StepFn& step) {
  ReadRows rows;
  const int last = std::min(layout.codes.lastRow, oSheet.LastRow());
  const std::string form = FormOf(nType);
  for (int i = layout.codes.firstRow; i <= last; ++i) {
    if (step) step();
    const std::string code = AllTrim(GetValueXL(oSheet, i, layout.codes.firstCol, "@C"));
    std::vector<int> columns(static_cast<std::size_t>(layout.fields), 0);
    if (IsLineCode(code)) {
      const std::vector<int> printed = layout.columns(Val(code));
      for (int k = 1; k <= layout.fields && k < static_cast<int>(printed.size()); ++k) columns[k - 1] = printed[k];
    }
    rows.push_back(ReadLine(oSheet, i, layout.codes.firstCol, columns, form));
  }
  return rows;
}

std::vector<std::string> ColumnsNotPrinted(const workbook::Sheet& sheet, const PrintoutLayout& layout,
                                           const table::Structure& structure) {
  std::set<int> carried;
  const int last = std::min(layout.codes.lastRow, sheet.LastRow());
  for (int i = layout.codes.firstRow; i <= last; ++i) {
    const std::string code = AllTrim(GetValueXL(sheet, i, layout.codes.firstCol, "@C"));
    if (!IsLineCode(code)) continue;
    const std::vector<int> printed = layout.columns(Val(code));
    for (int k = 1; k <= layout.fields && k < static_cast<int>(printed.size()); ++k)
      if (printed[k] > 0) carried.insert(k);
  }
  std::vector<std::string> out;
  for (const table::FieldDef& f : structure) {
    const std::string name = Upper(f.name);
    if (f.type != 'N' || name.size() < 2 || name[0] != 'N') continue;
    const std::string digits = name.substr(1);
    if (digits.size() > 2 || digits.find_first_not_of("0123456789") != std::string::npos) continue;
    if (!carried.count(std::stoi(digits))) out.push_back(name);
  }
  return out;
}

std::vector<FormCode> GetBalKods(table::WorkArea& area) {
  std::vector<FormCode> out;
  for (area.GoTop(); !area.Eof(); area.Skip())
    out.push_back({AllTrim(FieldText(area, "KODSTR")), FieldNum(area, "KODN"), area.RecNo()});
  return out;
}

namespace {

// The records of the blank over the form's, in the form's run: every field whose bytes differ,
// the deletion marks, the blank's extra records appended and the form's extra ones deleted.
void CopyBlankRecords(table::WorkArea& area, table::WorkArea& blank) {
  const long have = area.LastRec(), want = blank.LastRec();
  std::vector<std::pair<int, Value>> cells;
  for (long r = 1; r <= want; ++r) {
    blank.GoTo(r);
    if (r <= have) {
      area.GoTo(r);
    } else if (!area.AppendBlank()) {
      throw RunFailure("таблица отчета занята", area.path());
    }
    cells.clear();
    for (int f = 1; f <= blank.FieldCount(); ++f)
      if (r > have || area.Raw(f) != blank.Raw(f)) cells.emplace_back(f, blank.Get(f));
    if (!cells.empty()) area.PutFields(cells);
    if (blank.Deleted() != area.Deleted()) blank.Deleted() ? area.Delete() : area.Recall();
  }
  for (long r = want + 1; r <= have; ++r) {
    area.GoTo(r);
    if (!area.Deleted()) area.Delete();
  }
}


// The one algorithm of the three writers: the read rows into the records of the same line code,
// as one run of the table's journal; the summary is given back for the caller to show once the
// form is let go.
WriteResult WriteRows(table::WorkArea& area, const ReadRows& aData, int nType, const StepFn& step,
                      table::WorkArea* blank) {
  struct Record {
    long recNo;
    std::string kodstr;
    double kodn;
    bool hit = false;
  };
  WriteResult result;
  // A printout of the program is read with every amount column it prints.
  int fields = ValueFieldsOf(nType);
  for (const ReadRow& row : aData) fields = std::max(fields, static_cast<int>(row.numbers.size()));
  const std::string& cDirDB = area.path();
  // The lines are matched against the records the form will have: the blank's, when it comes.
  std::vector<Record> records;
  for (const FormCode& k : GetBalKods(blank ? *blank : area)) records.push_back({k.recNo, k.kodstr, k.kodn});
  for (int f = 1; f <= ValueFieldsOf(nType); ++f)
    if (!area.HasField("N" + std::to_string(f)))
      throw RunFailure("в таблице нет поля N" + std::to_string(f), cDirDB);
  while (fields > ValueFieldsOf(nType) && !area.HasField("N" + std::to_string(fields))) --fields;
  result.records = static_cast<int>(records.size());
  // Reading stops at the form's last line code: what lies below (dates, signatures) is no line.
  long lastCoded = 0;
  for (const Record& r : records)
    if (IsLineCode(r.kodstr)) lastCoded = r.recNo;

  std::vector<std::pair<long, const ReadRow*>> writes;
  for (const ReadRow& row : aData) {
    if (step) step();
    const std::string code = AllTrim(row.code);
    if (!IsLineCode(code)) continue;
    // The code as written first; then its number, since a numeric cell drops leading zeros.
    Record* match = nullptr;
    for (Record& r : records)
      if (r.kodstr == code) {
        match = &r;
        break;
      }
    if (!match) {
      const double n = Val(code);
      for (Record& r : records)
        if (IsLineCode(r.kodstr) && r.kodn == n) {
          match = &r;
          break;
        }
    }
    if (!match) {
      result.notFound.push_back(code);
      continue;
    }
    if (match->hit) {
      result.repeated.push_back(code);
      continue;
    }
    writes.emplace_back(match->recNo, &row);
    match->hit = true;
    ++result.loaded;
    if (match->recNo == lastCoded) break;
  }
  // The blank's records and the lines go in as one run of the table: all of them or, cut off
  // midway, none. Nothing loaded leaves the form as it was.
  if (!writes.empty()) {
    // The form this import fills, not whichever the work context last opened: a restore after
    // a cut-off run names it (the notice adds its file).
    static const char* titles[] = {"Баланс 0503730", "Отчет о финансовых результатах 0503721",
                                   "Пояснительная записка 0503768"};
    const table::RunLabel label("загрузка из Excel", titles[nType - 1]);
    table::WriteRun run(area, 5.0);
    std::vector<long> recs;
    if (blank) {
      for (long r = 1; r <= area.LastRec(); ++r) recs.push_back(r);
      if (!area.FLock()) throw RunFailure("таблица отчета занята", cDirDB);
    } else {
      for (const auto& [rec, row] : writes) recs.push_back(rec);
    }
    run.Keep(recs);
    if (blank) CopyBlankRecords(area, *blank);
    std::vector<std::pair<int, Value>> cells;
    for (const auto& [rec, row] : writes) {
      area.GoTo(rec);
      cells.clear();
      for (int f = 1; f <= fields; ++f) {
        const double x = f <= static_cast<int>(row->numbers.size()) ? row->numbers[f - 1] : 0.0;
        cells.emplace_back(area.FieldPos("N" + std::to_string(f)), Value(x));
      }
      area.PutFields(cells);
    }
    area.Commit();
    run.Commit();
    area.UnlockAll();
  }
  for (auto it = records.rbegin(); it != records.rend(); ++it)
    if (IsLineCode(it->kodstr) && !it->hit) result.notLoaded.push_back(it->kodstr);

  const FormTexts texts = TextsOf(nType);
  std::vector<std::string> parts;
  if (result.notFound.size() == 1) {
    parts.push_back("В файле EXCEL найдена строка с кодом: " + result.notFound[0] + ";\r" + texts.tail);
  } else if (!result.notFound.empty()) {
    std::string tail = texts.tail;
    const std::string one = "такой строки не найдено.";
    tail.replace(tail.find(one), one.size(), "таких строк не найдено.");
    parts.push_back("В файле EXCEL найдены строки с кодами: " + Join(result.notFound) + ";\r" + tail);
  }
  if (!result.repeated.empty())
    parts.push_back("В файле EXCEL строки с кодами " + Join(result.repeated) +
                    " встречаются повторно: загружена первая из них.");
  if (!result.notLoaded.empty()) parts.push_back(std::string(texts.heading) + "\r" + Join(result.notLoaded));
  std::string total = "Всего загружено: " + Count3(result.loaded) + " строк из " + Count3(result.records) + ".";
  // Each record left without figures, with why; a long list is cut short.
  const int kNamed = 10;
  std::vector<std::string> left;
  for (const Record& r : records) {
    if (r.hit) continue;
    const std::string code = AllTrim(r.kodstr);
    std::string why = "нет в файле EXCEL";
    if (!IsLineCode(code)) {
      left.push_back("запись " + std::to_string(r.recNo) + (code.empty() ? "" : " («" + code + "»)") +
                     ": нет кода строки");
      continue;
    }
    for (const ReadRow& row : aData) {
      const std::string tag = "строка " + code + " (";
      if (row.leftOut.rfind(tag, 0) == 0) why = "формула без вычисленного значения";
      else if (row.dated.rfind(tag, 0) == 0) why = "дата в ячейках сумм";
      else if (row.notAmount.rfind(tag, 0) == 0) why = "не число в ячейках сумм";
      else if (row.ambiguous.rfind("строка " + code + ",", 0) == 0) why = "число в ячейках сумм читается двояко";
    }
    left.push_back("строка " + code + ": " + why);
  }
  for (std::size_t i = 0; i < left.size() && i < static_cast<std::size_t>(kNamed); ++i) total += "\r" + left[i];
  if (left.size() > static_cast<std::size_t>(kNamed))
    total += "\r… и еще " + std::to_string(left.size() - kNamed);
  parts.push_back(total);
  for (const std::string& p : parts) result.summary += (result.summary.empty() ? "" : "\r\r") + p;
  return result;
}

}  // namespace

bool SameLayout(const table::WorkArea& a, const table::WorkArea& b) { return a.structure() == b.structure(); }

WriteResult WriteLoadBal(table::WorkArea& area, const ReadRows& aData, const StepFn& step, table::WorkArea* blank) {
  return WriteRows(area, aData, 1, step, blank);
}
WriteResult WriteLoadF2(table::WorkArea& area, const ReadRows& aData, const StepFn& step, table::WorkArea* blank) {
  return WriteRows(area, aData, 2, step, blank);
}
WriteResult WriteLoadF6(table::WorkArea& area, const ReadRows& aData, const StepFn& step, table::WorkArea* blank) {
  return WriteRows(area, aData, 3, step, blank);
}

}  // namespace tamrel::sheetin
