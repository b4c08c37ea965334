// The spreadsheet printout of form 0503775: the filled lines of its four sections written
// into the period's template, grouped by account with an account total line per account.
#include <cmath>
#include <memory>

#include "catalog/hooks.h"
#include "forms/f775.h"
#include "forms/formmodel.h"
#include "platform/gui/ui_port.h"
#include "platform/os/paths.h"
#include "platform/table/table.h"
#include "platform/workbook/myoffice.h"
#include "platform/workbook/mysheet.h"
#include "platform/xbase/context.h"
#include "platform/xbase/functions.h"
#include "ui/progressbar.h"

namespace tamrel {

namespace {

std::shared_ptr<MyOffice> g_oExcel;  // the application outlives the run

struct Line {
  double key = 0;
  std::string group;
  Value cells[8];  // image after k, in the section's order
  double amounts[3] = {0, 0, 0};
};

struct Section {
  int lo, start;
  const char* stem;
  // Image fields and the sheet column of each (0: not written).
  std::vector<std::pair<const char*, int>> image;
  // Sheet columns of N1, N2, N3 in an account or section total line (0: none).
  int totalCols[3];
};

const Section kSections[4] = {
    {100, 11, "50211", {{"N1", 4}, {"TE1", 5}, {"TE2", 6}, {"TE3", 7}, {"TE4", 8}, {"TE5", 9}, {"TE6", 10}}, {4, 0, 0}},
    {200, 25, "50212", {{"N1", 4}, {"TE1", 5}, {"TE2", 6}, {"TE3", 7}, {"TE4", 8}, {"TE5", 9}, {"TE6", 10}}, {4, 0, 0}},
    {300, 42, "50211", {{"N1", 4}, {"N2", 5}, {"N3", 6}, {"TE1", 7}, {"TE2", 8}, {"TE5", 0}, {"TE6", 0}}, {4, 5, 6}},
    {400, 55, "50207", {{"N1", 4}, {"N2", 7}, {"N3", 9}}, {4, 7, 9}},
};

bool IsTotalText(const std::string& s) { return At("Итого", s) > 0 || At("ВСЕГО", s) > 0 || At("Всего", s) > 0; }

std::string TemplatePath() {
  const auto& c = Ctx();
  std::string file = AllTrim(c.imtext);
  if (const int p = At("TXT", file)) file = Left(file, p - 1) + "XLS" + SubStr(file, p + 3);
  return os::WithSeparator(c.MARV) + "WED/XLS" + std::to_string(c.GODD) + std::to_string(c.nKvart) + "/" + file;
}

bool TemplateExists(const std::string& path) {
  if (os::FileExists(path)) return true;
  const std::string upper = Upper(path);
  return upper.size() > 4 && upper.substr(upper.size() - 4) == ".XLS" && os::FileExists(path + "x");
}

// Laid out for paper: row heights for the texts, and pages that break between rows. Each of
// the four sections has its own heading (found by its title, wherever the lines moved it):
// a section's title, heading and first line stay together, a page its lines continue on starts
// with its title and heading again, and the signatures stay with the last line.
void LayPages775(workbook::Sheet& s) {
  const auto area = s.PrintArea();
  if (!area) return;  // a template not laid out for paper stays as it is
  s.FitRowHeights(area->firstRow, area->lastRow);
  auto text = [&s](int r) { return AllTrim(s.DisplayText(r, 1)); };
  std::vector<workbook::Sheet::HeadedTable> tables;
  for (int r = area->firstRow; r <= area->lastRow; ++r) {
    const std::string t = text(r);
    if (t.rfind("Раздел ", 0) == 0) {
      workbook::Sheet::HeadedTable table;
      table.first = table.headFirst = r;
      table.headLast = r + 2;  // the column headings and their numbers
      tables.push_back(table);
    } else if (t.rfind("Всего по разделу", 0) == 0 && !tables.empty() && tables.back().lastRow == 0) {
      tables.back().lastRow = r;
    }
  }
  std::erase_if(tables, [](const auto& t) { return t.lastRow == 0; });
  int keepFirst = 0, keepLast = 0;
  if (auto sign = s.NamedRange("Подписи")) {
    int last = sign->firstRow - 1;
    while (last > area->firstRow && (s.RowHidden(last) || text(last).empty())) --last;
    keepFirst = last;
    keepLast = sign->lastRow;
  }
  s.BreakPagesRepeatingHeadings(tables, keepFirst, keepLast);
}

}  // namespace

MyOffice* Office775() { return g_oExcel.get(); }

int PEHA_EXL775(const std::string& cForma) {
  const auto& c = Ctx();
  auto& ui = gui::Ui();
  const std::string path = TemplatePath();
  // The name comes from the catalogue: a bare file name, no folders.
  const std::string file = AllTrim(c.imtext);
  if (file.empty() || file.find('/') != std::string::npos || file.find('\\') != std::string::npos ||
      file.find("..") != std::string::npos || !TemplateExists(path)) {
    ui.Message("Нет файла бланка " + path);
    return 0;
  }
  table::WorkArea* wa = table::Areas().Current();
  forms::FormModel m;
  if (wa) {
    m = forms::FormModel::Read(*wa);
  } else {
    // Called with the report only chosen (the consolidated one printed from the list, no form
    // open): the chosen report's table is read as it lies, or the user is told why nothing comes.
    const std::string stored = AllTrim(c.MARDB).empty() || AllTrim(c.IMA).empty()
                                   ? std::string()
                                   : os::ResolveOrSame(os::WithSeparator(AllTrim(c.MARDB)) + AllTrim(c.IMA));
    if (stored.empty() || !os::FileExists(stored)) {
      ui.Message("Отчет не открыт" + (stored.empty() ? std::string() : ": нет таблицы " + stored) +
                 ".\rОткройте отчет (или сформируйте свод) и выведите его снова.");
      return 0;
    }
    try {
      m = forms::FormModel::Load(stored);
    } catch (const table::TableError& e) {
      ui.Message("Не удалось прочитать отчет " + stored + ": " + e.what());
      return 0;
    }
  }
  const int kodn = m.FieldPos("KODN"), name = m.FieldPos("NAME");
  std::vector<Line> lines[4];
  for (long r = 1; r <= m.RecCount(); ++r) {
    if (m.Deleted(r)) continue;
    const std::string text = AllTrim(m.Text(r, name));
    if (text.empty() || IsTotalText(text)) continue;
    const long k = std::lround(m.Num(r, kodn));
    int s = -1;
    for (int i = 0; i < 4; ++i)
      if (k >= kSections[i].lo && k <= kSections[i].lo + 98) s = i;
    if (s < 0) continue;
    Line line;
    const int amountCount = s < 2 ? 1 : 3;
    bool filled = false;
    for (int a = 0; a < 3; ++a) {
      line.amounts[a] = m.Num(r, a == 0 ? "N1" : a == 1 ? "N2" : "N3");
      if (a < amountCount && line.amounts[a] != 0) filled = true;
    }
    // A line of the later sections with only its contract or saving figure is printed too.
    if (!filled) continue;
    line.key = Val(SubStr(text, 7, 3));
    line.group = GetCStat3(line.key);
    const auto& image = kSections[s].image;
    for (std::size_t i = 0; i < image.size(); ++i) {
      const int pos = m.FieldPos(image[i].first);
      Value v = pos ? m.Get(r, pos) : Value("");
      if (v.IsChar()) v = Value(AllTrim(v.str()));
      line.cells[i] = v;
    }
    lines[s].push_back(std::move(line));
  }
  if (wa) {
    wa->GoBottom();
    wa->Skip(1);
  }

  const std::string v = ActivityDigit775(cForma, c.MEDIKI);
  std::size_t total = 0;
  for (const auto& l : lines) total += l.size();

  gui::Part* root = RootWindowOrDesktop();
  const gui::Size rs = root ? root->currentSize() : gui::Size{800, 600};
  ProgressBar bar(root, nullptr, gui::Point{rs.width / 2 - 200, rs.height / 2 + 300}, gui::Size{400, 24});
  bar.create();
  bar.setMinimum(1);
  bar.setMaximum(20.0 + static_cast<double>(total));

  g_oExcel = std::make_shared<MyOffice>();
  if (!g_oExcel->Create()) {
    ui.Message("Ошибка при запуске Excel. Печать не возможна.");
    bar.destroy();
    return 0;
  }
  g_oExcel->Add(path);
  MySheet& sheet = *g_oExcel->activeSheet;
  auto put = [&sheet](int row, int col, const Value& value) { sheet.Cells(row, col)->Value(value); };
  put(1, 1, Value(c.naorg));

  for (int s = 3; s >= 0; --s) {
    const auto& list = lines[s];
    if (list.empty()) continue;
    const Section& sec = kSections[s];
    const std::string t = sec.stem;
    int a = sec.start;
    std::string cur = list.front().group;
    double account[3] = {0, 0, 0}, section[3] = {0, 0, 0};
    const int n = static_cast<int>(list.size());
    // The account total line: its label and, since the layer copies no formulas, its sums.
    auto closeAccount = [&](int row) {
      put(row, 1, Value("Итого по коду счета " + v + t + cur));
      for (int k = 0; k < 3; ++k) {
        if (sec.totalCols[k]) put(row, sec.totalCols[k], Value(account[k]));
        account[k] = 0;
      }
    };
    for (int i = 1; i <= n; ++i) {
      const Line& line = list[i - 1];
      bar.increment();
      if (line.group != cur) {
        closeAccount(a + i + 1);
        sheet.Delete(a + i - 1);
        sheet.Delete(a + i - 1);
        sheet.CopyRange(a + i, 3);
        ++a;
        cur = line.group;
      }
      sheet.Insert(a + i);
      const int row = a + i - 1;
      put(row, 1, Value(v + t + cur));
      for (std::size_t k = 0; k < sec.image.size(); ++k)
        if (sec.image[k].second) put(row, sec.image[k].second, line.cells[k]);
      for (int k = 0; k < 3; ++k) {
        account[k] += line.amounts[k];
        section[k] += line.amounts[k];
      }
    }
    const int i = n + 1;
    closeAccount(a + i + 1);
    sheet.Delete(a + i - 1);
    sheet.Delete(a + i - 1);
    for (int k = 0; k < 3; ++k) sheet.Delete(a + i + 1);
    for (int k = 0; k < 3; ++k)
      if (sec.totalCols[k]) put(a + i + 1, sec.totalCols[k], Value(section[k]));
  }
  LayPages775(*sheet.oSheet());
  g_oExcel->Visible(Value(true));
  bar.increment();
  bar.destroy();
  return 0;
}

}  // namespace tamrel
