/*
 * Takes the closing figures of an earlier period's table and puts them in the opening columns of a
 * form model in memory. ReadPredRows turns the table into a list of PredRow, and the
 * GetDataPredOst functions differ in the source columns they ask for. The SetDataPredOst functions
 * match that list to the form's lines and remove each row they place, so what they return is what
 * found no line, for the message builders to show. A form's reader and setter must stay in step,
 * because figures travel by their index in n, not by column name.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "balances/balances.h"
#include "platform/gui/ui_port.h"
#include "platform/table/table.h"
#include "platform/xbase/context.h"

namespace tamrel::balances {

// Use rows only after a true result: a failure part way through leaves the lines read up to then
// in the list.
bool ReadPredRows(const std::string& path, const std::vector<std::string>& fields, std::vector<PredRow>& rows,
                  std::string& error) {
  rows.clear();
  try {
    const forms::FormModel m = forms::FormModel::Load(path);
    std::vector<int> pos;
    for (const auto& f : fields) {
      // Positions count from 1 and 0 means the field is absent, while structure() counts from 0,
      // hence the p - 1 below.
      const int p = m.FieldPos(f);
      // A missing closing column is no row of zeros: nothing is carried.
      if (p == 0 || m.structure()[static_cast<std::size_t>(p - 1)].type != 'N') {
        error = "В файле " + path + " нет графы " + f + ".";
        return false;
      }
      pos.push_back(p);
    }
    // KODN is optional here: without it each row gets code 0, and only its name can tell it apart.
    const int kod = m.FieldPos("KODN");
    for (long r = 1; r <= m.RecCount(); ++r) {
      if (m.Deleted(r)) continue;
      PredRow row;
      row.kod = kod > 0 ? m.Num(r, kod) : 0;
      row.name = m.Text(r, "NAME");
      if (m.HasField("KODSTR")) row.kodstr = m.Text(r, "KODSTR");
      // The figures keep the order of fields, not of the table: asked for N8, N9, N10, a row has
      // N8 in n[0] and N10 in n[2].
      for (int p : pos) row.n.push_back(m.Num(r, p));
      rows.push_back(std::move(row));
    }
    return true;
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
}

namespace {
// Codes of the balance sheet renumbered in the fourth quarter of 2018: new code -> old code.
double Remap2018(double kod) {
  // Only codes that moved are listed: 282 gives 331, while 30 is not found and comes back as it
  // is.
  static const std::map<long, long> remap = {{21, 20},   {120, 90},  {130, 100}, {150, 140}, {190, 150},
                                             {201, 171}, {207, 177}, {240, 210}, {282, 331}, {290, 370}};
  // The code is held as a double, so it is rounded to the nearest whole number to serve as a key.
  const auto it = remap.find(static_cast<long>(std::lround(kod)));
  return it == remap.end() ? kod : static_cast<double>(it->second);
}

std::string Digits(double v) {
  const long long n = std::llround(v);
  return std::to_string(n);
}
}  // namespace

// Matches by code alone. pred rows need at least four figures when mediki1 is set and three
// otherwise, as it->n is read without a size check.
std::vector<PredRow> CarryF1(forms::FormModel& m, std::vector<PredRow> pred, bool mediki1, int year, int kvart) {
  const int cols = mediki1 ? 4 : 3;
  const bool y2018 = mediki1 && year == 2018 && kvart == 4;
  const int kodPos = m.FieldPos("KODN");
  for (long r = 1; r <= m.RecCount(); ++r) {
    if (m.Deleted(r)) continue;
    // Opening columns are cleared before the search, so a line without a predecessor ends at zero
    // and not with its former figure.
    for (int c = 1; c <= cols; ++c)
      if (m.NPos(c) > 0) m.SetN(r, c, 0);
    const double own = kodPos > 0 ? m.Num(r, kodPos) : 0;
    // In this quarter lines above 290 stay at zero and take nothing, even if the earlier table has
    // the same code; that row then remains in the returned list.
    if (y2018 && own > 290) continue;
    const double kod = y2018 ? Remap2018(own) : own;
    for (auto it = pred.begin(); it != pred.end(); ++it) {
      if (it->kod != kod) continue;
      for (int c = 1; c <= cols; ++c)
        if (m.NPos(c) > 0) m.SetN(r, c, it->n[c - 1]);
      // A used row leaves the list, so a second form line with the same code takes the next such
      // row or stays at zero. The break must follow at once, because erase makes the iterator
      // invalid.
      pred.erase(it);
      break;
    }
  }
  if (mediki1) {
    // Leftover rows with all figures zero lost nothing, so they are not reported; without mediki1
    // they stay in the list.
    std::erase_if(pred, [](const PredRow& p) {
      for (double v : p.n)
        if (v != 0) return false;
      return true;
    });
  }
  return pred;
}

namespace {
std::string Trim(const std::string& s) {
  const auto b = s.find_first_not_of(' ');
  if (b == std::string::npos) return {};
  // The length is last minus first plus one: for " ab " the positions are 1 and 2, giving two
  // characters. The all-blank case has already returned.
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}
std::size_t Chars(const std::string& utf8) {
  // Counts characters, not bytes, by skipping UTF-8 continuation bytes (10xxxxxx). A Cyrillic
  // letter takes two bytes but counts once, so the length limits on names work the same in either
  // alphabet.
  return static_cast<std::size_t>(std::count_if(utf8.begin(), utf8.end(), [](char ch) { return (ch & 0xC0) != 0x80; }));
}
}  // namespace

// zero lists the form columns to clear, and map[i] is the form column that receives n[i]. With map
// {2}, the first figure read goes to column 2.
std::vector<PredRow> CarryRows(forms::FormModel& m, std::vector<PredRow> pred, const std::vector<int>& zero,
                               const std::vector<int>& map) {
  const int kodPos = m.FieldPos("KODN");
  const int namePos = m.FieldPos("NAME");
  for (long r = 1; r <= m.RecCount(); ++r) {
    if (m.Deleted(r)) continue;
    for (int c : zero)
      if (m.NPos(c) > 0) m.SetN(r, c, 0);
    const double kod = kodPos > 0 ? m.Num(r, kodPos) : 0;
    const std::string name = namePos > 0 ? Trim(m.Text(r, namePos)) : std::string();
    auto it = std::find_if(pred.begin(), pred.end(), [kod](const PredRow& p) { return p.kod == kod; });
    // The name is tried only when the code finds nothing, and only from four characters up, so
    // blank or very short names cannot pair unrelated lines.
    if (it == pred.end() && Chars(name) > 3) {
      it = std::find_if(pred.begin(), pred.end(), [&name](const PredRow& p) { return Trim(p.name) == name; });
    }
    if (it == pred.end()) continue;
    // The shorter of map and n sets the limit, so a caller can carry fewer columns than were read
    // just by passing a shorter map.
    for (std::size_t i = 0; i < map.size() && i < it->n.size(); ++i)
      if (m.NPos(map[i]) > 0) m.SetN(r, map[i], it->n[i]);
    pred.erase(it);
  }
  return pred;
}

namespace {
std::string NoBlanks(const std::string& s) {
  std::string out;
  for (char ch : s)
    if (ch != ' ') out += ch;
  return out;
}
}  // namespace

// Lines are matched by name only, never by code. loaded returns the number of form lines that
// found their row, including those whose figures are zero.
std::vector<PredRow> SetDataPredOst_F69(forms::FormModel& m, std::vector<PredRow> pred, int year, int kvart,
                                        int& loaded) {
  loaded = 0;
  const int namePos = m.FieldPos("NAME");
  const int k1Pos = m.FieldPos("K1");
  for (long r = 1; r <= m.RecCount(); ++r) {
    if (m.Deleted(r)) continue;
    for (int c = 1; c <= 3; ++c)
      if (m.NPos(c) > 0) m.SetN(r, c, 0);
    const std::string name = namePos > 0 ? Trim(m.Text(r, namePos)) : std::string();
    if (Chars(name) <= 3) continue;
    auto it = std::find_if(pred.begin(), pred.end(), [&name](const PredRow& p) { return Trim(p.name) == name; });
    // From 2019 a failed exact match is tried again with inner blanks removed, so "1 205 11" finds
    // "120511".
    if (it == pred.end() && year >= 2019) {
      // The whole account code without blanks: a prefix would take another account's line.
      const std::string flat = NoBlanks(name);
      it = std::find_if(pred.begin(), pred.end(), [&flat](const PredRow& p) { return NoBlanks(p.name) == flat; });
    }
    if (it == pred.end()) continue;
    // In the fourth quarter, lines with K1 above 10000 get the same three figures a second time,
    // in columns 11 to 13.
    const bool q4 = kvart == 4 && k1Pos > 0 && m.Num(r, k1Pos) > 10000;
    for (int c = 1; c <= 3; ++c) {
      const double v = c - 1 < static_cast<int>(it->n.size()) ? it->n[c - 1] : 0;
      if (m.NPos(c) > 0) m.SetN(r, c, v);
      if (q4 && m.NPos(10 + c) > 0) m.SetN(r, 10 + c, v);
    }
    pred.erase(it);
    ++loaded;
  }
  // Dropping rows without figures also keeps NotFoundMessage69 valid, since it reads n[0] of the
  // rows it lists.
  std::erase_if(pred, [](const PredRow& p) { return p.n.empty() || p.n[0] == 0; });
  return pred;
}

// The total counts all rows left, but at most ten are listed. Each row must have at least one
// figure.
std::string NotFoundMessage69(const std::vector<PredRow>& left) {
  std::string text = "Всего не найдено кодов: " + std::to_string(left.size()) + "\r\n";
  for (std::size_t i = 0; i < left.size() && i < 10; ++i) {
    char v[64];
    std::snprintf(v, sizeof v, "%.2f", left[i].n[0]);
    // Trailing zeros go, then a bare point: 1500.50 becomes 1500.5 and 0.00 becomes 0. The point
    // stops the loop, so the text cannot run empty.
    std::string value = v;
    while (value.back() == '0') value.pop_back();
    if (value.back() == '.') value.pop_back();
    text += Digits(left[i].kod) + "   " + Trim(left[i].name) + " = " + value + "\r";
  }
  return text;
}

bool GetDataPredOst_F1(const std::string& cDirPred, std::vector<PredRow>& aData, std::string& error) {
  return ReadPredRows(cDirPred, {"N5", "N6", "N7", "N8"}, aData, error);
}

bool GetDataPredOst_F1_2(const std::string& cDirPred, std::vector<PredRow>& aData, std::string& error) {
  return ReadPredRows(cDirPred, {"N4", "N5", "N6"}, aData, error);
}

bool GetDataPredOst_F73(const std::string& cDirPred, std::vector<PredRow>& aData, std::string& error) {
  return ReadPredRows(cDirPred, {"N1"}, aData, error);
}

bool GetDataPredOst_F747(const std::string& cDirPred, std::vector<PredRow>& aData, std::string& error) {
  return GetDataPredOst_F73(cDirPred, aData, error);
}

bool GetDataPredOst_F68(const std::string& cDirPred, std::vector<PredRow>& aData, std::string& error) {
  return ReadPredRows(cDirPred, {"N8"}, aData, error);
}

bool GetDataPredOst_F69(const std::string& cDirPred, std::vector<PredRow>& aData, std::string& error) {
  return ReadPredRows(cDirPred, {"N8", "N9", "N10"}, aData, error);
}

bool GetDataPredOst_F79(const std::string& cDirPred, std::vector<PredRow>& aData, std::string& error) {
  return ReadPredRows(cDirPred, {"N3", "N4"}, aData, error);
}

bool GetDataPredOst_F77(const std::string& cDirPred, std::vector<PredRow>& aData, std::string& error) {
  if (!ReadPredRows(cDirPred, {"N4", "N5", "N6", "N7"}, aData, error)) return false;
  // The fourth figure is cleared, not removed, so that n keeps four entries for SetDataPredOst_F77
  // to index.
  if (Ctx().MEDIKI != 1)
    for (auto& r : aData) r.n[3] = 0;
  return true;
}

bool GetDataPredOst_F30(const std::string& cDirPred, std::vector<PredRow>& aData, std::string& error) {
  return ReadPredRows(cDirPred, {"N2", "N4", "N5", "N6"}, aData, error);
}

bool GetDataPredOst_F723(const std::string& cDirPred, std::vector<PredRow>& aData, std::string& error) {
  return ReadPredRows(cDirPred, {"N1"}, aData, error);
}

std::vector<PredRow> SetDataPredOst_F1(forms::FormModel& m, std::vector<PredRow> aData, int nCurYear, int nCurKvart) {
  return CarryF1(m, std::move(aData), true, nCurYear, nCurKvart);
}

std::vector<PredRow> SetDataPredOst_F1_2(forms::FormModel& m, std::vector<PredRow> aData) {
  // Year and quarter 0 keep the 2018 renumbering off; it also requires mediki1.
  return CarryF1(m, std::move(aData), false, 0, 0);
}

std::vector<PredRow> SetDataPredOst_F73(forms::FormModel& m, std::vector<PredRow> aData) {
  return CarryRows(m, std::move(aData), {1}, {1});
}

std::vector<PredRow> SetDataPredOst_F747(forms::FormModel& m, std::vector<PredRow> aData) {
  return SetDataPredOst_F73(m, std::move(aData));
}

std::vector<PredRow> SetDataPredOst_F68(forms::FormModel& m, std::vector<PredRow> aData) {
  // Rows without a positive code are removed before matching, so they can neither fill a line by
  // name nor be reported.
  std::erase_if(aData, [](const PredRow& r) { return r.kod <= 0; });
  std::vector<PredRow> left = CarryRows(m, std::move(aData), {1}, {1});
  std::erase_if(left, [](const PredRow& r) { return r.n[0] == 0; });
  return left;
}

std::vector<PredRow> SetDataPredOst_F79(forms::FormModel& m, std::vector<PredRow> aData) {
  return CarryRows(m, std::move(aData), {1, 2}, {1, 2});
}

std::vector<PredRow> SetDataPredOst_F77(forms::FormModel& m, std::vector<PredRow> aData, const std::string& cForm,
                                        int nZAPgr4) {
  gui::Ui().Message(nZAPgr4 == 1 ? "Не найден Баланс текущего отчетного года\r\rДанными из Баланса предыдущего "
                                   "отчетного года\rбудут одинаково заполнены:\r\rграфа 3 'Остаток на конец "
                                   "предыдущего отчетного года'\rграфа 4 'Остаток на начало текущего отчетного года'."
                                 : "Данными из Баланса предыдущего отчетного года\rбудет заполнена графа 3 'Остаток на "
                                   "конец предыдущего отчетного года'.");
  // Picks the balance column by form, as an index into N4, N5, N6, N7: F773 takes N5, F774 N6,
  // F74V N7, F173 N4, and any other stem N5.
  const int src = cForm == "F773" ? 1 : cForm == "F774" ? 2 : cForm == "F74V" ? 3 : cForm == "F173" ? 0 : 1;
  for (auto& r : aData) {
    const double v = r.n[src];
    // The chosen figure is doubled so that columns 1 and 2 can get the same value; without nZAPgr4
    // the shorter map uses the first copy and leaves column 2 untouched.
    r.n = {v, v};
  }
  return nZAPgr4 == 1 ? CarryRows(m, std::move(aData), {1, 2}, {1, 2}) : CarryRows(m, std::move(aData), {1}, {1});
}

std::vector<PredRow> SetDataPredOst_F30(forms::FormModel& m, std::vector<PredRow> aData) {
  if (Ctx().MEDIKI == 1) {
    // Removing N2 from the front moves the others down one index. In the other branch N2 stays
    // first and is the only figure carried.
    for (auto& r : aData) r.n.erase(r.n.begin());  // N4..N6 into N1..N3
    return CarryRows(m, std::move(aData), {1, 2, 3}, {1, 2, 3});
  }
  return CarryRows(m, std::move(aData), {1}, {1});
}

std::vector<PredRow> SetDataPredOst_F723(forms::FormModel& m, std::vector<PredRow> aData) {
  return CarryRows(m, std::move(aData), {2}, {2});
}

std::string NotFoundMessage(const std::vector<PredRow>& left) {
  std::string text = "Всего не найдено кодов: " + std::to_string(left.size()) + "\r\n";
  for (const auto& p : left) text += Digits(p.kod) + "   ";
  return text;
}

}  // namespace tamrel::balances
