#include "forms/lineplan.h"

#include <map>
#include <set>

namespace tamrel::forms {

std::vector<std::size_t> LinePlan::Unplaced() const {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < targetOf.size(); ++i)
    if (targetOf[i] == kNoLine) out.push_back(i);
  return out;
}

LinePlan PlanByCodeAndPlace(const std::vector<std::string>& sourceCodes,
                            const std::vector<std::string>& targetCodes) {
  LinePlan plan;
  plan.targetOf.assign(sourceCodes.size(), kNoLine);
  plan.sourceOf.assign(targetCodes.size(), kNoLine);
  // The target lines of each code, in their order.
  std::map<std::string, std::vector<long>> rows;
  for (std::size_t t = 0; t < targetCodes.size(); ++t)
    if (!targetCodes[t].empty()) rows[targetCodes[t]].push_back(static_cast<long>(t));
  std::map<std::string, std::size_t> met;
  for (std::size_t s = 0; s < sourceCodes.size(); ++s) {
    const std::string& code = sourceCodes[s];
    if (code.empty()) continue;
    const std::size_t k = met[code]++;
    const auto it = rows.find(code);
    if (it == rows.end() || k >= it->second.size()) continue;
    const long t = it->second[k];
    plan.targetOf[s] = t;
    plan.sourceOf[static_cast<std::size_t>(t)] = static_cast<long>(s);
  }
  return plan;
}

void PlaceRest(LinePlan& plan, const std::vector<std::string>& sourceCodes,
               const std::vector<std::string>& targetCodes,
               const std::function<bool(std::size_t, std::size_t)>& mayTake) {
  // A target line of a code some source line names is that line's own, even when free.
  std::set<std::string> named(sourceCodes.begin(), sourceCodes.end());
  for (std::size_t s = 0; s < plan.targetOf.size(); ++s) {
    if (plan.targetOf[s] != kNoLine) continue;
    for (std::size_t t = 0; t < plan.sourceOf.size(); ++t) {
      if (plan.sourceOf[t] != kNoLine || named.count(targetCodes[t])) continue;
      if (!mayTake(s, t)) continue;
      plan.targetOf[s] = static_cast<long>(t);
      plan.sourceOf[t] = static_cast<long>(s);
      break;
    }
  }
}

}  // namespace tamrel::forms
