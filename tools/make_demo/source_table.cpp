/*
 * Turns the text form of a table into a SourceTable in memory and writes such a table out through
 * the table engine. ParseSourceTable goes line by line: the first line that is neither blank,
 * comment nor directive becomes the structure through ParseField, and later ones become rows cut
 * by Split. Cells stay text from then on; Number and SetNumber convert at the moment of use, and
 * WriteTable converts to the field's type when it stores a record. Bad input is reported by
 * exceptions that name the source.
 */
#include "source_table.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tamrel::demo {

namespace {

[[noreturn]] void Fail(const std::string& path, int line, const std::string& what) {
  throw std::runtime_error(path + ":" + std::to_string(line) + ": " + what);
}

// Only ASCII letters change, so the bytes of a Cyrillic name in UTF-8 pass through as they are.
std::string Upper(const std::string& s) {
  std::string r = s;
  for (char& c : r) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return r;
}

// Decimals default to 0 when the fourth part is absent, as in NAME:C:60. The name is stored in
// upper case because FieldIndex compares against an upper-cased argument; a structure filled in
// some other way must keep to that.
table::FieldDef ParseField(const std::string& fieldText, const std::string& path, int line) {
  std::vector<std::string> parts = Split(Trim(fieldText), ':');
  if (parts.size() < 3 || parts.size() > 4) Fail(path, line, "bad field \"" + fieldText + "\"");
  table::FieldDef f;
  f.name = Upper(Trim(parts[0]));
  std::string type = Upper(Trim(parts[1]));
  if (type.size() != 1 || std::string("CNLD").find(type[0]) == std::string::npos) {
    Fail(path, line, "bad field type in \"" + fieldText + "\"");
  }
  f.type = type[0];
  try {
    f.length = std::stoi(parts[2]);
    f.decimals = parts.size() == 4 ? std::stoi(parts[3]) : 0;
  } catch (const std::exception&) {
    Fail(path, line, "bad field size in \"" + fieldText + "\"");
  }
  return f;
}

}  // namespace

std::string Trim(const std::string& s) {
  std::size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  std::size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

// Gives one more part than there are separators: "a||b" makes three parts with an empty middle
// one, and an empty string makes one empty part. There is no quoting, so a value cannot contain
// the separator.
std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : s) {
    if (c == sep) {
      out.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  out.push_back(cur);
  return out;
}

std::string FormatNumber(double value, int decimals) {
  double scale = std::pow(10.0, decimals);
  double r = std::round(value * scale) / scale;  // std::round: half away from zero
  // A small negative rounds to minus zero, for example -0.004 with 2 decimals. It compares equal
  // to 0, so the assignment drops the sign and "0.00" is printed.
  if (r == 0) r = 0;                              // no "-0.00"
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, r);
  return buf;
}

std::string ReadTextFile(const std::string& path) {
  // Binary mode keeps the bytes as stored, so carriage returns survive and the line parsers remove
  // them themselves.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

int SourceTable::FieldIndex(const std::string& name) const {
  std::string n = Upper(name);
  for (std::size_t i = 0; i < structure.size(); ++i) {
    if (structure[i].name == n) return static_cast<int>(i);
  }
  return -1;
}

const std::string& SourceTable::Cell(std::size_t row, const std::string& name) const {
  // The result is a reference, so a missing cell needs an object that outlives the call.
  static const std::string empty;
  int i = FieldIndex(name);
  if (i < 0 || row >= rows.size() || static_cast<std::size_t>(i) >= rows[row].size()) return empty;
  return rows[row][i];
}

std::string& SourceTable::CellRef(std::size_t row, const std::string& name) {
  int i = FieldIndex(name);
  if (i < 0) throw std::runtime_error(sourcePath + ": no field " + name);
  std::vector<std::string>& r = rows.at(row);
  // A short row is widened to the full structure before the reference is taken. A reference got
  // earlier from the same row may dangle after this.
  if (r.size() < structure.size()) r.resize(structure.size());
  return r[i];
}

double SourceTable::Number(std::size_t row, const std::string& name) const {
  std::string t = Trim(Cell(row, name));
  if (t.empty()) return 0;
  try {
    return std::stod(t);
  } catch (const std::exception&) {
    throw std::runtime_error(sourcePath + ": not a number in " + name + ": \"" + t + "\"");
  }
}

void SourceTable::SetNumber(std::size_t row, const std::string& name, double value) {
  int i = FieldIndex(name);
  if (i < 0) throw std::runtime_error(sourcePath + ": no field " + name);
  // Rounding to the field's decimals happens here, so a later Number returns the rounded figure:
  // 2.345678 in a field of 2 decimals reads back as 2.35.
  CellRef(row, name) = FormatNumber(value, structure[i].decimals);
}

SourceTable ParseSourceTable(const std::string& text, const std::string& path) {
  SourceTable t;
  t.sourcePath = path;
  bool haveStructure = false;
  std::istringstream in(text);
  std::string raw;
  int line = 0;
  while (std::getline(in, raw)) {
    ++line;
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    // The UTF-8 byte order mark goes before the tests below, otherwise a '#' or '!' opening the
    // first line would not be recognised.
    if (line == 1 && raw.rfind("\xEF\xBB\xBF", 0) == 0) raw.erase(0, 3);
    if (raw.empty() || raw[0] == '#') continue;
    // Directives are accepted after the structure line too, so a record whose first value begins
    // with '!' or '#' cannot be written in this form. The two words must be parted by a single
    // blank, since Split would make a third, empty word of a second one.
    if (raw[0] == '!') {
      std::vector<std::string> words = Split(Trim(raw.substr(1)), ' ');
      if (words.size() == 2 && words[0] == "codepage" && (words[1] == "866" || words[1] == "1251")) {
        t.codePage = words[1] == "866" ? text::CodePage::CP866 : text::CodePage::CP1251;
        continue;
      }
      Fail(path, line, "unknown directive \"" + raw + "\"");
    }
    if (!haveStructure) {
      for (const std::string& fieldText : Split(raw, ',')) t.structure.push_back(ParseField(fieldText, path, line));
      haveStructure = true;
      continue;
    }
    std::vector<std::string> cells = Split(raw, '|');
    if (cells.size() > t.structure.size()) {
      Fail(path, line, std::to_string(cells.size()) + " values for " + std::to_string(t.structure.size()) +
                           " fields");
    }
    // After this a row has exactly one text per field, which WriteTable relies on when it indexes
    // cells by field number.
    cells.resize(t.structure.size());
    for (std::size_t i = 0; i < cells.size(); ++i) {
      if (t.structure[i].type != 'C') cells[i] = Trim(cells[i]);
    }
    t.rows.push_back(std::move(cells));
  }
  if (!haveStructure) Fail(path, line, "no structure line");
  return t;
}

SourceTable ReadSourceTable(const std::string& path) { return ParseSourceTable(ReadTextFile(path), path); }

// Rows must be as wide as the structure, as ParseSourceTable leaves them. The file is created
// before the records are checked, so a bad value stops the work with the table already replaced.
void WriteTable(const SourceTable& t, const std::string& path) {
  table::CreateTable(path, t.structure, t.codePage);
  table::OpenOptions options;
  options.exclusive = true;
  options.codePage = t.codePage;
  options.codePageGiven = true;
  options.alias = "DEMO_OUT";
  table::WorkArea& area = table::Areas().Use(path, options);
  try {
    for (std::size_t r = 0; r < t.rows.size(); ++r) {
      if (!area.AppendBlank()) throw std::runtime_error("cannot append to " + path);
      for (std::size_t i = 0; i < t.structure.size(); ++i) {
        const table::FieldDef& f = t.structure[i];
        const std::string& v = t.rows[r][i];
        // An empty text leaves the field as AppendBlank made it, which also keeps std::stod from
        // throwing on a blank number.
        if (v.empty()) continue;
        // The engine is given field positions from 1, while the structure counts from 0.
        int pos = static_cast<int>(i) + 1;
        try {
          switch (f.type) {
            case 'C':
              // The engine cuts a long text to the field; in demo data that is a mistake.
              if (text::CharLength(v) > static_cast<std::size_t>(f.length)) {
                throw std::runtime_error("longer than the field (" + std::to_string(f.length) + ")");
              }
              area.Put(pos, Value(v));
              break;
            case 'N':
              area.Put(pos, Value(std::stod(v)));
              break;
            case 'L':
              // Other non-empty texts are stored as false, not rejected.
              area.Put(pos, Value(v == "T" || v == "t" || v == "Y" || v == "y"));
              break;
            case 'D': {
              if (v.size() != 8) throw std::runtime_error("date must be YYYYMMDD");
              area.Put(pos, Value(Date::FromYmd(std::stoi(v.substr(0, 4)), std::stoi(v.substr(4, 2)),
                                                std::stoi(v.substr(6, 2)))));
              break;
            }
          }
        } catch (const std::exception& e) {
          // Adds the record and field to whatever the conversion threw; records count from 1 here,
          // without comment or structure lines.
          throw std::runtime_error(t.sourcePath + ", record " + std::to_string(r + 1) + ", field " + f.name +
                                   " (\"" + v + "\"): " + e.what());
        }
      }
    }
    area.UnlockAll();
    area.Commit();
  } catch (...) {
    // The area is closed before the error goes on, so the alias is not left in use after a
    // failure.
    table::Areas().Close("DEMO_OUT");
    throw;
  }
  table::Areas().Close("DEMO_OUT");
}

}  // namespace tamrel::demo
