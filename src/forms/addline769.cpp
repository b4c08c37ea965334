// An account line of 0503769 repeated below the current one, and the pass registrations.
#include <cctype>
#include <cmath>
#include <functional>
#include <map>

#include "catalog/paths.h"
#include "catalog/period_catalog.h"
#include "forms/passes.h"
#include "forms/properties.h"
#include "platform/gui/ui_port.h"
#include "platform/os/paths.h"
#include "platform/table/table.h"
#include "platform/xbase/context.h"
#include "platform/xbase/functions.h"
#include "ui/actions.h"
#include "forms/line769.h"

namespace tamrel {

namespace {

using forms::FormModel;

bool IsDigit(char ch) { return ch >= '0' && ch <= '9'; }
bool IsWordChar(char ch) { return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_' || (ch & 0x80); }

// The record named by the digits in[from, to) of a reference; -1 for a run of digits longer than
// a record number can be (a damaged formula), which names no record.
long ReferencedRecord(const std::string& in, std::size_t from, std::size_t to) {
  return to - from > 9 ? -1 : std::stol(in.substr(from, to - from));
}

}  // namespace

// The formula of a line after a line was inserted below record r: references to records
// below r move with them, a range that ends at r takes the new line in, and a single
// reference to r reads the new line as well (it is a line of the same account). False when
// a reference to r stands in a product or quotient, which cannot be widened.
bool ShiftFormulaForInsert(const std::string& in, long r, std::string* out) {
  return ShiftFormulaForInsert(in, r, [](long n) { return n + 1; }, out);
}

bool ShiftFormulaForInsert(const std::string& in, long r, const std::function<long(long)>& movedTo,
                           std::string* out) {
  std::string res;
  std::size_t i = 0;
  bool inRange = false;
  while (i < in.size()) {
    if (in.compare(i, 2, "[[") == 0) inRange = true;
    if (in.compare(i, 2, "]]") == 0) inRange = false;
    const bool ref = (in[i] == 'A' || in[i] == 'a') && i + 1 < in.size() && IsDigit(in[i + 1]) &&
                     (i == 0 || !IsWordChar(in[i - 1]));
    if (!ref) {
      res += in[i++];
      continue;
    }
    std::size_t j = i + 1;
    while (j < in.size() && IsDigit(in[j])) ++j;
    if (j < in.size() && IsWordChar(in[j])) {  // a name such as A12X, not a cell
      res.append(in, i, j - i);
      i = j;
      continue;
    }
    const long n = ReferencedRecord(in, i + 1, j);
    if (n < 0) {  // kept as written
      res.append(in, i, j - i);
      i = j;
      continue;
    }
    const bool rangeEnd = inRange && in.compare(j, 2, "]]") == 0;
    if (n > r) {
      res += in[i] + std::to_string(movedTo(n));
    } else if (rangeEnd && n == r) {
      res += in[i] + std::to_string(movedTo(r));
    } else if (n == r && !inRange) {
      const char before = res.empty() ? '+' : res.back();
      const char after = j < in.size() ? in[j] : '+';
      if ((before != '+' && before != '-' && before != '(' && before != ' ') ||
          (after != '+' && after != '-' && after != ')' && after != ' '))
        return false;
      res += in[i] + std::to_string(n) + (before == '-' ? "-" : "+") + in[i] + std::to_string(movedTo(r));
    } else {
      res.append(in, i, j - i);
    }
    i = j;
  }
  *out = res;
  return true;
}

namespace {

// Whether a formula names a record beyond r.
bool ReadsBelow(const std::string& in, long r) {
  for (std::size_t i = 0; i + 1 < in.size(); ++i) {
    if ((in[i] != 'A' && in[i] != 'a') || !IsDigit(in[i + 1]) || (i > 0 && IsWordChar(in[i - 1]))) continue;
    std::size_t j = i + 1;
    while (j < in.size() && IsDigit(in[j])) ++j;
    if (j < in.size() && IsWordChar(in[j])) continue;
    const long n = ReferencedRecord(in, i + 1, j);
    if (n < 0 || n > r) return true;
  }
  return false;
}

}  // namespace

// Records of the form beyond r named by the period's check or link formulas: they would read
// other lines once the lines below r move down.
std::vector<std::string> PeriodReadersBelow(double formKod, int group, long r) {
  std::vector<std::string> found;
  try {
    if (os::FileExists(FormulaPath())) {
      const FormModel f = FormModel::Load(FormulaPath());
      for (long k = 1; k <= f.RecCount(); ++k) {
        if (f.Deleted(k)) continue;
        const bool mine = f.Num(k, "KOD_OTH") == formKod ||
                          (f.HasField("KOD_GRUP") && f.Num(k, "KOD_GRUP") == group && group > 0);
        if (!mine) continue;
        if (ReadsBelow(f.Text(k, "IDEN"), r) || ReadsBelow(f.Text(k, "FOR_V"), r))
          found.push_back("формула проверки " + std::to_string(k));
      }
    }
    if (os::FileExists(LinkFormulaPath()) && os::FileExists(CatalogPath())) {
      // The link formulas name a form by its position (record number) in the catalogue.
      std::vector<PeriodCatalogRow> cat;
      long position = 0;
      if (ReadPeriodCatalog(CatalogPath(), cat, nullptr))
        for (const PeriodCatalogRow& entry : cat)
          if (entry.kod == formKod) position = entry.rec;
      const FormModel p = FormModel::Load(LinkFormulaPath());
      for (long k = 1; position && k <= p.RecCount(); ++k) {
        if (p.Deleted(k)) continue;
        if ((p.Num(k, "NFORM1") == position && p.Num(k, "NSTR1") > r) ||
            (p.Num(k, "NFORM2") == position && p.Num(k, "NSTR2") > r))
          found.push_back("формула связи " + std::to_string(k));
      }
    }
  } catch (const table::TableError&) {
    // Unreadable formula tables are the checks' business; they read nothing here.
  }
  return found;
}

namespace {

std::vector<std::string> ReadersBelow(long r) { return PeriodReadersBelow(Ctx().N, Ctx().grupa, r); }

}  // namespace

int DOBAVIT3() {
  const auto& c = Ctx();
  auto& ui = gui::Ui();
  if (c.GODD < 2019) {
    ui.Message("Пользователю не разрешена данная операция!");
    return 0;
  }
  if (AllTrim(c.GLAVVA).empty()) {
    ui.Message("Не введен Код Главы. Пользователю не разрешена данная операция!");
    return 0;
  }
  if (!forms::Lines769(c.grupa)) {
    ui.Message("Данная операция выполняется ТОЛЬКО для форм 0503769");
    return 0;
  }
  table::WorkArea* wa = table::Areas().Current();
  if (!wa || !wa->HasField("KODPOKAZ") || wa->Eof() || !forms::IsDetail769(wa->Get("KODPOKAZ").num())) {
    ui.Message("Переместите курсор на строку с полным кодом счета");
    return 0;
  }
  const std::string alias = wa->alias();
  const long r = wa->RecNo();
  const std::string name = wa->Get("NAME").str();
  const std::string account = SubStr(AllTrim(name), 24, 9);
  auto back = [&alias, r] {
    if (table::Areas().Find(alias)) table::Areas().Select(alias)->GoTo(r);
  };
  if (!ui.Confirm("Добавить строки по счету " + account + " ?", "Внимание", gui::ConfirmButtons::YesNo, false,
                  gui::MsgIcon::Question)) {
    ui.Message("Операция не выполнена");
    back();
    return 0;
  }

  // The readers of the lines that move: the form's own formulas move with their lines and
  // are renumbered; the period's checks and links cannot be, so they stop the insertion.
  FormModel before = FormModel::Read(*wa);
  // Deleted records stay where they are: each live line from r on moves to the next live
  // record, the last one to the record appended at the end.
  std::vector<long> live;
  for (long k = r; k <= before.RecCount(); ++k) {
    if (!before.Deleted(k)) live.push_back(k);
  }
  live.push_back(before.RecCount() + 1);
  std::map<long, long> next;
  for (std::size_t i = 0; i + 1 < live.size(); ++i) next[live[i]] = live[i + 1];
  auto movedTo = [&next](long n) {
    auto it = next.find(n);
    return it == next.end() ? n : it->second;
  };
  std::vector<std::string> formulas(static_cast<std::size_t>(before.RecCount()) + 1);
  if (before.HasField("FORMULA")) {
    for (long k = 1; k <= before.RecCount(); ++k) {
      const std::string text = RTrim(before.Text(k, "FORMULA"));
      if (!ShiftFormulaForInsert(text, r, movedTo, &formulas[static_cast<std::size_t>(k)])) {
        ui.Message("Операция не выполнена: формула строки " + AllTrim(before.Text(k, "KODSTR")) +
                       " умножает или делит строку счета, новую строку в нее добавить нельзя.",
                   "Внимание");
        back();
        return 0;
      }
    }
  }
  table::Areas().Select(alias);
  const auto readers = ReadersBelow(r);
  table::Areas().Select(alias);
  if (!readers.empty()) {
    std::string list;
    for (const auto& s : readers) list += "\r" + s;
    ui.Message("Операция не выполнена: строки ниже текущей указаны по номерам записей в формулах периода:" + list +
                   "\rПосле добавления строки они читали бы другие строки.",
               "Внимание");
    back();
    return 0;
  }

  const int mediki = c.MEDIKI;
  const long oldCount = before.RecCount();
  const bool done = RunPass(1, [&](FormModel& m) {
    struct Image {
      std::string name, ttn2, formula;
      double kodpokaz, k1, ttn1, ttn3, ttn5, n[14];
    };
    auto num = [&m](long k, const char* f) { return m.HasField(f) ? m.Num(k, f) : 0.0; };
    std::vector<Image> images;
    for (long k : live) {
      if (k > oldCount) break;
      Image im{};
      im.name = m.Text(k, "NAME");
      im.kodpokaz = num(k, "KODPOKAZ");
      im.k1 = num(k, "K1");
      im.ttn1 = num(k, "TTN1");
      im.ttn3 = num(k, "TTN3");
      im.ttn5 = num(k, "TTN5");
      for (int col = 1; col <= 13; ++col) im.n[col] = k == r ? 0 : m.N(k, col);
      im.ttn2 = im.kodpokaz > 1000000000 ? SubStr(im.name, 9, 10) : std::string();
      im.formula = k == r ? std::string() : formulas[static_cast<std::size_t>(k)];
      images.push_back(im);
    }
    if (m.HasField("FORMULA"))
      for (long k = 1; k <= r; ++k)
        if (!m.Deleted(k)) m.SetText(k, "FORMULA", formulas[static_cast<std::size_t>(k)]);
    for (std::size_t i = 0; i < images.size(); ++i) {
      const long k = live[i + 1];
      const Image& im = images[i];
      m.SetText(k, "NAME", im.name);
      m.SetNum(k, "KODPOKAZ", im.kodpokaz);
      if (m.HasField("K1")) m.SetNum(k, "K1", im.k1);
      for (int col = 1; col <= 13; ++col)
        if (m.NPos(col)) m.SetN(k, col, im.n[col]);
      if (m.HasField("TTN1")) m.SetNum(k, "TTN1", im.ttn1);
      if (m.HasField("TTN3")) m.SetNum(k, "TTN3", im.ttn3);
      if (m.HasField("TTN5")) m.SetNum(k, "TTN5", im.ttn5);
      if (mediki == 2 && m.HasField("TTN2")) m.SetText(k, "TTN2", im.ttn2);
      if (m.HasField("FORMULA")) m.SetText(k, "FORMULA", im.formula);
    }
    for (long k = r + 1; k <= m.RecCount(); ++k) {
      if (m.Deleted(k)) continue;
      if (m.HasField("KODN")) m.SetNum(k, "KODN", static_cast<double>(k + 100));
      if (m.HasField("KODSTR")) m.SetText(k, "KODSTR", Str(static_cast<double>(k + 100), 6, 0));
    }
  }, true);
  back();
  if (done) ui.Message("Операция выполнена. Добавлена 1 строка по счету " + name);
  return 0;
}

// ---------------------------------------------------------------- registration

void RegisterPassActions() {
  auto simple = [](const char* name, int (*fn)()) {
    RegisterAction(name, [fn](const ActionArgs&) -> Value { return Value(fn()); });
  };
  simple("RAZNES712", RAZNES712);
  simple("RAZNES714", RAZNES714);
  simple("RAZNE712SV", RAZNE712SV);
  simple("RAZNE714SV", RAZNE714SV);
  simple("RAZNES24", RAZNES24);
  simple("RAZNE24SV", RAZNE24SV);
  simple("RAZNES769", RAZNES769);
  simple("RAZNES425", RAZNES425);
  simple("DOBDOB124_2", DOBDOB124_2);
  simple("DOBDOB124_3", DOBDOB124_3);
  simple("DOBDOB164", DOBDOB164);
  RegisterAction("DOBDOB123", [](const ActionArgs& a) -> Value {
    return Value(DOBDOB123(!a.empty() && a[0].IsChar() ? a[0].str() : std::string()));
  });
  simple("ZAGRUZ_F", ZAGRUZ_F);
  simple("ZAGR_747", ZAGR_747);
  simple("DOBAVIT3", DOBAVIT3);
}

}  // namespace tamrel
