#pragma once
// One plan of a form's lines: which line of the target (a form, a blank) each line of the source
// (a file, an old form) goes to, made whole before a cell is written. A line is its code and its
// place among the lines of that code: where several lines share a code, the k-th of them in the
// source is the k-th of them in the target. Whatever matches lines (the treasury import, the
// carry to newer blanks) asks this, so that no two of them place one line apart. The exchange
// plans nothing: it carries the k-th line to the k-th only once every line's code stands as the
// target's (a form of its own lines travels whole), and refuses the form otherwise.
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

// PlaceRest with a preference: `rank(source, target)` below 0 forbids, else each unplaced source
// line, in source order, takes the free target line of the lowest rank (the first in target order
// among equals), never one whose code a source line names as its own.
void PlaceRestByRank(LinePlan& plan, const std::vector<std::string>& sourceCodes,
                     const std::vector<std::string>& targetCodes,
                     const std::function<int(std::size_t, std::size_t)>& rank);

// Lines a file writes under one code though the form holds them under two, the two sides of a
// pair of codes (a debt's increase under one code, its decrease under its partner's, as the
// treasury export of 0503769 writes 83x as 73x and 66x as 56x): which side a line's figures
// stand on, and which side a target line's own code is for.
enum class PairSide { None, Increase, Decrease, Both };

struct PairedLines {
  std::vector<std::string> sourceCodes;   // per source line: its code; "" takes no part
  std::vector<PairSide> sourceSides;      // per source line: where its figures stand
  std::vector<std::string> targetCodes;   // per target line: its own code
  std::vector<std::string> writtenCodes;  // per target line: the code a file writes it with
  std::vector<PairSide> targetSides;      // per target line: Increase, Decrease, or None off a pair
};

struct PairedPlan {
  LinePlan plan;
  // Source lines placed by their figures' side: the file has fewer or more lines of their code
  // than the target has lines written with it, so the place among them tells nothing.
  std::vector<std::size_t> bySide;
  // Source lines whose figures tell no side while two or more lines of their code are free:
  // left unplaced; the free target lines they may be meant for.
  std::vector<std::size_t> undecided;
  std::vector<std::size_t> undecidedTargets;
  // Per target line: the code it is planned by (its own where a source line names it, else the
  // code written for it).
  std::vector<std::string> planCodes;
};

// The whole plan of a file's lines over a form whose lines of two codes a file may write under
// one: a target line's own code that a source line names is its code; otherwise the code written
// for it. Then every source line goes to the target line of its code and place among that code's
// lines (PlanByCodeAndPlace), as the file was written in the form's order; only where the file
// holds fewer or more lines of a code than the target lines of two own codes written with it do
// the figures decide: an increase to the next free line of the increase's code, a decrease to the
// next of its partner's (once its side's are all taken, the first left of its code), a line of
// both or neither to the one line left free.
PairedPlan PlanWithPairs(const PairedLines& lines);

}  // namespace tamrel::forms
