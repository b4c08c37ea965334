#pragma once
// The text form of a demo table: a structure line and '|'-separated rows, UTF-8.
//
//   # comment
//   !codepage 1251                 (optional; 866 by default)
//   KOD:N:3:0,NAME:C:60,...        (the structure: name:type:length[:decimals])
//   1|Школа № 1|...                (one record per line; missing trailing fields are blank)
//
// Character values are taken exactly as written (leading blanks matter, e.g. in the
// names of indented form lines); numbers and logicals are trimmed.
#include <string>
#include <vector>

#include "platform/table/table.h"
#include "platform/text/codepage.h"

namespace tamrel::demo {

struct SourceTable {
  std::string sourcePath;  // for messages
  table::Structure structure;
  text::CodePage codePage = text::CodePage::CP866;
  std::vector<std::vector<std::string>> rows;  // one text per field

  int FieldIndex(const std::string& name) const;  // 0-based, -1 when missing
  bool HasField(const std::string& name) const { return FieldIndex(name) >= 0; }
  // Cell text by field name; "" when the field or the row's value is missing.
  const std::string& Cell(std::size_t row, const std::string& name) const;
  std::string& CellRef(std::size_t row, const std::string& name);  // throws when missing
  double Number(std::size_t row, const std::string& name) const;   // 0 when blank
  void SetNumber(std::size_t row, const std::string& name, double value);
};

// Throws std::runtime_error with the file and line on a malformed source.
SourceTable ParseSourceTable(const std::string& text, const std::string& sourcePath);
SourceTable ReadSourceTable(const std::string& path);

// Writes the table file (replacing it) through the table engine.
void WriteTable(const SourceTable& table, const std::string& path);

// Text helpers shared by the generator.
std::string ReadTextFile(const std::string& path);
std::string Trim(const std::string& s);
std::vector<std::string> Split(const std::string& s, char sep);
// A number written with the field's decimals ("12.50"); half away from zero.
std::string FormatNumber(double value, int decimals);

}  // namespace tamrel::demo
