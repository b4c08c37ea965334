#include "templates.h"

#include <sstream>
#include <stdexcept>

#include "platform/workbook/workbook.h"

namespace tamrel::demo {

namespace {

struct Description {
  std::string file, blank;
  int firstRow = 0, count = 0, marker = 0, nameCol = 0, codeCol = 0, amountFrom = 0, amountTo = 0;
  int numbersRow = 0, numbersFrom = 0, numbersTo = 0;
  struct Cell {
    int row, col;
    bool bold;
    std::string text;
  };
  std::vector<Cell> cells;
  std::vector<std::pair<int, double>> widths;
  bool list = true;
  struct Range {
    int row, from, to;
  };
  std::vector<Range> money;
};

Description Read(const std::string& path) {
  Description d;
  std::istringstream in(ReadTextFile(path));
  std::string line;
  int lineNo = 0;
  auto fail = [&](const std::string& what) {
    throw std::runtime_error(path + ":" + std::to_string(lineNo) + ": " + what);
  };
  while (std::getline(in, line)) {
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (Trim(line).empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string key;
    words >> key;
    auto number = [&]() {
      int n = 0;
      if (!(words >> n)) fail("a number is missing");
      return n;
    };
    auto rest = [&]() {
      std::string r;
      std::getline(words, r);
      return r.empty() ? r : r.substr(1);
    };
    if (key == "file") d.file = Trim(rest());
    else if (key == "blank") d.blank = Trim(rest());
    else if (key == "rows") d.firstRow = number();
    else if (key == "marker") d.marker = number();
    else if (key == "count") d.count = number();
    else if (key == "name") d.nameCol = number();
    else if (key == "code") d.codeCol = number();
    else if (key == "numbers") {
      d.numbersRow = number();
      d.numbersFrom = number();
      d.numbersTo = number();
    } else if (key == "amounts") {
      d.amountFrom = number();
      d.amountTo = number();
    } else if (key == "width") {
      int col = number();
      double w = 0;
      if (!(words >> w)) fail("a width is missing");
      d.widths.emplace_back(col, w);
    } else if (key == "list") {
      d.list = number() != 0;
    } else if (key == "money") {
      int row = number(), from = number(), to = number();
      d.money.push_back({row, from, to});
    } else if (key == "cell") {
      int row = number(), col = number();
      std::string text = rest();
      bool bold = text.rfind("bold ", 0) == 0;
      d.cells.push_back({row, col, bold, bold ? text.substr(5) : text});
    } else {
      fail("unknown key " + key);
    }
  }
  // marker 0: a form printed by its header only; its rows carry no marker.
  if (d.file.empty() || d.blank.empty() || d.firstRow < 1 || d.marker < 0) fail("file, blank, rows and marker are required");
  return d;
}

}  // namespace

std::string TemplateBlank(const std::string& path) { return Read(path).blank; }
std::string TemplateFile(const std::string& path) { return Read(path).file; }

void WriteTemplate(const std::string& descriptionPath, const SourceTable& blank, const std::string& path) {
  Description d = Read(descriptionPath);
  workbook::Workbook book = workbook::Workbook::CreateNew("Лист1");
  auto style = [&](const char* format, bool strong, bool border, workbook::StyleSpec::HAlign align, bool wrap) {
    workbook::StyleSpec s;
    s.numberFormat = format;
    s.bold = strong;
    s.border = border;
    s.hAlign = align;
    s.wrap = wrap;
    return book.AddStyle(s);
  };
  using HA = workbook::StyleSpec::HAlign;
  int bold = style("", true, false, HA::General, false);
  int text = style("", false, true, HA::General, true);
  int code = style("@", false, true, HA::Center, false);
  int money = style("#,##0.00", false, true, HA::Right, false);
  workbook::Sheet& sheet = book.sheet(0);
  for (const auto& [col, w] : d.widths) sheet.SetColumnWidth(col, w);
  for (const auto& c : d.cells) {
    sheet.Set(c.row, c.col, workbook::CellValue::Str(c.text));
    if (c.bold) sheet.SetStyle(c.row, c.col, bold);
  }
  int heading = style("", true, true, HA::Center, true);
  for (int c = d.numbersFrom; d.numbersRow > 0 && c <= d.numbersTo; ++c) {
    sheet.Set(d.numbersRow, c, workbook::CellValue::Str(std::to_string(c - d.numbersFrom + 1)));
    sheet.SetStyle(d.numbersRow, c, heading);
  }
  for (const auto& m : d.money)
    for (int c = m.from; c <= m.to; ++c) sheet.SetStyle(m.row, c, money);
  if (!d.list) {  // a layout of fixed cells only
    book.Save(path);
    return;
  }
  int row = d.firstRow;
  std::size_t marked = d.count > 0 ? static_cast<std::size_t>(d.count) : blank.rows.size();
  for (std::size_t r = 0; r < marked; ++r, ++row) {
    if (r >= blank.rows.size()) {  // a block of marked rows that the report fills from its end
      for (int c = d.amountFrom; c > 0 && c <= d.amountTo; ++c) sheet.SetStyle(row, c, money);
      if (d.marker > 0) sheet.Set(row, d.marker, workbook::CellValue::Str("#1"));
      continue;
    }
    if (d.nameCol > 0) {
      sheet.Set(row, d.nameCol, workbook::CellValue::Str(Trim(blank.Cell(r, "NAME"))));
      sheet.SetStyle(row, d.nameCol, text);
    }
    if (d.codeCol > 0) {
      sheet.Set(row, d.codeCol, workbook::CellValue::Str(Trim(blank.Cell(r, "KODSTR"))));
      sheet.SetStyle(row, d.codeCol, code);
    }
    for (int c = d.amountFrom; c > 0 && c <= d.amountTo; ++c) sheet.SetStyle(row, c, money);
    if (d.marker > 0) sheet.Set(row, d.marker, workbook::CellValue::Str("#1"));
  }
  book.Save(path);
}

}  // namespace tamrel::demo
