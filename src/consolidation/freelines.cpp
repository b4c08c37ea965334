/*
 * Unites the members' free lines by the code in NAME and hands them back as lines for the blank.
 * Add sums each member's line into an entry: index_ maps a key to a position in entries_, which
 * keeps the order of first appearance. Lay then pairs the entries with places_ by that order, or
 * fails with a message and no lines.
 */
#include "consolidation/freelines.h"

#include "forms/properties.h"
#include "platform/xbase/functions.h"

namespace tamrel {

bool FreeCodeLines::IsFree(long position) const {
  for (const Place& p : places_)
    if (p.position == position) return true;
  return false;
}

std::string FreeCodeLines::LineOf(long position) const {
  for (const Place& p : places_)
    if (p.position == position) return p.line;
  return std::to_string(position);
}

void FreeCodeLines::Add(long position, std::string_view name, const std::array<double, 18>& figures, int columns,
                        const std::string& institution) {
  bool any = false;
  // Columns count from 1 and figures[0] is not read, so columns may be at most 17. The test is per
  // column: 5 and -5 still count as figures.
  for (int k = 1; k <= columns; ++k) any = any || figures[static_cast<std::size_t>(k)] != 0;
  if (!any) return;
  const std::string code = forms::FreeLineCode(name);
  // A code never meets a place: "\x01" starts no code a NAME can hold.
  const std::string key = code.empty() ? "\x01" + std::to_string(position) : code;
  auto it = index_.find(key);
  if (it == index_.end()) {
    Entry e;
    e.code = code;
    e.name = AllTrim(name);
    e.institution = institution;
    e.position = code.empty() ? position : 0;
    // The size before push_back is the position the new entry is about to take.
    it = index_.emplace(key, entries_.size()).first;
    entries_.push_back(std::move(e));
  }
  // Bound after push_back, which may move the entries.
  Entry& e = entries_[it->second];
  for (int k = 1; k <= columns; ++k) e.sums[static_cast<std::size_t>(k)] += figures[static_cast<std::size_t>(k)];
  // Its treasury row would carry no code: the user is told whose line it is.
  if (code.empty())
    notes_.push_back("строка " + LineOf(position) + " без кода (" + institution +
                     "): сложена по месту строки, отдельно от строк с кодом");
}

std::string FreeCodeLines::Shown(const Entry& e) const {
  const std::string what = e.code.empty() ? "строка " + LineOf(e.position) + " без кода" : e.name;
  return what + " (" + e.institution + ")";
}

bool FreeCodeLines::Lay(std::vector<Line>& out, std::string* error, int nameWidth) const {
  out.clear();
  for (const Entry& e : entries_) {
    if (Len(e.name) > nameWidth) {
      *error = "Код строки " + Shown(e) + " длиннее графы NAME бланка (" + std::to_string(nameWidth) +
               " знаков).\rФормирование СВОДА прервано.";
      return false;
    }
  }
  // Entry i goes to place i, so with 3 places and 5 entries the fourth and fifth are the ones
  // named.
  if (entries_.size() > places_.size()) {
    std::string names;
    for (std::size_t i = places_.size(); i < entries_.size(); ++i) names += "\r" + Shown(entries_[i]);
    *error = "Строки свода не помещаются в бланк (строк для кодов " + std::to_string(places_.size()) + ", кодов " +
             std::to_string(entries_.size()) + "). Не помещаются:" + names + "\rФормирование СВОДА прервано.";
    return false;
  }
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    Line l;
    l.position = places_[i].position;
    l.name = entries_[i].name;
    l.sums = entries_[i].sums;
    out.push_back(std::move(l));
  }
  return true;
}

}  // namespace tamrel
