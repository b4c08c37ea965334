// make_demo SOURCES TARGET [PROGRAM_FOLDER]
//
// Writes a fresh demo data root into TARGET from the text sources in SOURCES (the demo/
// folder), and a PUTI.DBF pointing at it into TARGET and, when given, into the program
// folder. The layout of the sources is described in docs/demo-data.md.
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "calc/account_code.h"
#include "platform/os/fnv.h"
#include "platform/os/paths.h"
#include "platform/table/table.h"
#include "platform/text/codepage.h"
#include "fk_import.h"
#include "imports.h"
#include "report_calc.h"
#include "source_table.h"
#include "templates.h"
#include "xlss.h"
#include "year_end.h"
#include "forms/line769.h"

namespace fs = std::filesystem;
using namespace tamrel;
using namespace tamrel::demo;

namespace {

const char* kMarker = ".tamrel-demo-root";
const char* kTableSuffix = ".txt";

struct Config {
  int year = 0;
  int filledPeriod = 0;
  int institutionType = 1;  // 2: a root of state-owned institutions
  bool yearEnd = false;     // also the year's reports (period 4), see year_end.h
  std::string yy() const { return std::to_string(year).substr(2, 2); }
};

std::string Upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

bool EndsWithNoCase(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && Upper(s.substr(s.size() - suffix.size())) == Upper(suffix);
}

// A table source is "<file name>.DBF.txt"; other files are copied as they are.
bool IsTableSource(const std::string& name) {
  return EndsWithNoCase(name, std::string(".dbf") + kTableSuffix);
}
std::string TableName(const std::string& sourceName) {
  return sourceName.substr(0, sourceName.size() - std::string(kTableSuffix).size());
}

std::string ReplaceAll(std::string s, const std::string& from, const std::string& to) {
  for (std::size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size())) s.replace(p, from.size(), to);
  return s;
}

std::string Placeholders(const std::string& s, const Config& cfg, int q) {
  std::string r = ReplaceAll(s, "{yyyy}", std::to_string(cfg.year));
  r = ReplaceAll(r, "{yy}", cfg.yy());
  if (q > 0) r = ReplaceAll(r, "{q}", std::to_string(q));
  return r;
}

Config ReadConfig(const fs::path& sources) {
  Config cfg;
  std::string text = ReadTextFile((sources / "demo.txt").string());
  for (const std::string& line : Split(text, '\n')) {
    std::string l = Trim(line);
    if (l.empty() || l[0] == '#') continue;
    std::size_t eq = l.find('=');
    if (eq == std::string::npos) continue;
    std::string key = Trim(l.substr(0, eq)), value = Trim(l.substr(eq + 1));
    if (key == "year") cfg.year = std::stoi(value);
    if (key == "filled_period") cfg.filledPeriod = std::stoi(value);
    if (key == "institution_type") cfg.institutionType = std::stoi(value);
    if (key == "year_end") cfg.yearEnd = value == "1";
  }
  if (cfg.year < 2000 || cfg.year > 2099 || cfg.filledPeriod < 1 || cfg.filledPeriod > 4) {
    throw std::runtime_error("demo.txt: year and filled_period are required");
  }
  return cfg;
}

// Files under a folder, sorted, as paths relative to it.
std::vector<fs::path> FilesUnder(const fs::path& dir) {
  std::vector<fs::path> out;
  if (!fs::exists(dir)) return out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_regular_file()) out.push_back(fs::relative(e.path(), dir));
  }
  std::sort(out.begin(), out.end());
  return out;
}

// What make_demo wrote, beside its mark: every file with its size and checksum and every folder,
// so that a root it made is told from one a user has worked in (a figure typed, a report sent).
const char* kFileList = ".tamrel-demo-root.files";
const char* kFileListHeader = "make_demo files 1";

std::string FileChecksum(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "";
  std::uint64_t h = os::kFnvOffsetBasis;
  char buffer[1 << 16];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    h = os::Fnv1a(std::string_view(buffer, static_cast<std::size_t>(in.gcount())), h);
    if (!in) break;
  }
  if (in.bad()) return "";
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
  return text;
}

// The entries of a root, by path relative to it: "folder", or "file SIZE CHECKSUM" (the mark and
// the list left out). Anything that is neither (a link, a device) or cannot be read is named in
// *odd: no root make_demo writes holds one.
std::map<std::string, std::string> Survey(const fs::path& root, std::string* odd) {
  std::map<std::string, std::string> entries;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const std::string rel = it->path().lexically_relative(root).generic_string();  // a link named, not followed
    if (rel == kMarker || rel == kFileList) continue;
    const fs::file_status st = it->symlink_status();
    if (fs::is_directory(st)) {
      entries[rel] = "folder";
    } else if (fs::is_regular_file(st)) {
      const std::string sum = FileChecksum(it->path());
      if (sum.empty() && odd->empty()) *odd = rel + " cannot be read";
      entries[rel] = "file " + std::to_string(it->file_size()) + " " + sum;
    } else if (odd->empty()) {
      *odd = rel + " is not a file make_demo writes";
    }
  }
  if (ec && odd->empty()) *odd = "its folders cannot be read (" + ec.message() + ")";
  return entries;
}

void WriteFileList(const fs::path& root) {
  std::string unused;
  std::string text = std::string(kFileListHeader) + "\n";
  for (const auto& [rel, what] : Survey(root, &unused)) text += what + "\t" + rel + "\n";
  if (!os::WriteFileSafe((root / kFileList).string(), text))
    throw std::runtime_error("cannot write " + (root / kFileList).string());
}

// Why a root make_demo made is no longer as it wrote it, empty when it is.
std::string DifferenceFromWritten(const fs::path& root) {
  const std::optional<std::string> list = os::ReadFile((root / kFileList).string());
  if (!list) return "no list of the files make_demo wrote there (an earlier make_demo made it)";
  std::map<std::string, std::string> written;
  const std::vector<std::string> lines = Split(*list, '\n');
  if (lines.empty() || lines[0] != kFileListHeader) return kFileList + std::string(" cannot be read");
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (lines[i].empty()) continue;
    const std::size_t tab = lines[i].find('\t');
    if (tab == std::string::npos) return kFileList + std::string(" cannot be read");
    written[lines[i].substr(tab + 1)] = lines[i].substr(0, tab);
  }
  std::string odd;
  const std::map<std::string, std::string> there = Survey(root, &odd);
  if (!odd.empty()) return odd;
  for (const auto& [rel, what] : there) {
    const auto it = written.find(rel);
    if (it == written.end()) return rel + " was added";
    if (it->second != what) return rel + " was changed";
  }
  for (const auto& [rel, what] : written)
    if (!there.count(rel)) return rel + " was removed";
  return "";
}

// Sets a root aside whole under "<name>.kept-<date>-<time>" beside it (a number added while
// that name stands); the new name.
fs::path KeepAside(const fs::path& target) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  const std::string base = target.filename().string() + ".kept-" + stamp;
  for (int n = 1; n <= 999; ++n) {
    const fs::path kept = target.parent_path() / (n == 1 ? base : base + "-" + std::to_string(n));
    if (os::RenameNoReplace(target.string(), kept.string())) return kept;
    if (errno != EEXIST)
      throw std::runtime_error("cannot set " + target.string() + " aside as " + kept.string() + ": " +
                               std::strerror(errno) + "; nothing removed");
  }
  throw std::runtime_error("cannot set " + target.string() + " aside: every name " + base +
                           "-N stands; nothing removed");
}

// A root make_demo made and nobody changed is cleared; one that differs is kept whole beside
// the fresh one. A folder that is neither empty nor marked is refused.
void MakeFreshTarget(const fs::path& target) {
  if (fs::exists(target) && !fs::is_directory(target)) throw std::runtime_error(target.string() + " is not a folder");
  if (fs::exists(target)) {
    bool ours = fs::exists(target / kMarker) || fs::is_empty(target);
    if (!ours) throw std::runtime_error(target.string() + " exists and is not a demo root; refusing to clear it");
    if (const std::string refused = tamrel::os::FloorRefusal(fs::absolute(target).string()); !refused.empty())
      throw std::runtime_error("refusing to clear " + target.string() + ": " + refused);
    const std::string difference = fs::is_empty(target) ? "" : DifferenceFromWritten(target);
    if (!difference.empty()) {
      const fs::path kept = KeepAside(target);
      std::cout << "make_demo: " << target.string() << " is not as make_demo wrote it (" << difference
                << "): kept whole as " << kept.string() << "; a fresh demo root is written in "
                << target.string() << std::endl;
    } else {
      for (const auto& e : fs::directory_iterator(target)) fs::remove_all(e.path());
    }
  }
  fs::create_directories(target);
  std::ofstream(target / kMarker) << "generated by make_demo\n";
}

// Text files (help texts) are written in code page 866, as the program's tables are, with
// CR LF line ends. XML schemas are written in the code page their declaration names
// (windows-1251 for the tax service's, UTF-8 otherwise).
void CopyText(const fs::path& from, const fs::path& to, const Config& cfg, int q) {
  std::string utf8;
  for (char ch : Placeholders(ReadTextFile(from.string()), cfg, q)) {
    if (ch == '\n' && (utf8.empty() || utf8.back() != '\r')) utf8 += '\r';
    utf8 += ch;
  }
  const bool xml = EndsWithNoCase(from.string(), ".xsd");
  const std::string declaration = utf8.substr(0, utf8.find("?>"));
  if (xml && declaration.find("windows-1251") == std::string::npos) {
    fs::create_directories(to.parent_path());
    std::ofstream out(to, std::ios::binary);
    out << utf8;
    if (!out) throw std::runtime_error("cannot write " + to.string());
    return;
  }
  std::string bytes;
  text::EncodeFailure failure;
  if (!text::Encode(utf8, xml ? text::CodePage::CP1251 : text::CodePage::CP866, bytes, &failure)) {
    throw std::runtime_error(from.string() + ": character " + std::to_string(failure.charIndex) +
                             " has no code in " + (xml ? "1251" : "866"));
  }
  fs::create_directories(to.parent_path());
  std::ofstream out(to, std::ios::binary);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + to.string());
}

// ---------------------------------------------------------------- catalogue and blanks

struct CatalogEntry {
  int position = 0;  // record number in the catalogue
  int kod = 0;
  std::string stem;  // FAIL without ".DBF", upper case
  int group = 0;
  int columns = 0;   // kolstolb
  int firstColumn = 0;  // nstolb1
};

struct Blank {
  SourceTable table;
  std::map<std::string, int> recordByCode;  // trimmed KODSTR -> record number
  std::set<std::string> duplicateCodes;
  int Record(const std::string& code, const std::string& where) const {
    // "CODE#n": the n-th line printed with a code that several lines share (free rows).
    const std::size_t hash = code.find('#');
    if (hash != std::string::npos && hash > 0) {
      const std::string base = code.substr(0, hash);
      const int nth = std::atoi(code.c_str() + hash + 1);
      int seen = 0;
      for (std::size_t r = 0; r < table.rows.size(); ++r)
        if (Trim(table.Cell(r, "KODSTR")) == base && ++seen == nth) return static_cast<int>(r) + 1;
      throw std::runtime_error(where + ": no line " + code + " in " + table.sourcePath);
    }
    if (duplicateCodes.count(code)) throw std::runtime_error(where + ": line code " + code + " is not unique");
    auto it = recordByCode.find(code);
    if (it == recordByCode.end()) throw std::runtime_error(where + ": no line " + code + " in " + table.sourcePath);
    return it->second;
  }
};

struct Catalog {
  std::vector<CatalogEntry> entries;
  const CatalogEntry& ByStem(const std::string& stem, const std::string& where) const {
    for (const CatalogEntry& e : entries) {
      if (e.stem == Upper(stem)) return e;
    }
    throw std::runtime_error(where + ": no form " + stem + " in the catalogue");
  }
  const CatalogEntry& ByKod(int kod, const std::string& where) const {
    for (const CatalogEntry& e : entries) {
      if (e.kod == kod) return e;
    }
    throw std::runtime_error(where + ": no report code " + std::to_string(kod) + " in the catalogue");
  }
};

Catalog ReadCatalog(const SourceTable& t) {
  Catalog c;
  for (std::size_t r = 0; r < t.rows.size(); ++r) {
    CatalogEntry e;
    e.position = static_cast<int>(r) + 1;
    e.kod = static_cast<int>(t.Number(r, "KOD"));
    std::string fail = Upper(Trim(t.Cell(r, "FAIL")));
    e.stem = fail.size() > 4 ? fail.substr(0, fail.size() - 4) : fail;
    e.group = static_cast<int>(t.Number(r, "GRUPPA"));
    e.columns = static_cast<int>(t.Number(r, "KOLSTOLB"));
    e.firstColumn = static_cast<int>(t.Number(r, "NSTOLB1"));
    c.entries.push_back(e);
  }
  return c;
}

// Replaces every "{code}" in text by what resolve(code) gives.
template <typename F>
std::string ResolveBraces(const std::string& text, F resolve) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t b = text.find('{', i);
    if (b == std::string::npos) {
      out += text.substr(i);
      break;
    }
    std::size_t e = text.find('}', b);
    if (e == std::string::npos) throw std::runtime_error("unclosed { in \"" + text + "\"");
    out += text.substr(i, b - i);
    out += resolve(text.substr(b + 1, e - b - 1));
    i = e + 1;
  }
  return out;
}

Blank LoadBlank(const fs::path& path) {
  Blank b;
  b.table = ReadSourceTable(path.string());
  SourceTable& t = b.table;
  for (std::size_t r = 0; r < t.rows.size(); ++r) {
    std::string code = Trim(t.Cell(r, "KODSTR"));
    if (code.empty()) continue;
    if (b.recordByCode.count(code)) b.duplicateCodes.insert(code);
    b.recordByCode[code] = static_cast<int>(r) + 1;
  }
  if (t.HasField("FORMULA")) {
    for (std::size_t r = 0; r < t.rows.size(); ++r) {
      std::string& f = t.CellRef(r, "FORMULA");
      std::string where = path.string() + " record " + std::to_string(r + 1);
      f = ResolveBraces(f, [&](const std::string& code) { return "A" + std::to_string(b.Record(code, where)); });
    }
  }
  return b;
}

// ---------------------------------------------------------------- period tables

struct PeriodData {
  Catalog catalog;
  std::map<std::string, Blank> blanks;  // by stem, upper case
  const Blank& BlankOf(const std::string& stem, const std::string& where) const {
    auto it = blanks.find(Upper(stem));
    if (it == blanks.end()) throw std::runtime_error(where + ": no blank for " + stem);
    return it->second;
  }
};

bool IsRef(const std::string& v) { return !v.empty() && v[0] == '@'; }

// "@STEM" in a numeric cell: the form's report code, catalogue position or group.
enum class RefKind { Kod, Position, Group };
std::string ResolveFormRef(std::string& cell, const PeriodData& p, RefKind kind, const std::string& where,
                           std::string* stemOut = nullptr) {
  std::string v = Trim(cell);
  if (!IsRef(v)) {
    if (stemOut && !v.empty() && std::stoi(v) != 0 && kind == RefKind::Kod) {
      *stemOut = p.catalog.ByKod(std::stoi(v), where).stem;
    }
    return v;
  }
  const CatalogEntry& e = p.catalog.ByStem(v.substr(1), where);
  if (stemOut) *stemOut = e.stem;
  int n = kind == RefKind::Kod ? e.kod : kind == RefKind::Position ? e.position : e.group;
  cell = std::to_string(n);
  return cell;
}

void ResolveFormulaTable(SourceTable& t, const PeriodData& p) {
  for (std::size_t r = 0; r < t.rows.size(); ++r) {
    std::string where = t.sourcePath + " record " + std::to_string(r + 1);
    std::string stem;
    ResolveFormRef(t.CellRef(r, "KOD_OTH"), p, RefKind::Kod, where, &stem);
    if (t.HasField("KOD_GRUP")) ResolveFormRef(t.CellRef(r, "KOD_GRUP"), p, RefKind::Group, where);
    for (const char* field : {"IDEN", "FOR_V"}) {
      std::string& cell = t.CellRef(r, field);
      if (cell.find('{') == std::string::npos) continue;
      if (stem.empty()) throw std::runtime_error(where + ": {line} needs a report");
      const Blank& b = p.BlankOf(stem, where);
      cell = ResolveBraces(cell, [&](const std::string& code) { return "A" + std::to_string(b.Record(code, where)); });
    }
  }
}

void ResolveLinkTable(SourceTable& t, const PeriodData& p) {
  for (std::size_t r = 0; r < t.rows.size(); ++r) {
    std::string where = t.sourcePath + " record " + std::to_string(r + 1);
    for (const char* side : {"1", "2"}) {
      std::string& form = t.CellRef(r, std::string("NFORM") + side);
      std::string stem;
      if (IsRef(Trim(form))) stem = Trim(form).substr(1);
      ResolveFormRef(form, p, RefKind::Position, where);
      std::string& rec = t.CellRef(r, std::string("NSTR") + side);
      std::string v = Trim(rec);
      if (v.size() > 2 && v.front() == '{' && v.back() == '}') {
        if (stem.empty()) throw std::runtime_error(where + ": {line} needs @STEM in NFORM" + side);
        rec = std::to_string(p.BlankOf(stem, where).Record(v.substr(1, v.size() - 2), where));
      }
    }
  }
}

void ResolveNormTable(SourceTable& t, const PeriodData& p) {
  for (std::size_t r = 0; r < t.rows.size(); ++r) {
    std::string where = t.sourcePath + " record " + std::to_string(r + 1);
    ResolveFormRef(t.CellRef(r, "KOD_OTH"), p, RefKind::Kod, where);
    ResolveFormRef(t.CellRef(r, "KOD_GRUP"), p, RefKind::Group, where);
  }
}

// Auto-fill maps name lines by KODN; "{code}" stands for the KODN of the line printed so.
void ResolveAutoFillTable(SourceTable& t, const PeriodData& p) {
  for (std::size_t r = 0; r < t.rows.size(); ++r) {
    std::string where = t.sourcePath + " record " + std::to_string(r + 1);
    for (const char* side : {"1", "2"}) {
      std::string& form = t.CellRef(r, std::string("NFORM") + side);
      std::string stem;
      ResolveFormRef(form, p, RefKind::Kod, where, &stem);
      std::string& line = t.CellRef(r, std::string("KODN") + side);
      std::string v = Trim(line);
      if (v.size() > 2 && v.front() == '{' && v.back() == '}') {
        const Blank& b = p.BlankOf(stem, where);
        int rec = b.Record(v.substr(1, v.size() - 2), where);
        line = Trim(b.table.Cell(rec - 1, "KODN"));
      }
    }
  }
}

// ---------------------------------------------------------------- filled reports

struct Institution {
  int kod = 0;
  double scale = 1;
  int baseKod = 0;  // the demo institution a scaled copy repeats (0: itself)
};

struct Mistake {
  int kod = 0;
  std::string stem, code, field;
  double delta = 0;
};

bool IsAmountField(const std::string& name) {
  return name.size() >= 2 && name[0] == 'N' && std::all_of(name.begin() + 1, name.end(), [](char c) {
           return c >= '0' && c <= '9';
         });
}

// Catalogue columns that are code or text columns rather than amount fields.
int TextColumns(int group) {
  switch (group) {
    case 39:
    case 69:
      return 3;
    case 712:
      return 7;
    case 714:
      return 5;
    case 766:
      return 1;
    default:
      return 0;
  }
}

// Fills a copy of the blank from a values source (see docs/demo-data.md).
SourceTable FillReport(const Blank& blank, const fs::path& valuesPath, double scale) {
  SourceTable form = blank.table;
  form.sourcePath = valuesPath.string();
  // Every amount column of a filled report holds a figure, zero included.
  for (std::size_t r = 0; r < form.rows.size(); ++r) {
    for (const table::FieldDef& f : form.structure) {
      if (IsAmountField(f.name) && Trim(form.Cell(r, f.name)).empty()) form.SetNumber(r, f.name, 0);
    }
  }
  std::string text = ReadTextFile(valuesPath.string());
  std::vector<std::string> fields;
  std::set<std::string> codeFields;  // "!noscale N1,N2": numeric codes in amount columns
  bool append = false;
  int lineNo = 0;
  for (std::string line : Split(text, '\n')) {
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string where = valuesPath.string() + ":" + std::to_string(lineNo);
    if (Trim(line).empty() || line[0] == '#') continue;
    if (Trim(line) == "!noscale") {  // codes and marks, not amounts
      scale = 1;
      continue;
    }
    if (line.rfind("!noscale ", 0) == 0) {
      for (const std::string& f : Split(line.substr(9), ',')) codeFields.insert(Upper(Trim(f)));
      continue;
    }
    if (line.rfind("=fields ", 0) == 0 || line.rfind("+fields ", 0) == 0) {
      append = line[0] == '+';
      fields.clear();
      for (const std::string& f : Split(line.substr(8), ',')) fields.push_back(Upper(Trim(f)));
      for (std::size_t i = append ? 0 : 1; i < fields.size(); ++i) {
        if (!form.HasField(fields[i])) throw std::runtime_error(where + ": the form has no field " + fields[i]);
      }
      if (!append && fields[0] != "KODSTR" && fields[0] != "KODN" && fields[0] != "RECNO")
        throw std::runtime_error(where + ": =fields must start with KODSTR, KODN or RECNO");
      continue;
    }
    if (fields.empty()) throw std::runtime_error(where + ": values before a fields line");
    std::vector<std::string> cells = Split(line, '|');
    if (cells.size() != fields.size()) throw std::runtime_error(where + ": expected " + std::to_string(fields.size()) + " values");
    std::size_t row;
    std::size_t first = 0;
    if (append) {
      form.rows.emplace_back(form.structure.size());
      row = form.rows.size() - 1;
      for (const table::FieldDef& f : form.structure) {
        if (IsAmountField(f.name)) form.SetNumber(row, f.name, 0);
      }
    } else if (fields[0] == "RECNO") {  // the blank's free lines, by record number
      row = static_cast<std::size_t>(std::stoul(Trim(cells[0]))) - 1;
      if (row >= blank.table.rows.size()) throw std::runtime_error(where + ": the blank has no record " + Trim(cells[0]));
      first = 1;
    } else if (fields[0] == "KODN") {  // lines that share their printed code, by their KODN
      row = form.rows.size();
      for (std::size_t r = 0; r < blank.table.rows.size() && row == form.rows.size(); ++r)
        if (blank.table.Number(r, "KODN") == std::stod(Trim(cells[0]))) row = r;
      if (row == form.rows.size()) throw std::runtime_error(where + ": no line of KODN " + Trim(cells[0]));
      first = 1;
    } else {
      row = static_cast<std::size_t>(blank.Record(Trim(cells[0]), where) - 1);
      first = 1;
    }
    for (std::size_t i = first; i < fields.size(); ++i) {
      const table::FieldDef& f = form.structure[form.FieldIndex(fields[i])];
      std::string v = f.type == 'C' ? cells[i] : Trim(cells[i]);
      if (f.type == 'N' && !v.empty()) {
        double n = std::stod(v);
        form.SetNumber(row, f.name, IsAmountField(f.name) && !codeFields.count(f.name) ? n * scale : n);
      } else {
        form.CellRef(row, f.name) = v;
      }
    }
  }
  return form;
}

// The 0503769 detail rows take their account code in the 32-character layout that the
// in-row rule keeps in step with the code columns, through the rule's own code: moving
// the cursor over a demo form then changes nothing.
void AccountCodes(SourceTable& form) {
  for (std::size_t r = 0; r < form.rows.size(); ++r) {
    if (!forms::IsDetail769(form.Number(r, "KODPOKAZ"))) continue;
    calc::AccountLine line;
    line.name = calc::LayOutAccountCode(Trim(form.Cell(r, "NAME")));
    line.kodpokaz = form.Number(r, "KODPOKAZ");
    line.k1 = form.Number(r, "K1");
    line.hasTTN1 = true;
    line.ttn1 = form.Number(r, "TTN1");
    line.ttn2 = form.Cell(r, "TTN2");
    line.ttn3 = form.Number(r, "TTN3");
    line.ttn5 = form.Number(r, "TTN5");
    const calc::ComposedName composed = calc::ComposeAccountName(line);
    if (!composed.applies)
      throw std::runtime_error(form.sourcePath + ": record " + std::to_string(r + 1) + ": no full account code in NAME");
    form.CellRef(r, "NAME") = composed.name;
  }
}

// The detail rows of form 714 (codes 80 to 1199) take their code columns from the account
// code in NAME, as the consolidated form's parse gives them: the in-row rule, which composes
// NAME from the columns, then finds nothing to change.
void DetailCodes714(SourceTable& form) {
  auto piece = [](const std::string& t, std::size_t p, std::size_t w) {
    double v = 0;
    const std::string s = p - 1 < t.size() ? Trim(t.substr(p - 1, w)) : std::string();
    for (char ch : s) {
      if (ch < '0' || ch > '9') break;
      v = v * 10 + (ch - '0');
    }
    return v;
  };
  for (std::size_t r = 0; r < form.rows.size(); ++r) {
    const double kodn = form.Number(r, "KODN");
    if (kodn < 80 || kodn >= 1200) continue;
    const std::string t = Trim(form.Cell(r, "NAME"));
    form.SetNumber(r, "TTN1", piece(t, 1, 4));
    form.SetNumber(r, "TTN2", 0);
    form.SetNumber(r, "TTN3", piece(t, 15, 3));
    form.SetNumber(r, "TTN4", piece(t, 19, 6));
    form.SetNumber(r, "TTN5", piece(t, 25, 3));
  }
}

std::vector<Institution> ReadInstitutions(const fs::path& path) {
  std::vector<Institution> out;
  SourceTable t = ReadSourceTable(path.string());
  for (std::size_t r = 0; r < t.rows.size(); ++r) {
    out.push_back({static_cast<int>(t.Number(r, "KOD")), t.Number(r, "SCALE"), 0});
  }
  return out;
}

std::vector<Mistake> ReadMistakes(const fs::path& path) {
  std::vector<Mistake> out;
  if (!fs::exists(path)) return out;
  SourceTable t = ReadSourceTable(path.string());
  for (std::size_t r = 0; r < t.rows.size(); ++r) {
    out.push_back({static_cast<int>(t.Number(r, "KOD")), Upper(Trim(t.Cell(r, "STEM"))), Trim(t.Cell(r, "KODSTR")),
                   Upper(Trim(t.Cell(r, "FIELD"))), t.Number(r, "DELTA")});
  }
  return out;
}

// A line an institution writes with other codes than the reference report's: the code
// texts or row codes of one line differ between institutions (see docs/demo-data.md).
struct CodeText {
  int kod = 0;
  std::string stem, code, field, value;
};

std::vector<CodeText> ReadCodeTexts(const fs::path& path) {
  std::vector<CodeText> out;
  if (!fs::exists(path)) return out;
  SourceTable t = ReadSourceTable(path.string());
  for (std::size_t r = 0; r < t.rows.size(); ++r) {
    out.push_back({static_cast<int>(t.Number(r, "KOD")), Upper(Trim(t.Cell(r, "STEM"))), Trim(t.Cell(r, "KODSTR")),
                   Upper(Trim(t.Cell(r, "FIELD"))), Trim(t.Cell(r, "VALUE"))});
  }
  return out;
}

// The row of a filled form that carries a line code: a detail line the report appended is
// found by its code in the form, a blank's line by the blank.
std::size_t RowOfCode(const Blank& blank, const SourceTable& form, const std::string& code, const std::string& where) {
  if (!blank.recordByCode.count(code) && code.find('#') == std::string::npos) {
    for (std::size_t r = 0; r < form.rows.size(); ++r)
      if (Trim(form.Cell(r, "KODSTR")) == code) return r;
  }
  return static_cast<std::size_t>(blank.Record(code, where) - 1);
}

// Gives the line its institution's value of one field. A 0503769 code text (the 29 digits
// of NAME) also sets the code columns and KODPOKAZ, as a line typed so would carry them; a
// 714 line takes its columns later from NAME.
void ApplyCodeText(SourceTable& form, std::size_t row, const CodeText& c, int group, const std::string& where) {
  if (!form.HasField(c.field)) throw std::runtime_error(where + ": the form has no field " + c.field);
  const table::FieldDef& f = form.structure[form.FieldIndex(c.field)];
  if (f.type == 'N') {
    form.SetNumber(row, c.field, c.value.empty() ? 0.0 : std::stod(c.value));
    return;
  }
  form.CellRef(row, c.field) = c.value;
  if ((group == 39 || group == 69) && c.field == "NAME") {
    const std::string& name = c.value;
    if (name.size() != 29 || name.find_first_not_of("0123456789") != std::string::npos)
      throw std::runtime_error(where + ": a 0503769 code text is 29 digits");
    form.SetNumber(row, "TTN1", std::stod(name.substr(3, 4)));
    form.SetNumber(row, "TTN3", std::stod(name.substr(17, 3)));
    form.SetNumber(row, "TTN5", std::stod(name.substr(26, 3)));
    form.SetNumber(row, "KODPOKAZ", std::stod(name.substr(17, 12)));
  }
}

// ---------------------------------------------------------------- PUTI.DBF

// Folder paths of the system end with a separator.
std::string RootText(const fs::path& root) {
  std::string text = root.generic_string();
  if (text.empty() || text.back() != '/') text += '/';
  return text;
}

// The root as PUTI.DBF in `folder` names it: relative to that folder, so that a build or a
// root moved or copied elsewhere still finds its data.
std::string RootTextFrom(const fs::path& root, const fs::path& folder) {
  fs::path rel = fs::absolute(root).lexically_normal().lexically_relative(fs::absolute(folder).lexically_normal());
  if (rel.empty()) return RootText(root);
  std::string text = rel.generic_string();
  if (text == ".") return "./";
  return RootText(text);
}

void WritePuti(const fs::path& sources, const fs::path& root, const fs::path& folder) {
  SourceTable t = ReadSourceTable((sources / "PUTI.DBF.txt").string());
  for (auto& row : t.rows) {
    for (std::string& cell : row) cell = ReplaceAll(cell, "{root}", RootTextFrom(root, folder));
  }
  fs::create_directories(folder);
  WriteTable(t, (folder / "PUTI.DBF").string());
}

// A scaled root (--institutions N): the demo's institutions repeated with their own codes
// and names; each copy's figures carry a factor of its own (two decimals, so amounts stay
// exact to the kopeck).
std::vector<Institution> ScaledInstitutions(const std::vector<Institution>& base, int count) {
  std::vector<Institution> out;
  for (int i = 1; i <= count; ++i) {
    const Institution& b = base[static_cast<std::size_t>(i - 1) % base.size()];
    const int round = (i - 1) / static_cast<int>(base.size());
    out.push_back({i, b.scale + 0.01 * (round % 90), b.kod});
  }
  return out;
}

void ScaleInstitutionTable(SourceTable& t, int count) {
  if (count <= 0 || t.rows.empty()) return;
  const std::vector<std::vector<std::string>> base = t.rows;
  t.rows.clear();
  for (int i = 1; i <= count; ++i) {
    std::vector<std::string> row = base[static_cast<std::size_t>(i - 1) % base.size()];
    const std::size_t k = static_cast<std::size_t>(t.FieldIndex("KOD"));
    const std::size_t n = static_cast<std::size_t>(t.FieldIndex("NAME"));
    row.resize(t.structure.size());
    row[k] = std::to_string(i);
    if (i > static_cast<int>(base.size())) row[n] = row[n] + " (" + std::to_string(i) + ")";
    t.rows.push_back(std::move(row));
  }
}

// Earlier-period files of a filled report, so that the opening-balance carry finds its source
// on the demo. Last year's fourth quarter of 0503768, 0503769, 0503773 and 0503779: a year without
// turnover whose opening and closing columns both hold this year's opening figures. This
// year's first and second quarters of the balance sheet and of 0503737: the balance sheet's
// closing columns k quarters of the way from its opening ones (k/4 of the change), every
// 0503737 amount times k/4. The figures stay exact to the kopeck (multiples of ten rubles).
// The balance sheet's columns per date: four (0503730) or, for a government-owned
// institution's 0503130, three.
int BalanceHalf(const SourceTable& form) { return form.HasField("N8") ? 4 : 3; }

void WriteEarlierPeriods(const SourceTable& form, const std::string& stem, int group, const fs::path& folder,
                         const Config& cfg) {
  auto n = [](int k) { return "N" + std::to_string(k); };
  auto name = [&](int year, int q) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, "%02d%d.DBF", year % 100, q);
    return (folder / (stem + suffix)).string();
  };
  // opening columns -> closing columns; every other amount column becomes 0.
  auto lastYear = [&](const std::vector<std::pair<int, int>>& pairs, int columns) {
    SourceTable last = form;
    for (std::size_t r = 0; r < last.rows.size(); ++r) {
      for (int k = 1; k <= columns; ++k) last.SetNumber(r, n(k), 0);
      for (const auto& [open, close] : pairs) {
        last.SetNumber(r, n(open), form.Number(r, n(open)));
        last.SetNumber(r, n(close), form.Number(r, n(open)));
      }
    }
    WriteTable(last, name(cfg.year - 1, 4));
  };
  if (group == 69 || group == 39) lastYear({{1, 8}, {2, 9}, {3, 10}}, 13);
  else if (group == 79) lastYear({{1, 3}, {2, 4}}, 4);
  else if (group == 768) lastYear({{1, 8}}, 8);
  else if (group == 773) lastYear({{1, 6}}, 6);
  for (int q = 1; q <= 2 && (stem == "F1" || group == 737); ++q) {
    SourceTable early = form;
    for (std::size_t r = 0; r < early.rows.size(); ++r) {
      if (stem == "F1") {
        const int half = BalanceHalf(form);
        for (int k = 1; k <= half; ++k) {
          const double open = form.Number(r, n(k));
          early.SetNumber(r, n(k + half), open + (form.Number(r, n(k + half)) - open) * q / 4);
        }
      } else {
        for (int k = 1; k <= 7; ++k) early.SetNumber(r, n(k), form.Number(r, n(k)) * q / 4);
      }
    }
    WriteTable(early, name(cfg.year, q));
  }
}

// The forms of one institution that the year end adds to the filled ones (docs/demo-data.md):
// 0503737 in its short edition (F747) for the nine months and the year, as the auto-fill of
// its group makes it from 0503737 (4); the off-balance certificate by kind of support (F30) for
// the year and last year's year end; last year's year-end 0503723 for the carry of its column 4.
void WriteYearEndOnlyForms(const PeriodData& period, const std::map<std::string, SourceTable>& nineMonths,
                           const std::map<std::string, SourceTable>& year, const fs::path& folder, const Config& cfg) {
  auto file = [&](const std::string& stem, int y, int q) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, "%02d%d.DBF", y % 100, q);
    return (folder / (stem + suffix)).string();
  };
  auto context = [&](const std::string& stem, int q) {
    const CatalogEntry& e = period.catalog.ByStem(stem, "year end");
    FormContext ctx;
    ctx.group = e.group;
    ctx.columns = e.columns - TextColumns(e.group);
    ctx.year = cfg.year;
    ctx.period = q;
    ctx.institutionType = cfg.institutionType;
    return ctx;
  };
  const auto nine737 = nineMonths.find("F737"), year737 = year.find("F737");
  if (nine737 != nineMonths.end() && year737 != year.end()) {
    const SourceTable& blank = period.BlankOf("F747", "year end").table;
    WriteTable(F747From(blank, nine737->second, context("F747", 3)), file("F747", cfg.year, 3));
    WriteTable(F747From(blank, year737->second, context("F747", 4)), file("F747", cfg.year, 4));
  }
  const auto year300 = year.find("F300");
  if (year300 != year.end()) {
    const SourceTable& blank = period.BlankOf("F30", "year end").table;
    WriteTable(F30From(blank, year300->second, false), file("F30", cfg.year, 4));
    WriteTable(F30From(blank, year300->second, true), file("F30", cfg.year - 1, 4));
  }
  const auto year723 = year.find("F723");
  if (year723 != year.end()) {
    SourceTable last = year723->second;
    for (std::size_t r = 0; r < last.rows.size(); ++r) {
      last.SetNumber(r, "N1", std::round(year723->second.Number(r, "N1") * 0.9));
      last.SetNumber(r, "N2", 0);
    }
    // Its totals the sums of its rounded lines, as the program shows it: the carry takes totals
    // and lines alike, and a later recalculation would change the carried totals otherwise.
    std::string why;
    if (!Recalculate(last, context("F723", 4), &why)) throw std::runtime_error("last year's F723: " + why);
    WriteTable(last, file("F723", cfg.year - 1, 4));
  }
}

// Last year's fourth-quarter consolidated balance sheet of every kind, in the kind's folders of
// the filled period and of the year: the sum by record of the members' last-year balance sheets
// (zeros for a kind without members), as the consolidation makes it, so that the reconciliation
// of a consolidated report finds last year's closing figures.
void WriteConsolidatedLastYearBalances(const fs::path& sources, const fs::path& target, const Config& cfg,
                                       int scaledCount, bool yearEndSet,
                                       const std::map<int, SourceTable>& lastYearBalances) {
  const fs::path kindsSource = sources / "root" / "WED" / "SVOD{yy}.dbf.txt";
  const fs::path schoolSource = sources / "root" / "SCHOOL{yy}.dbf.txt";
  if (lastYearBalances.empty() || !fs::exists(kindsSource) || !fs::exists(schoolSource)) return;
  const SourceTable kinds = ReadSourceTable(kindsSource.string());
  SourceTable schools = ReadSourceTable(schoolSource.string());
  if (scaledCount > 0) ScaleInstitutionTable(schools, scaledCount);
  char name[24];
  std::snprintf(name, sizeof name, "F1%02d4.DBF", (cfg.year - 1) % 100);
  auto amount = [](const table::FieldDef& f) {
    return f.type == 'N' && f.name.size() > 1 && f.name[0] == 'N' &&
           std::isdigit(static_cast<unsigned char>(f.name[1]));
  };
  SourceTable zero = lastYearBalances.begin()->second;
  for (std::size_t r = 0; r < zero.rows.size(); ++r)
    for (const table::FieldDef& f : zero.structure)
      if (amount(f)) zero.SetNumber(r, f.name, 0);
  for (std::size_t k = 0; k < kinds.rows.size(); ++k) {
    const int kind = static_cast<int>(k) + 1;  // the kind's number is its record number; kind 1 takes all
    const long city = std::lround(kinds.Number(k, "KOD"));
    SourceTable sum = zero;
    for (std::size_t i = 0; i < schools.rows.size(); ++i) {
      if (kind != 1 && std::lround(schools.Number(i, "KODCITY")) != city) continue;
      const auto member = lastYearBalances.find(static_cast<int>(std::lround(schools.Number(i, "KOD"))));
      if (member == lastYearBalances.end()) continue;
      for (std::size_t r = 0; r < sum.rows.size() && r < member->second.rows.size(); ++r)
        for (const table::FieldDef& f : sum.structure)
          if (amount(f))
            sum.SetNumber(r, f.name,
                          std::round((sum.Number(r, f.name) + member->second.Number(r, f.name)) * 100) / 100);
    }
    std::vector<int> periods{cfg.filledPeriod};
    if (yearEndSet && cfg.filledPeriod != 4) periods.push_back(4);
    for (const int q : periods) {
      const fs::path folder = target / "DBF" / ("S" + std::to_string(q) + std::to_string(kind));
      fs::create_directories(folder);
      WriteTable(sum, (folder / name).string());
    }
  }
}

// MEDIA/: a removable medium as institution 1 would hand it over: its filled forms and its
// organisation card REINN.DBF; MEDIA/OTHER/ holds the card of an institution of another INN.
void WriteMedia(const fs::path& sources, const fs::path& target, const Config& cfg) {
  const fs::path regimSource = sources / "root" / "REGIM.DBF.txt";
  const fs::path schoolSource = sources / "root" / "SCHOOL{yy}.dbf.txt";
  if (!fs::exists(regimSource) || !fs::exists(schoolSource)) return;
  const SourceTable schools = ReadSourceTable(schoolSource.string());
  if (schools.rows.empty()) return;
  const fs::path media = target / "MEDIA";
  fs::create_directories(media / "OTHER");
  const fs::path folder = target / "DBF" / "D1";
  const std::string suffix = Upper(cfg.yy() + std::to_string(cfg.filledPeriod) + ".DBF");
  if (fs::exists(folder))
    for (const auto& entry : fs::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      if (name.size() > suffix.size() && Upper(name).compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        fs::copy_file(entry.path(), media / name, fs::copy_options::overwrite_existing);
    }
  auto card = [&](const std::string& bank, const std::string& inn, const std::string& head,
                  const std::string& accountant, const fs::path& out) {
    SourceTable t = ReadSourceTable(regimSource.string());
    if (t.rows.empty()) return;
    t.rows[0].resize(t.structure.size());
    t.CellRef(0, "BANK") = bank;
    t.CellRef(0, "INNO") = inn;
    t.CellRef(0, "RYKORG") = head;
    t.CellRef(0, "GLABUX") = accountant;
    t.CellRef(0, "RYKFIN") = head;
    WriteTable(t, out.string());
  };
  card(schools.Cell(0, "NAME"), schools.Cell(0, "INN_O"), schools.Cell(0, "RYKORG"), schools.Cell(0, "GLABUX"),
       media / "REINN.DBF");
  card("МБОУ СОШ № 9 п. Лесной", "9902054321", "Андреев П.К.", "Васильева Н.Н.", media / "OTHER" / "REINN.DBF");
}

void WriteRoot(const Config& cfg, const fs::path& sources, const fs::path& target, const fs::path* programFolder,
               int scaledCount) {

  // The fixed tables of the root.
  fs::path rootSources = sources / "root";
  for (const fs::path& rel : FilesUnder(rootSources)) {
    fs::path out = target / Placeholders(rel.string(), cfg, 0);
    fs::create_directories(out.parent_path());
    if (IsTableSource(rel.filename().string())) {
      // Settings that hold folders of the root name them as {root}: stored relative to the
      // root, which the program reads them against.
      SourceTable t = ReadSourceTable((rootSources / rel).string());
      for (auto& row : t.rows) {
        for (std::size_t i = 0; i < row.size(); ++i) {
          if (row[i].find("{root}") == std::string::npos) continue;
          row[i] = ReplaceAll(row[i], "{root}", "");
          // A root too deep for the setting's field leaves the setting to the user.
          if (text::CharLength(row[i]) > static_cast<std::size_t>(t.structure[i].length)) {
            std::cerr << "make_demo: " << rel.string() << ": " << row[i] << " is longer than "
                      << t.structure[i].name << "; left empty\n";
            row[i].clear();
          }
        }
      }
      if (scaledCount > 0 && Upper(rel.filename().string()).rfind("SCHOOL{YY}", 0) == 0) {
        ScaleInstitutionTable(t, scaledCount);
      }
      WriteTable(t, TableName(out.string()));
    } else {
      CopyText(rootSources / rel, out, cfg, 0);
    }
  }

  // Blanks: the same blanks for every period of the year.
  // A blank whose source is "!copy STEM" is the same table as that blank (the forms of
  // one family differ only in the kind of financial support).
  PeriodData period;
  std::map<std::string, std::string> copies;
  for (const fs::path& rel : FilesUnder(sources / "blanks")) {
    if (!IsTableSource(rel.filename().string())) continue;
    std::string name = TableName(rel.filename().string());
    std::string stem = Upper(name.substr(0, name.size() - 4));
    std::string text = ReadTextFile((sources / "blanks" / rel).string());
    std::size_t copy = text.find("!copy ");
    if (copy != std::string::npos) {
      copies[stem] = Upper(Trim(text.substr(copy + 6, text.find('\n', copy) - copy - 6)));
      continue;
    }
    period.blanks[stem] = LoadBlank(sources / "blanks" / rel);
  }
  for (const auto& [stem, original] : copies) {
    if (!period.blanks.count(original)) throw std::runtime_error("blank " + stem + ": no blank " + original + " to copy");
    period.blanks[stem] = period.blanks[original];
  }

  fs::create_directories(target / "WED" / "XLSS");
  WriteSvod1StrTemplate((target / "WED" / "XLSS" / "svod1str.xlsx").string());
  WriteLogArhTemplate((target / "WED" / "XLSS" / "LOG_ARH.xlsx").string());

  for (int q = 1; q <= 4; ++q) {
    fs::path blanksOut = target / "WED" / (std::to_string(cfg.year) + std::to_string(q));
    fs::create_directories(blanksOut);
    for (const auto& [stem, blank] : period.blanks) WriteTable(blank.table, (blanksOut / (stem + ".DBF")).string());

    // Spreadsheet templates of the period, listing the rows of their blanks.
    fs::path templatesOut = target / "WED" / ("XLS" + std::to_string(cfg.year) + std::to_string(q));
    fs::create_directories(templatesOut);
    for (const fs::path& rel : FilesUnder(sources / "templates")) {
      std::string description = (sources / "templates" / rel).string();
      const Blank& blank = period.BlankOf(TemplateBlank(description), description);
      WriteTemplate(description, blank.table, (templatesOut / TemplateFile(description)).string());
    }

    // The catalogue first: the other period tables name forms through it.
    fs::path periodSources = sources / "period";
    std::vector<fs::path> files = FilesUnder(periodSources);
    bool haveCatalog = false;
    for (const fs::path& rel : files) {
      if (Upper(rel.filename().string()).rfind("OTHE", 0) == 0 && IsTableSource(rel.filename().string())) {
        period.catalog = ReadCatalog(ReadSourceTable((periodSources / rel).string()));
        haveCatalog = true;
      }
    }
    if (!haveCatalog) throw std::runtime_error("period/: no catalogue OTHE{yy}{q}.DBF.txt");
    for (const CatalogEntry& e : period.catalog.entries) {
      if (e.stem != "F0" && !period.blanks.count(e.stem)) {
        throw std::runtime_error("catalogue: no blank for " + e.stem);
      }
    }
    for (const fs::path& rel : files) {
      fs::path out = target / Placeholders(rel.string(), cfg, q);
      fs::create_directories(out.parent_path());
      std::string name = Upper(rel.filename().string());
      if (!IsTableSource(name)) {
        CopyText(periodSources / rel, out, cfg, q);
        continue;
      }
      SourceTable t = ReadSourceTable((periodSources / rel).string());
      if (name.rfind("FORM", 0) == 0) ResolveFormulaTable(t, period);
      else if (name.rfind("PROV", 0) == 0) ResolveLinkTable(t, period);
      else if (name.rfind("NORM", 0) == 0) ResolveNormTable(t, period);
      else if (name.rfind("AVT_", 0) == 0) ResolveAutoFillTable(t, period);
      WriteTable(t, TableName(out.string()));
    }
  }

  // Filled reports of one period for every institution.
  fs::path reports = sources / "reports";
  std::vector<Institution> institutions = ReadInstitutions(reports / "institutions.DBF.txt");
  if (scaledCount > 0) institutions = ScaledInstitutions(institutions, scaledCount);
  std::vector<Mistake> mistakes = ReadMistakes(reports / "mistakes.DBF.txt");
  std::vector<CodeText> codeTexts = ReadCodeTexts(reports / "codetexts.DBF.txt");
  std::string suffix = cfg.yy() + std::to_string(cfg.filledPeriod) + ".DBF";
  std::map<std::string, SourceTable> importSources;  // the spreadsheet import's demo files
  std::map<std::string, SourceTable> treasurySources;  // the treasury import's demo files
  // The year's set (period 4) on the demo itself, not on the scaled roots of the benchmarks.
  const bool yearEndSet = cfg.yearEnd && cfg.filledPeriod == 3 && scaledCount == 0;
  // Corrections of the year's figures that the rule of YearEndFigures cannot give (per
  // reference figures, times each institution's factor).
  const std::vector<Mistake> yearEndDeltas = ReadMistakes(reports / "yearend.DBF.txt");
  std::map<int, SourceTable> lastYearBalances;  // by institution, for the consolidated one
  for (const Institution& inst : institutions) {
    std::map<std::string, SourceTable> nineMonths, yearForms;  // by stem, for the year-end only forms
    fs::path folder = target / "DBF" / ("D" + std::to_string(inst.kod));
    fs::create_directories(folder);
    std::ofstream(folder / "est.txt") << ("DBF/D" + std::to_string(inst.kod));
    // reports/<STEM>.txt for every institution; reports/D<code>/<STEM>.txt are one institution's own.
    const fs::path own = "D" + std::to_string(inst.baseKod ? inst.baseKod : inst.kod);
    for (const fs::path& rel : FilesUnder(reports)) {
      std::string file = rel.filename().string();
      if (IsTableSource(file) || !EndsWithNoCase(file, ".txt")) continue;
      if (rel.has_parent_path() ? rel.parent_path() != own : fs::exists(reports / own / rel)) continue;
      std::string stem = Upper(file.substr(0, file.size() - 4));
      const CatalogEntry& entry = period.catalog.ByStem(stem, rel.string());
      const Blank& blank = period.BlankOf(stem, rel.string());
      SourceTable form = FillReport(blank, reports / rel, inst.scale);
      SourceTable yearEnd = form;  // the year's report, without the nine months' deliberate mistake
      for (const Mistake& m : mistakes) {
        if (m.kod != inst.kod || inst.baseKod != 0 || m.stem != stem) continue;
        // A detail line appended by the report (0503769) is found by its code in the form.
        std::size_t row = form.rows.size();
        if (!blank.recordByCode.count(m.code)) {
          for (std::size_t r = 0; r < form.rows.size(); ++r)
            if (Trim(form.Cell(r, "KODSTR")) == m.code) row = r;
        }
        if (row == form.rows.size()) row = static_cast<std::size_t>(blank.Record(m.code, "mistakes") - 1);
        form.SetNumber(row, m.field, form.Number(row, m.field) + m.delta);
      }
      const int asKod = inst.baseKod ? inst.baseKod : inst.kod;  // a scaled copy writes as its original
      for (SourceTable* f : {&form, &yearEnd}) {
        for (const CodeText& c : codeTexts) {
          if (c.kod != asKod || c.stem != stem) continue;
          const std::string where = "codetexts: " + std::to_string(c.kod) + " " + c.stem + " " + c.code;
          ApplyCodeText(*f, RowOfCode(blank, *f, c.code, where), c, entry.group, where);
        }
        if (entry.group == 39 || entry.group == 69) AccountCodes(*f);
        if (entry.group == 714 || stem == "F110") DetailCodes714(*f);  // 0503710 section 1 as exported
      }
      FormContext ctx;
      ctx.group = entry.group;
      ctx.columns = entry.columns - TextColumns(entry.group);
      ctx.year = cfg.year;
      ctx.period = cfg.filledPeriod;
      ctx.institutionType = cfg.institutionType;
      std::string why;
      if (!Recalculate(form, ctx, &why)) throw std::runtime_error("institution " + std::to_string(inst.kod) + ": " + why);
      WriteTable(form, (folder / (stem + suffix)).string());
      WriteEarlierPeriods(form, stem, entry.group, folder, cfg);
      if (yearEndSet) {
        nineMonths[stem] = form;
        ctx.period = 4;
        SourceTable year = YearEndFigures(yearEnd, ctx);
        for (const Mistake& d : yearEndDeltas) {
          if (d.stem != stem) continue;
          const std::size_t row = static_cast<std::size_t>(blank.Record(d.code, "yearend") - 1);
          year.SetNumber(row, d.field, year.Number(row, d.field) + d.delta * inst.scale);
        }
        try {
          FinishYearEnd(year, ctx);
        } catch (const std::exception& e) {
          throw std::runtime_error("institution " + std::to_string(inst.kod) + ": " + e.what());
        }
        WriteTable(year, (folder / (stem + cfg.yy() + "4.DBF")).string());
        yearForms[stem] = std::move(year);
      }
      // The import's workbooks are those of an autonomous or budget institution's forms: the
      // same institution as the treasury files', so that after both imports its report agrees
      // with its earlier period and can be sent.
      if (inst.kod == 2 && inst.baseKod == 0 && cfg.institutionType == 1 && (stem == "F1" || stem == "F2" || stem.rfind("F68", 0) == 0))
        importSources[stem] = form;
      if (inst.kod == 2 && inst.baseKod == 0 && cfg.institutionType == 1) treasurySources[stem] = form;
      if (stem == "F1") {
        // Last year's fourth-quarter balance sheet: its closing columns are this year's opening
        // ones, so the reconciliation of opening balances holds; the kindergarten 17 (5) closed
        // its fixed assets (line 010, state task) 500 rubles higher than it opened this year.
        SourceTable last = form;
        const int half = BalanceHalf(form);
        for (std::size_t r = 0; r < last.rows.size(); ++r)
          for (int k = 1; k <= half; ++k) {
            last.SetNumber(r, "N" + std::to_string(k + half), form.Number(r, "N" + std::to_string(k)));
            last.SetNumber(r, "N" + std::to_string(k), 0);
          }
        // The consolidated one sums the members' balances as last year's consolidation took
        // them: the kindergarten's deviation is its own report's, not the consolidated one's.
        lastYearBalances[inst.kod] = last;
        if (inst.kod == 5 && inst.baseKod == 0 && cfg.institutionType == 1) {
          std::size_t row = static_cast<std::size_t>(blank.Record("010", "last year's balance") - 1);
          last.SetNumber(row, "N6", last.Number(row, "N6") + 500);
        }
        char prev[24];
        std::snprintf(prev, sizeof prev, "%02d4.DBF", (cfg.year - 1) % 100);
        WriteTable(last, (folder / ("F1" + std::string(prev))).string());
      }
      if (stem == "F723") {
        // Last year's same period of 0503723: this year's figures less a tenth, carried into
        // the column of the same period last year.
        SourceTable last = form;
        for (std::size_t r = 0; r < last.rows.size(); ++r) {
          last.SetNumber(r, "N1", std::round(form.Number(r, "N1") * 0.9));
          last.SetNumber(r, "N2", 0);
        }
        FormContext lastCtx = ctx;
        lastCtx.period = cfg.filledPeriod;
        if (!Recalculate(last, lastCtx, &why)) throw std::runtime_error("last year's F723: " + why);
        char prev[24];
        std::snprintf(prev, sizeof prev, "%02d%d.DBF", (cfg.year - 1) % 100, cfg.filledPeriod);
        WriteTable(last, (folder / ("F723" + std::string(prev))).string());
      }
    }
    if (yearEndSet) WriteYearEndOnlyForms(period, nineMonths, yearForms, folder, cfg);
  }

  WriteConsolidatedLastYearBalances(sources, target, cfg, scaledCount, yearEndSet, lastYearBalances);
  WriteMedia(sources, target, cfg);
  // Workbooks to import (institution 2's figures, as the treasury files) and the pictures of the cells.
  WriteImportWorkbooks((target / "XLS_IMPORT").string(), importSources, 1.0);
  if (importSources.count("F68"))
    WritePrintedImportBooks((target / "XLS_IMPORT").string(),
                            (target / "WED" / ("XLS" + std::to_string(cfg.year) + std::to_string(cfg.filledPeriod)) / "F68.xlsx").string(),
                            importSources);
  WriteImportPictures((target / "PIC").string());
  // Treasury files of the period (institution 2's figures), one per file code.
  WriteTreasuryImports((target / "FK_IMPORT").string(), treasurySources, cfg.year, cfg.filledPeriod);

  WritePuti(sources, target, target);
  if (programFolder) WritePuti(sources, target, *programFolder);
}

int Run(const fs::path& sources, const fs::path& targetArg, const fs::path* programFolder, int scaledCount) {
  Config cfg = ReadConfig(sources);
  fs::path target = fs::absolute(targetArg).lexically_normal();
  if (!target.has_filename()) target = target.parent_path();  // "root/" names the folder itself
  MakeFreshTarget(target);
  // A run cut off by an error lists what it wrote too: its half-made root is its own to clear.
  try {
    WriteRoot(cfg, sources, target, programFolder, scaledCount);
  } catch (...) {
    WriteFileList(target);
    throw;
  }
  WriteFileList(target);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args;
  int scaled = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--institutions" && i + 1 < argc) {
      scaled = std::atoi(argv[++i]);
      if (scaled < 1 || scaled > 999) {
        std::cerr << "make_demo: --institutions takes 1 to 999 (codes have three digits)\n";
        return 2;
      }
    } else {
      args.push_back(a);
    }
  }
  if (args.size() < 2 || args.size() > 3) {
    std::cerr << "usage: make_demo [--institutions N] SOURCES TARGET [PROGRAM_FOLDER]\n";
    return 2;
  }
  try {
    fs::path program;
    if (args.size() == 3) program = fs::absolute(args[2]);
    return Run(args[0], args[1], args.size() == 3 ? &program : nullptr, scaled);
  } catch (const std::exception& e) {
    std::cerr << "make_demo: " << e.what() << "\n";
    return 1;
  }
}
