#pragma once
// One plan of a form's lines: which line of the target (a form, a blank) each line of the source
// (a file, an old form) goes to, made whole before a cell is written. A line is its code and its
// place among the lines of that code: where several lines share a code, the k-th of them in the
// source is the k-th of them in the target. Whatever matches lines (the treasury import, the
// carry to newer blanks, the exchange) asks this, so that no two of them place one line apart.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace tamrel::forms {

inline constexpr long kNoLine = -1;

struct LinePlan {
  std::vector<long> targetOf;  // per source line: its target line, or kNoLine
  std::vector<long> sourceOf;  // per target line: the source line placed there, or kNoLine
  // Source lines that found no place, in source order: the caller names each with its figures.
  std::vector<std::size_t> Unplaced() const;
};

// Every source line to the target line of its own code and place among that code's lines. A
// source line of a code with more lines than the target has of it stays unplaced; a target line
// of a code with fewer source lines stays free. An empty code matches nothing.
LinePlan PlanByCodeAndPlace(const std::vector<std::string>& sourceCodes,
                            const std::vector<std::string>& targetCodes);

// What is left, by a rule of the caller's (a pair's partner code, say): each unplaced source line,
// in source order, takes the first free target line that `mayTake` allows, never one whose code
// an unplaced-or-placed source line names as its own. `mayTake(source, target)`.
void PlaceRest(LinePlan& plan, const std::vector<std::string>& sourceCodes,
               const std::vector<std::string>& targetCodes,
               const std::function<bool(std::size_t, std::size_t)>& mayTake);

}  // namespace tamrel::forms
