/*
 * Matches the file's total lines to form rows that no other line has claimed, one kodn range of
 * the layout at a time. A first pass pairs a line with a row by equal recalculated figures, and a
 * second pairs the leftovers by position. Both passes write through the same settle step, which
 * fills the model, marks the row taken and records the cells for the later report. Lines that
 * neither pass places are counted as not loaded with a reason.
 */
#include "treasury/import/engine.h"
#include "treasury/import/engine_internal.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>

#include "forms/passes.h"
#include "platform/xbase/functions.h"
#include "treasury/format/exchange_file.h"
#include "ui/boundedlist.h"
#include "forms/line769.h"
#include "forms/lineplan.h"

namespace tamrel::treasury::fkimport {

using internal::Figure;
using internal::Fits;
using internal::LeftOutName;
using internal::RowInfo;
using internal::RowsOf;
using internal::SumsOf;

// The row numbers come from model but also index before and recalculated, so all three forms must
// hold the same records in the same order. Returns true only if a written figure differed from
// what model held.
bool SettleSums(const Layout* layout, std::vector<ParsedLine>& lines, const forms::FormModel& before,
                const forms::FormModel& recalculated, forms::FormModel& model, LoadResult& loaded) {
  if (!layout || layout->sums.empty()) return false;
  const std::vector<RowInfo> rows = RowsOf(model);
  std::set<long> taken;
  for (const ParsedLine& line : lines)
    if (line.row > 0 && line.state != ParsedLine::State::Sum) taken.insert(line.row);
  // Ranges are half-open and the first match wins: with lo 100 and hi 200, kodn 200 falls outside.
  // A row with no rule gets null, which makes both same and fits refuse it.
  auto columnsOf = [layout](const RowInfo& row) -> const ColumnRule* {
    for (const ColumnRule& rule : layout->columns)
      if (row.kodn >= rule.lo && row.kodn < rule.hi) return &rule;
    return nullptr;
  };
  // Whether the row's figures (each column the layout gives it) are the line's.
  auto same = [&](const forms::FormModel& form, const RowInfo& row, const ParsedLine& line) {
    const ColumnRule* columns = columnsOf(row);
    if (!columns || columns->count == 0) return false;
    for (int offset = 0; offset < columns->count; ++offset) {
      // Columns and slots advance together: firstColumn 4, firstSlot 2 and count 3 compare columns
      // 4, 5, 6 with slots 2, 3, 4.
      const int column = columns->firstColumn + offset, slot = columns->firstSlot + offset;
      if (!form.NPos(column) || slot < 1 || slot > 13) continue;
      if (Kopecks(form.N(row.rec, column)) != Kopecks(line.slot[static_cast<std::size_t>(slot)])) return false;
    }
    return true;
  };
  bool changed = false;
  std::map<long, const ParsedLine*> settledBy;
  auto settle = [&](ParsedLine& line, const RowInfo& row) {
    const ColumnRule* columns = columnsOf(row);
    for (int offset = 0; columns && offset < columns->count; ++offset) {
      const int column = columns->firstColumn + offset, slot = columns->firstSlot + offset;
      if (!model.NPos(column) || slot < 1 || slot > 13) continue;
      const auto si = static_cast<std::size_t>(slot);
      // Must precede SetN, or the comparison would see the new value.
      changed = changed || model.N(row.rec, column) != line.slot[si];
      model.SetN(row.rec, column, line.slot[si]);
      // Slots not held are written and recorded too, but only held ones count as loaded cells, and
      // ChangedAfterLoad passes over the rest.
      loaded.written.push_back({row.rec, column, line.slot[si], line.text[si], line.held[si], false});
      if (line.held[si]) ++loaded.loadedCells;
    }
    line.state = ParsedLine::State::Loaded, line.row = row.rec;
    ++loaded.loadedLines;
    taken.insert(row.rec);
    settledBy[row.rec] = &line;
  };
  // Checked over every column before settle writes anything, so a line is never half written.
  auto fits = [&](const RowInfo& row, const ParsedLine& line) {
    const ColumnRule* columns = columnsOf(row);
    for (int offset = 0; columns && offset < columns->count; ++offset) {
      const int column = columns->firstColumn + offset, slot = columns->firstSlot + offset;
      if (model.NPos(column) && slot >= 1 && slot <= 13 &&
          !Fits(model, model.NPos(column), line.slot[static_cast<std::size_t>(slot)]))
        return false;
    }
    return columns != nullptr;
  };
  for (const Layout::SumLines& sums : layout->sums) {
    std::vector<const RowInfo*> candidates;
    for (const RowInfo& row : rows)
      if (row.kodn >= sums.lo && row.kodn < sums.hi && !taken.count(row.rec) && !model.Deleted(row.rec))
        candidates.push_back(&row);
    std::vector<ParsedLine*> pending;
    for (ParsedLine& line : lines)
      if (line.state == ParsedLine::State::Sum && SumsOf(layout, line) == &sums) pending.push_back(&line);
    // By the figures the form sums to, rows in file order (the export writes them in the form's order).
    std::size_t from = 0;
    std::vector<ParsedLine*> left;
    std::vector<std::pair<ParsedLine*, const ParsedLine*>> repeats;  // and the copy settled before
    for (ParsedLine* line : pending) {
      // The search resumes after the last settled row. With two rows both summing to 500, the
      // first 500 line takes the first row, the second line the second row, and a third finds none
      // and becomes a repeat of the first.
      std::size_t at = from;
      while (at < candidates.size() && (taken.count(candidates[at]->rec) || !same(recalculated, *candidates[at], *line)))
        ++at;
      // A line that fails here leaves from where it was, so the next line still sees the same
      // rows.
      if (at < candidates.size() && fits(*candidates[at], *line)) {
        settle(*line, *candidates[at]);
        from = at + 1;
        continue;
      }
      // A total given twice agrees with the sum an earlier copy of it was settled into.
      const ParsedLine* copy = nullptr;
      for (const RowInfo* row : candidates)
        if (const auto it = settledBy.find(row->rec); !copy && it != settledBy.end() && same(recalculated, *row, *line))
          copy = it->second;
      if (copy) repeats.emplace_back(line, copy);
      else left.push_back(line);
    }
    // The others, in order, to the rows that held figures before the load, when they are as many
    // (the export writes every row with a figure and no other).
    std::vector<const RowInfo*> figured;
    for (const RowInfo* row : candidates) {
      if (taken.count(row->rec)) continue;
      bool any = false;
      for (int column = 1; column <= before.NCount() && !any; ++column) any = before.N(row->rec, column) != 0;
      if (any) figured.push_back(row);
    }
    // All or nothing: two lines against three figured rows place none, since position alone can't
    // tell which row lacks its line.
    bool placeable = !left.empty() && left.size() == figured.size();
    for (std::size_t i = 0; placeable && i < left.size(); ++i) placeable = fits(*figured[i], *left[i]);
    if (placeable) {
      for (std::size_t i = 0; i < left.size(); ++i) settle(*left[i], *figured[i]);
      left.clear();
    }
    auto notLoaded = [&](ParsedLine& line, const std::string& why) {
      line.state = ParsedLine::State::Pending;
      // Past a running count of 11, lines are still counted but their reasons are no longer
      // listed.
      if (++loaded.notLoaded > 11) return;
      loaded.notLoadedList.push_back(LeftOutName(layout, line) + " (" +
                                     (line.fileLine > 0 ? "строка " + std::to_string(line.fileLine) + " файла: " : "") + why +
                                     ")");
    };
    for (const auto& [line, copy] : repeats)
      notLoaded(*line, "итог повторяет " +
                           (copy->fileLine > 0 ? "строку " + std::to_string(copy->fileLine) + " файла" : std::string("итог выше")) +
                           ", уже загруженный в строку формы (один итог дважды)");
    for (ParsedLine* line : left) notLoaded(*line, "итог не сходится ни с одной суммой строк формы");
    // Repeats alone don't mark rows unsettled, as their total is already in the form.
    // ChangedAfterLoad uses this list to word its note on a changed figure.
    if (!left.empty())
      for (const RowInfo* row : candidates)
        if (!taken.count(row->rec)) loaded.unsettled.push_back(row->rec);
  }
  return changed;
}

}  // namespace tamrel::treasury::fkimport
