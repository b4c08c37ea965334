// The import cell settings in PARAMBIM.dbf.
#include "catalog/paths.h"
#include "catalog/settings.h"
#include "platform/os/paths.h"
#include "platform/xbase/functions.h"
#include "sheetin/sheetin.h"

namespace tamrel::sheetin {

namespace {

// Pairs a settings key with its caption; the key arrays below keep the form code first and the
// value cells after it, because readers and writers match texts to keys by position.
struct Key {
  const char* key;
  const char* caption;
};
const Key kBal[] = {{"PRM_TAMREL_KODFORM", "Импорт БАЛАНСА: код формы"},
                    {"PRM_TAMREL_START", "Импорт баланса: стартовая ячейка"}};
const Key kF2[] = {{"PRM_F2_KODFORM", "Импорт F2: код формы"}, {"PRM_F2_START", "Импорт F2: стартовая ячейка"}};
const Key kF6[] = {{"PRM_F6_KODFORM", "Импорт F6: код формы"},
                   {"PRM_F6_START", "Импорт F6: стартовая ячейка"},
                   {"PRM_F6_START2", "Импорт F6: стартовая ячейка 2"},
                   {"PRM_F6_START3", "Импорт F6: стартовая ячейка 3"},
                   {"PRM_F6_START4", ""}};

// Holds two cells for kinds 1 and 2 and four for the others; each pair is column first, so {3, 21}
// is column 3, row 21.
struct Layout {
  std::vector<Cell> cells;  // form code, first value cell, [second, third]
};
Layout Standard(int nType) {
  if (nType == 1) return {{{10, 5}, {3, 21}}};
  if (nType == 2) return {{{7, 2}, {4, 16}}};
  return {{{10, 1}, {4, 14}, {5, 14}, {7, 14}}};
}
// Kind 2 has none: its candidate cells are zeros, which the form-code check never confirms.
Layout Alternative(int nType) {
  if (nType == 1) return {{{16, 7}, {9, 21}}};
  if (nType == 2) return {{{0, 0}, {0, 0}}};
  return {{{151, 1}, {73, 11}, {97, 11}, {121, 11}}};
}

// Gives back exactly count trimmed texts, all empty when the settings are missing, so callers can
// index the result without checking its size.
std::vector<std::string> ReadKeys(const std::string& cDirDB, const Key* keys, int count) {
  std::vector<std::string> out(count);
  std::vector<NamedSetting> items;
  for (int i = 0; i < count; ++i) items.push_back({keys[i].key, keys[i].caption, Value(std::string())});
  if (ReadNamedSettings(cDirDB, items) == SettingsStatus::Missing) return out;
  for (int i = 0; i < count; ++i) out[i] = AllTrim(items[i].value.str());
  return out;
}

// Writes only as many keys as there are values, so a shorter list leaves the later keys alone;
// values must not outnumber the key array.
void WriteKeys(const std::string& cDirDB, const Key* keys, const std::vector<std::string>& values) {
  std::vector<NamedSetting> items;
  for (std::size_t i = 0; i < values.size(); ++i) items.push_back({keys[i].key, keys[i].caption, Value(values[i])});
  WriteNamedSettings(cDirDB, items, true);
}

}  // namespace

// The closing semicolon matters: GetSubN counts a number only when a semicolon follows it.
std::string CellText(int col, int row) { return std::to_string(col) + ";" + std::to_string(row) + ";"; }

// Takes the nNum-th number, counted from 1, by cutting one field off the front per pass: for
// "3;21;" and 2, the first pass finds 3 and leaves "21;", the second finds 21. A missing field
// gives 0.
int GetSubN(const std::string& cStrA, int nNum) {
  std::string rest = cStrA;
  int found = 0;
  for (int i = 0; i < nNum; ++i) {
    const std::size_t semi = rest.find(';');
    if (semi == std::string::npos) {
      found = 0;
      continue;
    }
    const double v = Val(rest.substr(0, semi));
    // The range is tested before the cast, since converting a double that does not fit an int is
    // undefined in C++.
    found = std::abs(v) < 2e9 ? static_cast<int>(v) : 0;
    rest = rest.substr(semi + 1);
  }
  return found;
}

std::vector<std::string> Get_PARAMIM(const std::string& cDirDB, int nType) {
  if (nType == 1) return ReadKeys(cDirDB, kBal, 2);
  if (nType == 2) return ReadKeys(cDirDB, kF2, 2);
  return {"", ""};
}

// Kinds 3 to 7 share one set of keys, so cells stored for one of them apply to all five.
std::vector<std::string> Get_PARAMIM_F6(const std::string& cDirDB, int nType) {
  if (nType >= 3 && nType <= 7) return ReadKeys(cDirDB, kF6, 5);
  return std::vector<std::string>(5);
}

// Writes only into an existing table; GetMainCell creates it beforehand.
void Set_PARAMIM(const std::string& cDirDB, const std::string& cStrForm, const std::string& cStrStart, int nType) {
  if (nType != 1 && nType != 2) return;
  if (!os::FileExists(cDirDB)) return;
  WriteKeys(cDirDB, nType == 1 ? kBal : kF2, {cStrForm, cStrStart});
}

void Set_PARAMIM_F6(const std::string& cDirDB, const std::string& cStrForm, const std::string& cStrStart,
                    const std::string& cStrStart2, const std::string& cStrStart3, const std::string& cStrStart4,
                    int nType) {
  (void)cStrStart4;  // the fourth cell is read, never written
  if (nType < 3 || nType > 7) return;
  if (!os::FileExists(cDirDB)) return;
  WriteKeys(cDirDB, kF6, {cStrForm, cStrStart, cStrStart2, cStrStart3});
}

void SetParamIm(const std::string& cStrForm, const std::string& cStrStart, const std::string& cF2StrForm,
                const std::string& cF2StrStart, const std::string& cF6StrForm, const std::string& cF6StrStart,
                const std::string& cF6StrStart2, const std::string& cF6StrStart3,
                const std::string& cF6StrStart4) {
  const std::string path = GetDirParamIMPORT();
  Set_PARAMIM(path, cStrForm, cStrStart, 1);
  Set_PARAMIM(path, cF2StrForm, cF2StrStart, 2);
  // Kind 3 stands for all of 3 to 7 here, as they share their keys.
  Set_PARAMIM_F6(path, cF6StrForm, cF6StrStart, cF6StrStart2, cF6StrStart3, cF6StrStart4, 3);
}

// Stored cells win; when the form code is empty or "0;0;", defaults are chosen, stored and then
// read back. Without a table at the end, the two zero cells are returned.
MainCells GetMainCell(const std::string& cDirXL, int nType, const workbook::Sheet* opened) {
  const std::string path = GetDirParamIMPORT();
  const bool f6 = nType >= 3 && nType <= 7;
  MainCells result{{0, 0}, {0, 0}};
  auto stored = [&] { return f6 ? Get_PARAMIM_F6(path, nType) : Get_PARAMIM(path, nType); };
  std::vector<std::string> texts = stored();
  const bool exists = os::FileExists(path);
  if (!exists || texts[0].empty() || texts[0] == "0;0;") {
    Layout chosen = Standard(nType);
    // The probe reads the workbook the caller has open, or opens the file once.
    std::optional<workbook::Workbook> book;
    const workbook::Sheet* sheet = opened;
    if (!sheet && !AllTrim(cDirXL).empty() && os::FileExists(cDirXL)) {
      try {
        // The book is declared outside this block because sheet points into it and is used after
        // the try.
        book.emplace(OpenBook(cDirXL));
        sheet = &book->sheet(0);
      } catch (const workbook::WorkbookError&) {
        // An unreadable workbook only skips the probe; the standard cells are still stored.
        sheet = nullptr;
      }
    }
    if (sheet) {
      const Layout alt = Alternative(nType);
      // The alternative replaces the standard cells only when the standard check fails and its own
      // succeeds.
      if (!CheckValidFile(*sheet, {chosen.cells[0], chosen.cells[1]}, nType) &&
          CheckValidFile(*sheet, {alt.cells[0], alt.cells[1]}, nType))
        chosen = alt;
    }
    // Must come before the setters below, which return without writing when the file does not
    // exist.
    if (!exists) CreateNamedSettingsTable(path, true);  // it also keeps the mail password
    std::vector<std::string> values;
    for (const Cell& c : chosen.cells) values.push_back(CellText(c.col, c.row));
    if (f6) Set_PARAMIM_F6(path, values[0], values[1], values[2], values[3], "", nType);
    else Set_PARAMIM(path, values[0], values[1], nType);
  }
  if (os::FileExists(path)) {
    texts = stored();
    result.clear();
    for (const std::string& t : texts) result.push_back({GetSubN(t, 1), GetSubN(t, 2)});
  }
  return result;
}

}  // namespace tamrel::sheetin
