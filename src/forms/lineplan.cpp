/*
 * Matches source lines to target lines, keeping the plan's two index arrays as mirrors: a step
 * that sets targetOf[s] to t also sets sourceOf[t] to s. PlanByCodeAndPlace sizes and fills both
 * arrays; the PlaceRest functions need them sized already and fill only entries still at kNoLine.
 * PlanWithPairs first settles the code each target line is planned by, runs the plain match, then
 * hands out lines of ambiguous codes by their side.
 */
#include "forms/lineplan.h"

#include <algorithm>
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
    // The count before the increment is this line's zero-based place within its code: for 010,
    // 020, 010 the third line gets k = 1 and goes to the second 010 target.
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

void PlaceRestByRank(LinePlan& plan, const std::vector<std::string>& sourceCodes,
                     const std::vector<std::string>& targetCodes,
                     const std::function<int(std::size_t, std::size_t)>& rank) {
  // Blank codes are not filtered out here, so one blank source code also keeps blank target lines
  // from being taken.
  std::set<std::string> named(sourceCodes.begin(), sourceCodes.end());
  for (std::size_t s = 0; s < plan.targetOf.size(); ++s) {
    if (plan.targetOf[s] != kNoLine) continue;
    long best = kNoLine;
    int bestRank = 0;
    for (std::size_t t = 0; t < plan.sourceOf.size(); ++t) {
      if (plan.sourceOf[t] != kNoLine || named.count(targetCodes[t])) continue;
      const int r = rank(s, t);
      // Testing best first lets the first allowed target in although bestRank starts at 0. After
      // that only a strictly lower rank replaces it: ranks 1, 0, 0 choose the second target.
      if (r < 0 || (best != kNoLine && r >= bestRank)) continue;
      best = static_cast<long>(t);
      bestRank = r;
    }
    if (best == kNoLine) continue;
    plan.targetOf[s] = best;
    plan.sourceOf[static_cast<std::size_t>(best)] = static_cast<long>(s);
  }
}

PairedPlan PlanWithPairs(const PairedLines& lines) {
  PairedPlan out;
  const std::size_t targets = lines.targetCodes.size();
  std::set<std::string> named;
  for (const std::string& code : lines.sourceCodes)
    if (!code.empty()) named.insert(code);
  out.planCodes.resize(targets);
  for (std::size_t t = 0; t < targets; ++t) {
    const std::string& own = lines.targetCodes[t];
    const std::string written = t < lines.writtenCodes.size() ? lines.writtenCodes[t] : std::string();
    // With sources 560 and 660, a target 660 written as 560 stays 660; with source 560 alone it is
    // planned as 560.
    out.planCodes[t] = own.empty() || named.count(own) || written.empty() ? own : written;
  }
  // The codes whose target lines are of two own codes and whose count of source lines differs.
  std::map<std::string, std::size_t> sourceCount, targetCount;
  std::map<std::string, std::set<std::string>> ownCodes;
  for (const std::string& code : lines.sourceCodes)
    if (!code.empty()) ++sourceCount[code];
  for (std::size_t t = 0; t < targets; ++t) {
    if (out.planCodes[t].empty()) continue;
    ++targetCount[out.planCodes[t]];
    ownCodes[out.planCodes[t]].insert(lines.targetCodes[t]);
  }
  std::set<std::string> bySide;
  // Targets 730 and 830, both planned as 730, against one 730 source line count 2 to 1, so sides
  // decide; two source lines would match by place.
  for (const auto& [code, owns] : ownCodes)
    if (owns.size() > 1 && sourceCount[code] != targetCount[code]) bySide.insert(code);
  std::vector<std::string> byPlace = lines.sourceCodes;
  // Blanking these codes in the copy makes the plain match skip them, leaving their target lines
  // free for the passes below.
  for (std::string& code : byPlace)
    if (bySide.count(code)) code.clear();
  out.plan = PlanByCodeAndPlace(byPlace, out.planCodes);
  if (bySide.empty()) return out;
  auto side = [&](std::size_t s) { return s < lines.sourceSides.size() ? lines.sourceSides[s] : PairSide::None; };
  auto place = [&](std::size_t s, std::size_t t) {
    out.plan.targetOf[s] = static_cast<long>(t);
    out.plan.sourceOf[t] = static_cast<long>(s);
    out.bySide.push_back(s);
  };
  // Reads sourceOf afresh on each call, so a target placed a moment ago is already gone from the
  // list. With anySide set, want is ignored.
  auto freeOf = [&](const std::string& code, bool anySide, PairSide want) {
    std::vector<std::size_t> free;
    for (std::size_t t = 0; t < targets; ++t)
      if (out.plan.sourceOf[t] == kNoLine && out.planCodes[t] == code &&
          (anySide || (t < lines.targetSides.size() && lines.targetSides[t] == want)))
        free.push_back(t);
    return free;
  };
  std::vector<std::size_t> deferred, sideTaken;
  for (std::size_t s = 0; s < lines.sourceCodes.size(); ++s) {
    const std::string& code = lines.sourceCodes[s];
    if (code.empty() || !bySide.count(code)) continue;
    const PairSide own = side(s);
    // These lines wait until the sided ones have chosen, because by then a single free target may
    // remain and settle them.
    if (own == PairSide::Both || own == PairSide::None) {
      deferred.push_back(s);
      continue;
    }
    const std::vector<std::size_t> free = freeOf(code, false, own);
    if (!free.empty()) place(s, free.front());
    else sideTaken.push_back(s);
  }
  // Every line of its side's lines taken: a line of the other side is still of its code (the
  // export writes both with it), so it takes the first left; left out, it would go to a line of
  // another code (another section's) while its own stand free.
  for (const std::size_t s : sideTaken) {
    const std::vector<std::size_t> free = freeOf(lines.sourceCodes[s], true, PairSide::None);
    if (!free.empty()) place(s, free.front());
  }
  for (const std::size_t s : deferred) {
    const std::vector<std::size_t> free = freeOf(lines.sourceCodes[s], true, PairSide::None);
    // With no target free the line stays unplaced and is not listed as undecided. With two or more
    // it takes none, so later lines of the code still see the same choice, and the search below
    // lists each target once.
    if (free.size() == 1) place(s, free.front());
    if (free.size() < 2) continue;
    out.undecided.push_back(s);
    for (const std::size_t t : free)
      if (std::find(out.undecidedTargets.begin(), out.undecidedTargets.end(), t) == out.undecidedTargets.end())
        out.undecidedTargets.push_back(t);
  }
  // The passes can place lines out of source order: a line of both sides at index 0 is placed
  // after an increase at index 1.
  std::sort(out.bySide.begin(), out.bySide.end());
  return out;
}

}  // namespace tamrel::forms
