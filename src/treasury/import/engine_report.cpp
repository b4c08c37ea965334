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
using internal::RowInfo;
using internal::RowNames;
using internal::RowsOf;

std::string RowId(const forms::FormModel& model, long rec) { return RowNames(model)(rec); }

std::vector<std::string> ChangedAfterLoad(const LoadResult& loaded, const forms::FormModel& before, const forms::FormModel& after,
                                          int grupa, int mediki) {
  const RowNames rowName(after);
  // The last write of each cell is what the file said of it.
  std::map<std::pair<long, int>, const LoadResult::Written*> written;
  for (const LoadResult::Written& cell : loaded.written) written[{cell.rec, cell.column}] = &cell;
  const std::vector<int> zeroed = ZeroedColumns(grupa, mediki);
  std::vector<std::string> out;
  for (long rec = 1; rec <= after.RecCount(); ++rec) {
    if (after.Deleted(rec)) continue;
    std::string cells;
    auto add = [&cells](const std::string& said) { cells += (cells.empty() ? "" : "; ") + said; };
    // A row that held codes before (the analytics' KOSGU, KVR, section): every code the file
    // gives it otherwise is named, a section it lacked too.
    bool hadCodes = false;
    for (int column : zeroed) {
      const auto it = written.find({rec, column});
      hadCodes = hadCodes || (it != written.end() && it->second->code && before.Num(rec, before.NPos(column)) != 0);
    }
    for (int column : zeroed) {
      const int pos = after.NPos(column);
      if (!pos) continue;
      const double now = Round(after.Num(rec, pos), 2), was = Round(before.Num(rec, before.NPos(column)), 2);
      const std::string col = "N" + std::to_string(column);
      const auto it = written.find({rec, column});
      if (it == written.end()) {
        // A figure no line gave: the zeroing or the recalculation changed it. A row a total line
        // of the file agreeing with no sum may have been meant for is not said to lack one.
        const bool unsettled = std::find(loaded.unsettled.begin(), loaded.unsettled.end(), rec) != loaded.unsettled.end();
        const bool undecided = std::find(loaded.undecided.begin(), loaded.undecided.end(), rec) != loaded.undecided.end();
        if (was != now)
          add(col + " " + Figure(was) + " -> " + Figure(now) +
              (unsettled    ? " (сумма строк формы; итог из файла с ней не сходится)"
               : undecided ? " (строка файла с кодом этой строки не загружена)"
                           : " (в файле нет значения)"));
        continue;
      }
      const LoadResult::Written& cell = *it->second;
      const std::string text = cell.text.empty() ? Figure(cell.value) : cell.text;
      if (!cell.held) continue;  // named with its cut line
      if (now != Round(cell.value, 2))
        add(col + " в файле " + text + ", после пересчета " + Figure(now));
      else if (cell.code && hadCodes && was != now)
        add(col + " код " + Figure(was).substr(0, Figure(was).find('.')) + " заменен кодом из файла " + text);
    }
    if (!cells.empty()) out.push_back(rowName(rec) + ": " + cells);
  }
  return out;
}

std::vector<std::string> NotReturned(const LoadResult& loaded, const std::vector<std::string>& changed) {
  std::vector<std::string> out = loaded.notCarried;
  out.insert(out.end(), changed.begin(), changed.end());
  return out;
}

std::string FinalMessage(const LoadResult& loaded, const std::vector<std::string>& notReturned, const std::string& logPath) {
  std::string text = "Загрузка выполнена.\r\rЗагружено   " + Str(loaded.loadedLines, 8) + " строк, " + Str(loaded.loadedCells, 8) +
                     " ячеек\r\rНе загружено" + Str(loaded.notLoaded, 8) + " строк:\r";
  for (const std::string& entry : loaded.notLoadedList) text += entry + "\r";
  if (loaded.noColumns > 0) {
    text += "\rНе записано" + Str(loaded.noColumns, 8) + " строк: строка формы не принимает сумм\r";
    for (const std::string& entry : loaded.noColumnsList) text += entry + "\r";
  }
  // Every cell the file did not bring back is named, never only counted; a long list is
  // shown in part and kept whole in the log.
  if (!notReturned.empty()) {
    text += "\rНе возвращено из файла" + Str(static_cast<double>(notReturned.size()), 8) + " строк:\r";
    text += BoundedList(notReturned, logPath, kShownNotReturned);
  }
  return text;
}

}  // namespace tamrel::treasury::fkimport
