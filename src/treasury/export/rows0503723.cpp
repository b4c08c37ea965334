// Rows of the cash flows report 0503723: the main part (tables 01 to 03) and its second part,
// the disbursements by KOSGU, KVR and section (table 04), whose codes are first recoded.
#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

#include "catalog/tables.h"
#include "platform/gui/ui_port.h"
#include "platform/os/paths.h"
#include "platform/table/table.h"
#include "platform/text/codepage.h"
#include "platform/xbase/functions.h"
#include "treasury/export/export_context.h"
#include "treasury/export/forms.h"
#include "treasury/export/recode0503723.h"
#include "treasury/export/rule_helpers.h"
#include "ui/reclock.h"

namespace tamrel::treasury {

using namespace rulemake;

KosguKvr RecodeKosguKvr(double kosgu, double kvr) {
  if (kosgu < 100 && kvr < 100) return {225, 244};
  if (kosgu >= 290 && kosgu < 291) return {kvr == 851 || kvr == 852 ? 291.0 : kvr == 853 ? 292.0 : 296.0, kvr};
  return {kosgu, kvr};
}

RecodeResult OBRN1N2N3(table::WorkArea& area, int year, const RecodeLock& lock) {
  RecodeResult res;
  if (year < 2018) return res;
  const int kodn = area.FieldPos("KODN"), n1 = area.FieldPos("N1"), n2 = area.FieldPos("N2"), n4 = area.FieldPos("N4");
  if (!kodn || !n1 || !n2 || !n4) {
    res.written = false;
    res.error = "в таблице нет полей KODN, N1, N2, N4";
    return res;
  }
  struct Change {
    long rec;
    KosguKvr codes;
  };
  std::vector<long> considered;
  std::vector<Change> changes;
  for (area.GoTop(); !area.Eof(); area.Skip()) {
    if (!RecodeConsidered(area.GetNum(kodn), area.GetNum(n4))) continue;
    considered.push_back(area.RecNo());
    const double g = area.GetNum(n1), k = area.GetNum(n2);
    const KosguKvr c = RecodeKosguKvr(g, k);
    if (c.kosgu != g || c.kvr != k) changes.push_back({area.RecNo(), c});
  }
  // Every considered row's lock before the first write: all of them or no change. The file
  // lock holds them all at once when nobody else holds a lock on the table.
  auto release = [&] {
    area.UnlockAll();
    area.GoTop();
  };
  if (!area.FLock()) {
    for (long r : considered) {
      if (!lock(area, r)) {
        res.written = false;
        res.refusedRecord = r;
        release();
        return res;
      }
    }
  }
  try {
    // One run of the table: a failure or a kill midway leaves the codes as they were.
    const table::RunLabel label("перекодировка КОСГУ и КВР");
    table::WriteRun run(area, 5.0);
    std::vector<long> recs;
    for (const Change& c : changes) recs.push_back(c.rec);
    run.Keep(recs);
    for (const Change& c : changes) {
      area.GoTo(c.rec);
      const double kosgu = area.GetNum(n1), kvr = area.GetNum(n2);
      auto code = [](double value) { return AllTrim(Str(value, 20, value == std::trunc(value) ? 0 : 2)); };
      std::string said = "запись " + std::to_string(c.rec) + ":";
      if (kosgu != c.codes.kosgu) said += " КОСГУ " + code(kosgu) + " -> " + code(c.codes.kosgu);
      if (kvr != c.codes.kvr) said += std::string(kosgu != c.codes.kosgu ? "," : "") + " КВР " + code(kvr) + " -> " + code(c.codes.kvr);
      area.PutFields({{n1, Value(c.codes.kosgu)}, {n2, Value(c.codes.kvr)}});
      ++res.changed;
      res.said.push_back(said);
    }
    if (!changes.empty()) area.Commit();
    run.Commit();
  } catch (const std::exception& e) {
    res.error = e.what();
    res.changed = 0;
    res.said.clear();
  }
  release();
  return res;
}

namespace {

constexpr const char* kSecond = "4.Аналитическая информация по выбытиям";

// KOSGU by record number of the main part (2017 and the first three periods of 2018).
constexpr const char* kByRecord =
    "*** 100 120 120 120 130 130 130 140 150 152 153 180 180 180 180 180 *** 400 410 420 430 440 *** 600 "  // 1-25
    "620 630 640 650 *** 700 710 *** *** 200 210 211 212 213 *** 220 221 222 223 224 225 226 *** 230 231 "  // 26-50
    "*** 240 241 242 *** 250 252 253 260 262 263 270 273 290 290 *** *** *** *** 300 310 320 330 340 *** "  // 51-75
    "500 520 530 540 550 *** 800 810 *** *** *** *** *** *** *** *** 510 610 *** 510 610 *** 510 610 *** "  // 76-100
    "510 610 *** 510 610 510 610 *** 510 610 171";  // 101-111

// The stored table brought to the codes in force, once the file holding them is written: every
// considered row locked first; a refused lock leaves the table as it is and says so. The rows
// are recoded in memory for the file anyway.
void RecodeStored(ExportContext& ctx) {
  ctx.recoded.clear();
  if (ctx.GODD < 2018 || !os::FileExists(ctx.cDirDB2)) return;
  const std::string kept = "Коды КОСГУ и КВР в таблице не изменены; в файл выгрузки записаны новые коды.";
  ScopedTable t(ctx.cDirDB2, false);
  if (!t) {
    gui::Ui().Message("Раздел 4 формы 0503723 не открыт для записи: " + t.error() + "\r" + kept);
    return;
  }
  // A table without the fields is refused by the rows, naming the field.
  for (const char* f : {"KODN", "N1", "N2", "N4"})
    if (t->FieldPos(f) <= 0) return;
  const RecodeResult r = OBRN1N2N3(*t, ctx.GODD, [](table::WorkArea& a, long rec) { return RECLOCK(a, rec, 5); });
  // The stored form changed: the success message names every code rewritten.
  ctx.recoded = r.said;
  if (!r.written)
    gui::Ui().Message("Запись " + std::to_string(r.refusedRecord) + " раздела 4 формы 0503723 (" +
                      os::FileNameOf(ctx.cDirDB2) + ") занята другим пользователем.\r" + kept);
  else if (!r.error.empty())
    gui::Ui().Message("Раздел 4 формы 0503723 (" + os::FileNameOf(ctx.cDirDB2) +
                      "): коды КОСГУ и КВР записаны не полностью: " + r.error);
}

// A detail row's code that does not fit its field would be written as stars, and the row
// would read like the total line: the export is refused, naming the record and the field.
void RefuseUnfit(const RecordView& v, int column, double largest, const char* name) {
  const double code = std::round(v.N[column]);
  if (code >= 0 && code <= largest) return;
  throw RowRefusal("запись " + std::to_string(v.recNo) + ", поле N" + std::to_string(column) + ": код " + name + " " +
                   AllTrim(Str(code, 20, 0)) + " не помещается в " + std::to_string(largest > 999 ? 4 : 3) +
                   " знака (пишется цифрами от 0 до " + AllTrim(Str(largest, 5, 0)) + ")");
}

// "запись", "записи", "записей" as the count takes it.
std::string RecordsWord(long n) {
  if (n % 10 == 1 && n % 100 != 11) return "запись";
  if (n % 10 >= 2 && n % 10 <= 4 && (n % 100 < 12 || n % 100 > 14)) return "записи";
  return "записей";
}

// Two detail rows of one line of the file: the file would give one payment twice (its
// import refuses a line given twice).
bool RefuseRepeatedDetail(ExportContext&, std::vector<std::string>& rows, std::string* error) {
  std::map<std::string, int> seen;
  bool total = true;
  for (const std::string& row : rows) {
    if (row.rfind("04TB", 0) != 0) continue;
    if (total) {  // the first row of table 04 is the total
      total = false;
      continue;
    }
    if (++seen[row] == 2) {
      if (error)
        *error = "Форма 0503723 (" + std::string(kSecond) + "): строка \xC2\xAB" + row.substr(4) +
                 "\xC2\xBB выгружается дважды (две записи раздела с одними кодами и суммой; объедините их). "
                 "Выгрузка невозможна.";
      return false;
    }
  }
  return true;
}

}  // namespace

FormBuilder Rows0503723() {
  FormBuilder b;
  FormRules& f = b.rules;
  f.form = "0503723";

  // Main part. The line code: a two-digit code after a zero, from 2019 a three-digit one too.
  f.parts["LC"] = {LineCodeAfterZero(2), From(LineCodeAfterZero(3), {2019, 1}), P(kLineCode4)};
  f.parts["KG"] = AnalyticByRecord(f, kByRecord);
  // Before 2019 these lines leave out the previous year's amount.
  const Period y2019{2019, 1};
  f.parts["PREV"] = {
      Until(R(41, 49, "", "0"), y2019),   Until(R(51, 56, "", "0"), y2019),   Until(R(61, 65, "", "0"), y2019),
      Until(R(121, 124, "", "0"), y2019), Until(R(261, 263, "", "0"), y2019), Until(Only({181}, "", "0"), y2019),
      P("{N2}"),
  };
  const std::string row = "{%LC}|{%KG}|{N1}|{%PREV}|";
  SourceRules main;
  main.fields = {"KODN"};
  main.amounts = 2;
  main.nonZero = {1, 2};
  main.rules = {
      From(R(360.000001, 369.999999, "", ""), {2018, 4}),
      Until(R(kLow, 209.999999, "01TB", row), y2019),
      Until(R(210, 399.999999, "02TB", row), y2019),
      Until(R(400, kHigh, "03TB", row), y2019),
      R(kLow, 2099.999999, "01TB", row),
      R(2100, 3999.999999, "02TB", row),
      R(4000, kHigh, "03TB", row),
  };
  f.sources.push_back(std::move(main));

  // Second part: record 1 the total, then the detail rows with an amount.
  f.parts["L9"] = {From(P("9000"), y2019), P("900")};
  SourceRules second;
  second.table = "2";
  second.name = kSecond;
  second.fields = {"KODN"};
  second.amounts = 4;
  second.before = "recode";
  // A record with codes and no amount is written too: the import fills the records in file
  // order, so leaving it out would move every later record's codes and amounts up one.
  second.rules = {
      When(R(kLow, kHigh, "04TB", "{%L9}|***|***|****|-|{N4}|"), {C("{#RECNO}", "=", 1)}),
      NonZero(R(kLow, kHigh, "04TB", "{%L9}|{@KOSGU}|{@KVR}|{@SECTION}|-|{N4}|"), {1, 2, 3, 4}),
  };
  f.sources.push_back(std::move(second));

  // The codes written other than the table holds them, by record (each hook may run more than once).
  auto otherwise = std::make_shared<std::map<long, std::map<int, std::string>>>();
  // The records of the second part with neither codes nor amount, and the last record with any:
  // the file has no line for such a record, so the import fills the records below it one place
  // higher; each one between payments is named.
  struct Gaps {
    std::vector<long> empty;
    long last = 0;
  };
  auto gaps = std::make_shared<Gaps>();
  b.before = [otherwise, gaps](ExportContext&, std::vector<std::string>&, std::string*) {
    otherwise->clear();
    *gaps = Gaps{};
    return true;
  };
  b.written = RecodeStored;
  b.after = [otherwise, gaps](ExportContext& x, std::vector<std::string>& rows, std::string* error) {
    for (std::size_t i = 0; i < gaps->empty.size(); ++i) {
      const long rec = gaps->empty[i];
      if (rec > gaps->last) break;
      x.notes.push_back("Форма 0503723 (" + std::string(kSecond) + "), запись " + std::to_string(rec) +
                        ": ни кодов, ни суммы, в файл не записана; загрузка из файла запишет " +
                        (rec + 1 == gaps->last ? "строку записи " + std::to_string(rec + 1)
                                               : "строки записей " + std::to_string(rec + 1) + "-" + std::to_string(gaps->last)) +
                        " на " +
                        std::to_string(i + 1) + " " + RecordsWord(static_cast<long>(i + 1)) + " выше");
    }
    x.writtenOtherwise.clear();
    for (const auto& [rec, codes] : *otherwise) {
      std::string said = "запись " + std::to_string(rec) + ":";
      for (const auto& [column, text] : codes) said += (said.back() == ':' ? " " : ", ") + text;
      x.writtenOtherwise.push_back(said);
    }
    return RefuseRepeatedDetail(x, rows, error);
  };
  b.records["recode"] = [gaps](RecordView& v) {
    if (v.recNo > 1) {
      if (v.N[1] == 0 && v.N[2] == 0 && v.N[3] == 0 && v.N[4] == 0) {
        if (std::find(gaps->empty.begin(), gaps->empty.end(), v.recNo) == gaps->empty.end()) gaps->empty.push_back(v.recNo);
      } else {
        gaps->last = std::max(gaps->last, v.recNo);
      }
    }
    // A code with a fraction would be written rounded to another code (211.5 as 212).
    if (RecodeConsidered(v.number("KODN"), v.N[4]))
      for (const auto& [column, name] : {std::pair<int, const char*>{1, "КОСГУ"}, {2, "КВР"}, {3, "раздела-подраздела"}})
        if (v.N[column] != std::trunc(v.N[column]))
          throw RowRefusal("запись " + std::to_string(v.recNo) + ", поле N" + std::to_string(column) + ": код " + name + " " +
                           AllTrim(Str(v.N[column], 20, 2)) + " не целый (код пишется целым числом)");
    if (v.ctx->GODD >= 2018 && RecodeConsidered(v.number("KODN"), v.N[4])) {
      const KosguKvr c = RecodeKosguKvr(v.N[1], v.N[2]);
      v.N[1] = c.kosgu, v.N[2] = c.kvr;
    }
    return true;
  };
  b.fields["KOSGU"] = [otherwise](const RecordView& v) {
    RefuseUnfit(v, 1, 999, "КОСГУ");
    const std::string s = Str(std::round(v.N[1]), 3);
    if (v.ctx->GODD < 2019 || s != "312") return s;
    (*otherwise)[v.recNo][1] = "N1 КОСГУ 312 записан как 310";
    return std::string("310");
  };
  b.fields["KVR"] = [](const RecordView& v) {
    RefuseUnfit(v, 2, 999, "КВР");
    return Str(std::round(v.N[2]), 3);
  };
  // The section: N3 in four places after a zero below 1000; no section takes the
  // institution's own when it has four characters.
  b.fields["SECTION"] = [otherwise](const RecordView& v) {
    RefuseUnfit(v, 3, 9999, "раздела-подраздела");
    const double n3 = v.N[3];
    const std::string own = AllTrim(v.ctx->RAZZDEL1);
    if (n3 < 1 && text::CharLength(own) == 4) {
      (*otherwise)[v.recNo][3] = "N3 раздел-подраздел не указан, записан раздел учреждения " + own;
      return own;
    }
    const std::string t = AllTrim(Str(std::round(n3), 4));
    return n3 < 1000 ? "0" + t : t;
  };
  return b;
}

}  // namespace tamrel::treasury
