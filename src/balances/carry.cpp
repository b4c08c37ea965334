#include <cmath>
#include <map>

#include "balances/balances.h"
#include "platform/table/table.h"

namespace tamrel::balances {

bool ReadPredRows(const std::string& path, const std::vector<std::string>& fields, std::vector<PredRow>& rows,
                  std::string& error) {
  rows.clear();
  try {
    const forms::FormModel m = forms::FormModel::Load(path);
    std::vector<int> pos;
    for (const auto& f : fields) pos.push_back(m.FieldPos(f));
    const int kod = m.FieldPos("KODN");
    for (long r = 1; r <= m.RecCount(); ++r) {
      if (m.Deleted(r)) continue;
      PredRow row;
      row.kod = kod > 0 ? m.Num(r, kod) : 0;
      for (int p : pos) row.n.push_back(p > 0 ? m.Num(r, p) : 0.0);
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
  static const std::map<long, long> remap = {{21, 20},   {120, 90},  {130, 100}, {150, 140}, {190, 150},
                                             {201, 171}, {207, 177}, {240, 210}, {282, 331}, {290, 370}};
  const auto it = remap.find(static_cast<long>(std::lround(kod)));
  return it == remap.end() ? kod : static_cast<double>(it->second);
}

std::string Digits(double v) {
  const long long n = std::llround(v);
  return std::to_string(n);
}
}  // namespace

std::vector<PredRow> CarryF1(forms::FormModel& m, std::vector<PredRow> pred, bool mediki1, int year, int kvart) {
  const int cols = mediki1 ? 4 : 3;
  const bool y2018 = mediki1 && year == 2018 && kvart == 4;
  const int kodPos = m.FieldPos("KODN");
  for (long r = 1; r <= m.RecCount(); ++r) {
    if (m.Deleted(r)) continue;
    for (int c = 1; c <= cols; ++c)
      if (m.NPos(c) > 0) m.SetN(r, c, 0);
    const double own = kodPos > 0 ? m.Num(r, kodPos) : 0;
    if (y2018 && own > 290) continue;
    const double kod = y2018 ? Remap2018(own) : own;
    for (auto it = pred.begin(); it != pred.end(); ++it) {
      if (it->kod != kod) continue;
      for (int c = 1; c <= cols; ++c)
        if (m.NPos(c) > 0) m.SetN(r, c, it->n[c - 1]);
      pred.erase(it);
      break;
    }
  }
  if (mediki1) {
    std::erase_if(pred, [](const PredRow& p) {
      for (double v : p.n)
        if (v != 0) return false;
      return true;
    });
  }
  return pred;
}

std::string NotFoundMessage(const std::vector<PredRow>& left) {
  std::string text = "Всего не найдено кодов: " + std::to_string(left.size()) + "\r\n";
  for (const auto& p : left) text += Digits(p.kod) + "   ";
  return text;
}

}  // namespace tamrel::balances
