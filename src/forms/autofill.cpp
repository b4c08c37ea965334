// Auto-fill of the open form from the institution's other forms of the period (the map
// AVT_B / AVT_K), the fixed rule of group 747, and the account line added to 0503769.
#include <algorithm>
#include <cmath>
#include <set>

#include "catalog/paths.h"
#include "catalog/period_catalog.h"
#include "forms/passes.h"
#include "platform/gui/ui_port.h"
#include "platform/os/paths.h"
#include "platform/table/table.h"
#include "platform/xbase/context.h"
#include "platform/xbase/functions.h"
#include "platform/xbase/memvars.h"
#include "ui/actions.h"
#include "ui/failure.h"
#include "ui/infrbox.h"

namespace tamrel {

namespace {

using forms::FormModel;

// A file name taken from the catalogue or a map goes into a path: a bare name only.
bool BareName(const std::string& name) {
  // A colon is refused along with separators and "..", since it could bring in a drive letter.
  return !name.empty() && name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
         name.find("..") == std::string::npos && name.find(':') == std::string::npos;
}

// Recalculates every row of the current area with N = the form group, N restored after.
void RecalculateRows() {
  auto& c = Ctx();
  table::WorkArea* wa = table::Areas().Current();
  if (!wa || !HasAction("PROVSYM")) return;
  const int savedN = c.N;
  if (c.grupa > 0) c.N = c.grupa;
  const std::string alias = wa->alias();
  const long last = wa->LastRec();
  // Deleted records are visited too; the end is taken before the loop, so records appended by the
  // action are not.
  for (long r = 1; r <= last; ++r) {
    // The area is looked up by alias on each turn, because the action may close it or select
    // another; the wa pointer is not used past this point.
    if (!table::Areas().Find(alias)) break;
    table::Areas().Select(alias)->GoTo(r);
    CallAction("PROVSYM");
  }
  // Only the area is selected again, not the record: ZAGRUZ_F returns to its own record through
  // back().
  if (table::Areas().Find(alias)) table::Areas().Select(alias);
  c.N = savedN;
}

// Number of value columns the fill may touch: the memory variable ISTOLB overrides the context's
// kstolb when it exists.
int Istolb() {
  const auto& c = Ctx();
  return Memvars().Exists("ISTOLB") ? static_cast<int>(Memvars().GetNum("ISTOLB")) : c.kstolb;
}

}  // namespace

// Copies by order, not by row code: columns 1 to 7 of source records 1 and 22 to 101 go to the
// form's live records in turn. With nothing deleted, source record 22 lands in form record 2 and
// record 101 in record 81.
int ZAGR_747() {
  const auto& c = Ctx();
  auto& ui = gui::Ui();
  const std::string path = RTrim(c.MARDB) + PeriodFileName("F737", ".DBF");
  if (!os::FileExists(path)) {
    ui.Message("Не найден файл отчета ПЛАН ФХД 737(4). Автозаполнение не выполнено");
    return 0;
  }
  const FormModel src = FormModel::Load(path);
  std::vector<std::vector<double>> rows;
  for (long r = 1; r <= src.RecCount(); ++r) {
    if (src.Deleted(r) || !(r == 1 || (r >= 22 && r <= 101))) continue;
    std::vector<double> v;
    for (int k = 1; k <= 7; ++k) v.push_back(src.N(r, k));
    rows.push_back(v);
  }
  const bool written = RunPass(0, [&rows](FormModel& m) {
    long k = 0;
    // Stops at the shorter of the two sides; k advances on live records only, so a deleted form
    // record uses up no source row.
    for (long r = 1; r <= m.RecCount() && k < static_cast<long>(rows.size()); ++r) {
      if (m.Deleted(r)) continue;
      for (int col = 1; col <= 7; ++col)
        if (m.NPos(col)) m.SetN(r, col, rows[static_cast<std::size_t>(k)][static_cast<std::size_t>(col - 1)]);
      ++k;
    }
  });
  if (!written) return 0;
  auto& cc = Ctx();
  const int savedGrupa = cc.grupa;
  // RecalculateRows takes N from grupa, so the group is forced to 747 for the call, whatever form
  // the context names.
  cc.grupa = 747;
  RecalculateRows();
  cc.grupa = savedGrupa;
  ui.Message("Автозаполнение выполнено");
  return 0;
}

int ZAGRUZ_F() {
  auto& c = Ctx();
  auto& ui = gui::Ui();
  const std::string mapPath = WedPath(PeriodFileName(c.MEDIKI == 2 ? "AVT_K" : "AVT_B", ".DBF"));
  if (c.GODD < 2014) {
    ui.Message("Автозаполнение выполняется с отчета за 2014 год");
    return 0;
  }
  if (!os::FileExists(mapPath)) {
    ui.Message("Нет файла автозаполнения " + mapPath);
    return 0;
  }
  table::WorkArea* wa = table::Areas().Current();
  if (!wa) return 0;
  const std::string alias = wa->alias();
  const long rec = wa->RecNo();
  // Looks the area up again, since the steps between may have closed it; each exit after this
  // point calls it to put the user back on the same record.
  auto back = [&alias, rec] {
    if (table::Areas().Find(alias)) table::Areas().Select(alias)->GoTo(rec);
  };
  const int g = c.grupa;
  if (g == 7 || ((g == 768 || g == 268) && c.GODD >= 2015)) RecalculateRows();
  if (g == 747) {
    ZAGR_747();
    back();
    return 0;
  }

  // One map instruction: the cell at row code kodn1, column ngraf1 of form nform1 goes to row code
  // kodn2 of the open form, in up to three columns. filled tells a value that was read, even a
  // zero, from one not found.
  struct MapRow {
    double nform1, kodn1, ngraf1, nform2, kodn2, ngraf[3];
    double value = 0;
    bool filled = false;
  };
  std::vector<MapRow> rows;
  {
    const FormModel map = FormModel::Load(mapPath);
    for (long r = 1; r <= map.RecCount(); ++r) {
      if (map.Deleted(r) || map.Num(r, "NFORM2") != c.N) continue;
      rows.push_back({map.Num(r, "NFORM1"), map.Num(r, "KODN1"), map.Num(r, "NGRAF1"), map.Num(r, "NFORM2"),
                      map.Num(r, "KODN2"), {map.Num(r, "NGRAF2"), map.Num(r, "NGRAF3"), map.Num(r, "NGRAF4")}});
    }
  }
  table::Areas().Select(alias);
  if (rows.empty()) {
    ui.Message("В файле автозаполнения нет указаний по данной форме");
    back();
    return 0;
  }

  // The sources, read through the period's catalogue.
  std::vector<PeriodCatalogRow> cat;
  std::string catError;
  if (!ReadPeriodCatalog(CatalogPath(), cat, &catError)) throw RunFailure(catError, CatalogPath());
  table::Areas().Select(alias);
  std::set<long> known;
  bool missing = false;
  for (const PeriodCatalogRow& entry : cat) {
    const double kod = entry.kod;
    known.insert(std::lround(kod));
    // Catalogue forms that no map row draws on are skipped, so their files need not exist.
    if (std::none_of(rows.begin(), rows.end(), [kod](const MapRow& m) { return m.nform1 == kod; })) continue;
    const std::string name = AllTrim(entry.name);
    const std::string fail = AllTrim(entry.fail);
    const std::string stem = Left(fail, Len(fail) - 4);
    const std::string path = RTrim(c.MARDB) + PeriodFileName(stem, ".DBF");
    // The name is tested before the disk is touched; four characters or fewer would leave no stem
    // once the extension is cut off.
    if (!BareName(fail) || Len(fail) <= 4 || !os::FileExists(path)) {
      ui.Message("Не найден " + name + "\rза текущий отчетный период.\r\rНевозможно выполнить автозаполнение.",
                 "Внимание");
      // The loop goes on so that one run names each absent source; the fill is then given up
      // before the form is zeroed.
      missing = true;
      continue;
    }
    const FormModel src = FormModel::Load(path);
    table::Areas().Select(alias);
    ui.TimedInfo("Читаем " + name, 6, 0.5);
    const double first = entry.nstolb1, count = entry.kolstolb;
    for (MapRow& m : rows) {
      if (m.nform1 != kod) continue;
      for (long r = 1; r <= src.RecCount(); ++r) {
        if (src.Deleted(r) || src.Num(r, "KODN") != m.kodn1) continue;
        // Map columns are numbered as in the source form, whose value columns start at nstolb1:
        // with first = 4, column 6 is value column 3. Results outside 1..count are ignored.
        const int col = static_cast<int>(m.ngraf1 - first + 1);
        if (col >= 1 && col <= count && src.NPos(col)) {
          m.value = src.N(r, col);
          m.filled = true;
        }
        // Only the first live record with this code counts, even when its column was out of range.
        break;
      }
    }
  }
  if (missing) {
    back();
    return 0;
  }
  // A source the catalogue does not know fills nothing: said once per code.
  std::set<long> told;
  for (const MapRow& m : rows) {
    const long code = std::lround(m.nform1);
    if (known.count(code) || told.count(code)) continue;
    told.insert(code);
    ui.Message("В справочнике отчетов нет формы с кодом " + std::to_string(code) +
                   ", указанной в файле автозаполнения.\rЯчейки по ней заполнены не будут.",
               "Внимание");
  }

  if (!ui.Confirm("Перед автозаполнением форма будет обнулена. Выполнить автозаполнение?", "Внимание",
                  gui::ConfirmButtons::YesNo, false, gui::MsgIcon::Question)) {
    ui.Message("Автозаполнение не выполнено");
    back();
    return 0;
  }
  const int istolb = Istolb();
  const int ndop = c.ndop;
  long loaded = 0;
  const bool written = RunPass(0, [&](FormModel& m) {
    for (long r = 1; r <= m.RecCount(); ++r) {
      if (m.Deleted(r)) continue;
      // Columns beyond istolb keep their contents; the same limit holds for the writes below.
      for (int col = 1; col <= istolb; ++col)
        if (m.NPos(col)) m.SetN(r, col, 0);
    }
    for (const MapRow& map : rows) {
      for (long r = 1; r <= m.RecCount(); ++r) {
        if (m.Deleted(r) || m.Num(r, "KODN") != map.kodn2) continue;
        for (double gcol : map.ngraf) {
          // Target columns are shifted by ndop: with ndop = 2, map column 5 is value column 3.
          // With ndop zero or more, an unused map column holding 0 falls below 1 and is skipped.
          const int col = static_cast<int>(gcol) - ndop;
          if (col < 1 || col > istolb || !m.NPos(col)) continue;
          // The value replaces, it does not add up: when two map rows name one cell, the later one
          // stands. A row without a source value writes 0 and is not counted.
          m.SetN(r, col, map.value);
          if (map.filled) ++loaded;
        }
        break;
      }
    }
  });
  if (!written) {
    back();
    return 0;
  }
  RecalculateRows();
  // Runs after the recalculation, which may have closed the area, and like it sees the group as N.
  if (table::Areas().Find(alias) && HasAction("ZAPO_FODUBBL")) {
    table::Areas().Select(alias);
    const int savedN = c.N;
    if (c.grupa > 0) c.N = c.grupa;
    CallAction("ZAPO_FODUBBL");
    c.N = savedN;
  }
  back();
  // Str pads the count to eight places, which also sets it apart from the word before it.
  ui.Message("Автозаполнение выполнено. Загружены" + Str(static_cast<double>(loaded), 8, 0) + " ячеек");
  return 0;
}

}  // namespace tamrel
