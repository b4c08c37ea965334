#include "imports.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <vector>

#include "platform/workbook/workbook.h"

namespace fs = std::filesystem;

namespace tamrel::demo {

namespace {

const std::string kNbsp = "\xC2\xA0";

workbook::StyleSpec Format(const std::string& code) {
  workbook::StyleSpec s;
  s.numberFormat = code;
  return s;
}

double Round2(double v) { return std::round(v * 100) / 100; }

// Digits grouped by no-break spaces with a decimal comma, as a sheet shows "1 250 000,00".
std::string GroupedText(double v) {
  const long long kop = std::llround(std::fabs(v) * 100);
  std::string whole = std::to_string(kop / 100);
  std::string grouped;
  for (std::size_t i = 0; i < whole.size(); ++i) {
    if (i > 0 && (whole.size() - i) % 3 == 0) grouped += kNbsp;
    grouped += whole[i];
  }
  char frac[4];
  std::snprintf(frac, sizeof frac, "%02lld", kop % 100);
  return (v < 0 ? "-" : "") + grouped + "," + frac;
}

struct Layout {
  int codeCellRow, codeCellCol;  // where the form code lies
  std::string formCode;
  int firstRow;                  // the first line of the form
  int codeCol;                   // the line codes
  std::vector<int> valueCols;    // N1, N2, … go to these columns
  int nameCol = 1;
};

// One workbook: a title, the form code, the lines of the form with their figures, and below
// them the signature block with the date (which the import must not take for a line).
void WriteBook(const std::string& path, const SourceTable& form, double factor, const Layout& l,
               const std::string& title, bool showcase) {
  auto book = workbook::Workbook::CreateNew("Лист1");
  auto& sheet = book.sheet(0);
  const int money = book.AddStyle(Format("#,##0.00"));
  const int negative = book.AddStyle(Format("#,##0.00;(#,##0.00)"));
  const int textStyle = book.AddStyle(Format("@"));
  sheet.Set(1, 1, workbook::CellValue::Str(title));
  sheet.Set(l.codeCellRow, l.codeCellCol, workbook::CellValue::Str(l.formCode));
  sheet.SetStyle(l.codeCellRow, l.codeCellCol, textStyle);
  sheet.SetColumnWidth(l.nameCol, 60);
  int row = l.firstRow;
  bool grouped = false, negativeShown = false;
  for (std::size_t r = 0; r < form.rows.size(); ++r, ++row) {
    std::string name = form.Cell(r, "NAME");
    sheet.Set(row, l.nameCol, workbook::CellValue::Str(Trim(name)));
    const std::string code = Trim(form.Cell(r, "KODSTR"));
    if (code.empty()) continue;
    // Codes as text cells, so their leading zeros stay.
    sheet.Set(row, l.codeCol, workbook::CellValue::Str(code));
    sheet.SetStyle(row, l.codeCol, textStyle);
    for (std::size_t k = 0; k < l.valueCols.size(); ++k) {
      const double v = Round2(form.Number(r, "N" + std::to_string(k + 1)) * factor);
      const int col = l.valueCols[k];
      if (v == 0) continue;
      if (showcase && !grouped && std::fabs(v) >= 1000000) {
        // One figure typed as text with its digit groups, as sheets from other programs carry.
        sheet.Set(row, col, workbook::CellValue::Str(GroupedText(v)));
        grouped = true;
        continue;
      }
      sheet.Set(row, col, workbook::CellValue::Num(v));
      sheet.SetStyle(row, col, v < 0 ? negative : money);
      negativeShown = negativeShown || v < 0;
    }
  }
  (void)negativeShown;
  sheet.Set(row + 2, l.nameCol, workbook::CellValue::Str("Руководитель"));
  sheet.Set(row + 4, l.nameCol, workbook::CellValue::Str("Дата"));
  sheet.Set(row + 4, l.codeCol, workbook::CellValue::Str("31.12." + std::string("2026")));
  book.Save(path);
}

// ---------------------------------------------------------------- pictures

struct Image {
  int w, h;
  std::vector<uint8_t> rgb;
  Image(int width, int height) : w(width), h(height), rgb(static_cast<std::size_t>(width) * height * 3, 255) {}
  void Fill(int x0, int y0, int x1, int y1, uint32_t color) {
    for (int y = std::max(0, y0); y < std::min(h, y1); ++y)
      for (int x = std::max(0, x0); x < std::min(w, x1); ++x) {
        uint8_t* p = &rgb[(static_cast<std::size_t>(y) * w + x) * 3];
        p[0] = (color >> 16) & 0xFF;
        p[1] = (color >> 8) & 0xFF;
        p[2] = color & 0xFF;
      }
  }
  void Frame(int x0, int y0, int x1, int y1, uint32_t color, int t) {
    Fill(x0, y0, x1, y0 + t, color);
    Fill(x0, y1 - t, x1, y1, color);
    Fill(x0, y0, x0 + t, y1, color);
    Fill(x1 - t, y0, x1, y1, color);
  }
  void Save(const std::string& path) const {
    const int stride = (w * 3 + 3) / 4 * 4;
    const uint32_t size = 54 + static_cast<uint32_t>(stride) * h;
    std::vector<uint8_t> out(size, 0);
    auto put32 = [&](std::size_t at, uint32_t v) {
      for (int i = 0; i < 4; ++i) out[at + i] = (v >> (8 * i)) & 0xFF;
    };
    out[0] = 'B';
    out[1] = 'M';
    put32(2, size);
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(w));
    put32(22, static_cast<uint32_t>(h));
    out[26] = 1;
    out[28] = 24;
    put32(34, static_cast<uint32_t>(stride) * h);
    for (int y = 0; y < h; ++y) {
      const int src = h - 1 - y;  // rows bottom-up
      for (int x = 0; x < w; ++x) {
        const uint8_t* p = &rgb[(static_cast<std::size_t>(src) * w + x) * 3];
        uint8_t* q = &out[54 + static_cast<std::size_t>(y) * stride + x * 3];
        q[0] = p[2];
        q[1] = p[1];
        q[2] = p[0];
      }
    }
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    if (!f) throw std::runtime_error("cannot write " + path);
  }
};

// A sheet drawn as a grid with its headers; `cell` (0-based grid column and row) marked, and
// for a value cell the line-code cell to its left tinted too.
void Picture(const std::string& path, int col, int row, bool valueCell) {
  const int cw = 60, ch = 24, left = 40, top = 24, cols = 12, rows = 14;
  Image img(left + cw * cols + 1, top + ch * rows + 1);
  img.Fill(0, 0, img.w, top, 0xE0E0E0);
  img.Fill(0, 0, left, img.h, 0xE0E0E0);
  if (valueCell) {
    img.Fill(left + (col - 1) * cw, top + row * ch, left + col * cw, top + (row + 1) * ch, 0xCCE5FF);
    // the value cells of the following lines
    for (int r = row + 1; r < rows; ++r)
      for (int c = col; c < std::min(cols, col + 4); ++c)
        img.Fill(left + c * cw + 1, top + r * ch + 1, left + (c + 1) * cw, top + (r + 1) * ch, 0xF4F4F4);
  }
  img.Fill(left + col * cw, top + row * ch, left + (col + 1) * cw, top + (row + 1) * ch, 0xFFF2A8);
  for (int c = 0; c <= cols; ++c) img.Fill(left + c * cw, 0, left + c * cw + 1, img.h, 0xB0B0B0);
  for (int r = 0; r <= rows; ++r) img.Fill(0, top + r * ch, img.w, top + r * ch + 1, 0xB0B0B0);
  img.Frame(left + col * cw - 1, top + row * ch - 1, left + (col + 1) * cw + 2, top + (row + 1) * ch + 2, 0xD01010, 3);
  img.Save(path);
}

}  // namespace

void WriteImportWorkbooks(const std::string& folder, const std::map<std::string, SourceTable>& forms, double factor) {
  // A root without these forms (the state-owned one) gets the folder alone.
  fs::create_directories(folder);
  const auto f1 = forms.find("F1"), f2 = forms.find("F2"), f68 = forms.find("F68");
  // The standard layouts of the import settings, and the alternative one of 0503730.
  if (f1 != forms.end()) {
    WriteBook(folder + "/0503730.xlsx", f1->second, factor, {5, 10, "0503730", 21, 2, {3, 4, 5, 6, 7, 8, 9, 10}},
              "БАЛАНС ГОСУДАРСТВЕННОГО (МУНИЦИПАЛЬНОГО) УЧРЕЖДЕНИЯ", true);
    WriteBook(folder + "/0503730_alt.xlsx", f1->second, factor, {7, 16, "0503730", 21, 8, {9, 10, 11, 12, 13, 14, 15, 16}},
              "БАЛАНС ГОСУДАРСТВЕННОГО (МУНИЦИПАЛЬНОГО) УЧРЕЖДЕНИЯ", false);
  }
  if (f2 != forms.end())
    WriteBook(folder + "/0503721.xlsx", f2->second, factor, {2, 7, "0503721", 16, 2, {4, 5, 6, 7}},
              "ОТЧЕТ О ФИНАНСОВЫХ РЕЗУЛЬТАТАХ ДЕЯТЕЛЬНОСТИ УЧРЕЖДЕНИЯ", true);
  if (f68 != forms.end()) {
    // 0503768: codes in column C, the figures of N1, N2 and N3 in D, E and G.
    SourceTable form = f68->second;
    // A return shown as a negative receipt on the first line that has one.
    for (std::size_t r = 0; r < form.rows.size(); ++r)
      if (form.Number(r, "N2") != 0 && !Trim(form.Cell(r, "KODSTR")).empty()) {
        form.SetNumber(r, "N2", -form.Number(r, "N2"));
        break;
      }
    WriteBook(folder + "/0503768.xlsx", form, factor, {1, 10, "0503768", 14, 3, {4, 5, 7}},
              "СВЕДЕНИЯ О ДВИЖЕНИИ НЕФИНАНСОВЫХ АКТИВОВ УЧРЕЖДЕНИЯ", true);
  }
}

void WritePrintedImportBooks(const std::string& folder, const std::string& templatePath,
                             const std::map<std::string, SourceTable>& forms) {
  // One book per kind of support, named by the kind's digit, as the program prints each form.
  static const struct {
    const char* stem;
    const char* kind;
  } kinds[] = {{"F68", "4"}, {"F68P", "2"}, {"F68C", "5"}, {"F68I", "6"}, {"F68M", "7"}};
  for (const auto& k : kinds) {
    const auto form = forms.find(k.stem);
    if (form == forms.end()) continue;
    workbook::Workbook book = workbook::Workbook::Open(templatePath);
    workbook::Sheet& sheet = book.sheet(0);
    const std::optional<workbook::Range> codes = sheet.NamedRange("Коды_строк");
    if (!codes) throw std::runtime_error(templatePath + ": no range Коды_строк");
    // The template lists the blank's rows in order from the range's first row.
    for (std::size_t r = 0; r < form->second.rows.size(); ++r) {
      const int row = codes->firstRow + static_cast<int>(r);
      if (row > codes->lastRow) break;
      const std::string code = Trim(form->second.Cell(r, "KODSTR"));
      if (code.empty()) continue;
      if (Trim(sheet.Get(row, codes->firstCol).text) != code)
        throw std::runtime_error(templatePath + ": row " + std::to_string(row) + " is not line " + code);
      // The printout's columns: N1-N8 in D-K; the lines from 450 on (a budget or autonomous
      // institution's off-balance accounts) print N1, N2, N5 and N8 in D, F, H and K.
      std::vector<std::pair<int, int>> columns;
      if (std::atof(code.c_str()) >= 450) columns = {{1, 4}, {2, 6}, {5, 8}, {8, 11}};
      else
        for (int n = 1; n <= 8; ++n) columns.emplace_back(n, n + 3);
      // The template's row marker stands in the first amount cell: the printout writes over it.
      sheet.Set(row, 4, workbook::CellValue{});
      for (const auto& [n, col] : columns) {
        const double v = Round2(form->second.Number(r, "N" + std::to_string(n)));
        if (v != 0) sheet.Set(row, col, workbook::CellValue::Num(v));
      }
    }
    book.Save(folder + "/0503768_" + k.kind + ".xlsx");
  }
}

void WriteImportPictures(const std::string& folder) {
  fs::create_directories(folder);
  Picture(folder + "/bal_cell1.bmp", 2, 6, true);
  Picture(folder + "/bal_kod.bmp", 9, 2, false);
  Picture(folder + "/f2_cell1.bmp", 3, 7, true);
  Picture(folder + "/f2_kod.bmp", 6, 1, false);
  Picture(folder + "/f6_cell1.bmp", 3, 6, true);
  Picture(folder + "/f6_kod.bmp", 9, 0, false);
}

}  // namespace tamrel::demo
