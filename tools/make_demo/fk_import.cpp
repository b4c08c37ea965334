/*
 * Turns filled form tables into encoded text files for the treasury import. WriteTreasuryImports
 * looks the forms up by stem and passes each to a builder, which reduces it to rows of key columns
 * and amounts closed by '|' and leaves out rows whose amounts are all zero. The rows are gathered
 * in File records, where the position of a table gives its number, so empty tables are kept as
 * placeholders. Write then adds the header, signatures and producer, encodes the whole and saves
 * it.
 */
#include "fk_import.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <stdexcept>
#include <tuple>
#include <utility>
#include <vector>

#include "treasury/format/exchange_file.h"
#include "forms/line769.h"

namespace fs = std::filesystem;

namespace tamrel::demo {

namespace {

using Rows = std::vector<std::string>;

// Each amount is followed by '|', the last one too, so callers put the key columns in front and
// add no separator of their own after it.
std::string Amounts(const SourceTable& t, std::size_t r, const std::vector<int>& cols) {
  std::string s;
  for (int c : cols) s += treasury::AmountText(t.Number(r, "N" + std::to_string(c))) + "|";
  return s;
}
std::vector<int> Columns(int from, int to) {
  std::vector<int> v;
  for (int c = from; c <= to; ++c) v.push_back(c);
  return v;
}
bool AnyAmount(const SourceTable& t, std::size_t r, const std::vector<int>& cols) {
  for (int c : cols)
    if (t.Number(r, "N" + std::to_string(c)) != 0) return true;
  return false;
}
bool Digits(const std::string& s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos; }
// The last three digits that stand together in a name ("… (130)" and "… 244" give 130, 244).
std::string LastCode(const std::string& name) {
  // i is the end of a three-character window that slides left from the end of the name. For
  // "(130)" the window "30)" fails and "130" is returned; for "1234" the result is "234". A name
  // shorter than three characters skips the loop and gives "000".
  for (std::size_t i = name.size(); i >= 3; --i) {
    const std::string c = name.substr(i - 3, 3);
    if (Digits(c)) return c;
  }
  return "000";
}
// A name that ends in its code (the rows found by it).
bool EndsInCode(const std::string& name) {
  const std::string t = Trim(name);
  // Stricter than LastCode: "… 244" passes, but "… (130)" does not, because its last character is
  // a bracket.
  return t.size() >= 3 && Digits(t.substr(t.size() - 3));
}
std::string Whole(double v, int width) {
  // The cast drops any fraction, and zeros are added only up to the width: 706 at width 4 gives
  // "0706", while a longer number is kept whole.
  std::string s = std::to_string(static_cast<long long>(v));
  while (static_cast<int>(s.size()) < width) s = "0" + s;
  return s;
}

// The balance sheet's off-balance rows, as table 03 carries them.
Rows OffBalance(const SourceTable& t) {
  Rows out;
  for (std::size_t r = 0; r < t.rows.size(); ++r) {
    const std::string code = Trim(t.Cell(r, "KODSTR"));
    if (code.size() != 3 || !AnyAmount(t, r, Columns(1, 8))) continue;
    // The first column is the first two characters of the line code: line "011" starts its row
    // with "01|011|".
    out.push_back(code.substr(0, 2) + "|" + code + "|" + Amounts(t, r, Columns(1, 8)));
  }
  return out;
}

// `code` names the output file and `formCode` goes into its header. They differ for VVVV, which
// carries form code 330.
struct File {
  std::string code, formCode;
  std::vector<Rows> tables;  // tables 01..
};

void Write(const std::string& folder, const File& f, int year, int period) {
  treasury::ExchangeFile x;
  x.formCode = f.formCode;
  const treasury::HeaderDates d = treasury::HeaderDatesOf(year, period);
  x.reportDate = d.reportDate, x.periodKind = d.periodKind;
  // Tables are numbered from 1 by position, so dropping an empty one would renumber those after
  // it.
  for (std::size_t i = 0; i < f.tables.size(); ++i) x.tables.push_back({static_cast<int>(i) + 1, f.tables[i]});
  x.signatures = {"Руководитель=Белов А.С.", "Гл. бухгалтер=Кузьмина О.В."};
  x.producer = treasury::ProducerText(year, period * 3 + 1, 10);
  std::string bytes, error;
  if (!treasury::EncodeExchangeFile(x, bytes, &error)) throw std::runtime_error("FK_IMPORT/" + f.code + ": " + error);
  fs::create_directories(folder);
  const std::string suffix = period == 4 ? "Y01.TXT" : "Q01.TXT";
  // Binary mode keeps the encoded bytes as they are, without newline translation.
  std::ofstream out(fs::path(folder) / (f.code + suffix), std::ios::binary);
  out << bytes;
  // Catches a failed open as well, since writing to a stream that did not open leaves it in the
  // failed state.
  if (!out) throw std::runtime_error("cannot write FK_IMPORT/" + f.code + suffix);
}

// One form feeds two tables, split at KODN 400: a row with KODN 410 is kept only when
// `liabilities` is true, one with 150 only when it is false.
Rows Balance(const SourceTable& t, bool liabilities) {
  Rows out;
  for (std::size_t r = 0; r < t.rows.size(); ++r) {
    const std::string code = Trim(t.Cell(r, "KODSTR"));
    if (code.empty() || (t.Number(r, "KODN") >= 400) != liabilities || !AnyAmount(t, r, Columns(1, 8))) continue;
    out.push_back(code + "|" + Amounts(t, r, Columns(1, 8)));
  }
  return out;
}

Rows Results(const SourceTable& t) {
  Rows out;
  for (std::size_t r = 0; r < t.rows.size(); ++r) {
    const std::string code = Trim(t.Cell(r, "KODSTR"));
    if (code.empty() || !AnyAmount(t, r, Columns(1, 4))) continue;
    const double kp = t.Number(r, "KODPOKAZ");
    // Only a KODPOKAZ above 90 is written as a code: 130 gives "130", while 90 or less gives
    // "000". CashFlows accepts any value above zero.
    out.push_back(code + "|" + (kp > 90 ? Whole(kp, 3) : std::string("000")) + "|" + Amounts(t, r, Columns(1, 4)));
  }
  return out;
}

Rows CashFlows(const SourceTable& t) {
  Rows out;
  for (std::size_t r = 0; r < t.rows.size(); ++r) {
    const std::string code = Trim(t.Cell(r, "KODSTR"));
    if (code.size() != 4 || !AnyAmount(t, r, Columns(1, 2))) continue;
    const double kp = t.Number(r, "KODPOKAZ");
    out.push_back(code + "|" + (kp > 0 ? Whole(kp, 3) : std::string("000")) + "|" + Amounts(t, r, Columns(1, 2)));
  }
  return out;
}

// Table 4 of 0503723: the total first, then the payments by KOSGU, expense kind and section.
Rows Payments(const SourceTable& t) {
  Rows out;
  for (std::size_t r = 0; r < t.rows.size(); ++r) {
    if (t.Number(r, "N4") == 0) continue;
    // N1 to N3 hold classification codes here and only N4 is an amount: 226, 244, 706 give
    // "9000|226|244|0706|-|" and then the sum. Rows keep the order of the source table.
    out.push_back("9000|" + Whole(t.Number(r, "N1"), 3) + "|" + Whole(t.Number(r, "N2"), 3) + "|" +
                  Whole(t.Number(r, "N3"), 4) + "|-|" + treasury::AmountText(t.Number(r, "N4")) + "|");
  }
  return out;
}

Rows PlanExecution(const SourceTable& t) {
  Rows out;
  for (std::size_t r = 0; r < t.rows.size(); ++r) {
    const double kodn = t.Number(r, "KODN");
    const std::string code = Trim(t.Cell(r, "KODSTR")), name = t.Cell(r, "NAME");
    if (code.empty() || !AnyAmount(t, r, Columns(1, 7))) continue;
    if (kodn >= 200 && kodn < 450) {
      if (EndsInCode(name)) out.push_back("200|" + LastCode(name) + "|" + Amounts(t, r, Columns(1, 7)));
    } else if (kodn >= 910) {
      // N1 is left out and a closing zero added, so the row still has seven amounts, with N2 in
      // first place.
      out.push_back(code + "|" + LastCode(name) + "|" + Amounts(t, r, Columns(2, 7)) + "0|");
    } else {
      out.push_back(code + "|" + LastCode(name) + "|" + Amounts(t, r, Columns(1, 7)));
    }
  }
  return out;
}

Rows Obligations(const SourceTable& t) {
  Rows out;
  for (std::size_t r = 0; r < t.rows.size(); ++r) {
    const double kodn = t.Number(r, "KODN");
    const std::string name = t.Cell(r, "NAME");
    if (!AnyAmount(t, r, Columns(1, 8))) continue;
    if (kodn >= 10 && kodn < 510 && EndsInCode(name))
      out.push_back("200|" + LastCode(name) + "|" + Amounts(t, r, Columns(1, 8)));
    else if (kodn >= 510)
      out.push_back(Trim(t.Cell(r, "KODSTR")) + "|000|" + Amounts(t, r, Columns(1, 8)));
  }
  return out;
}

// 0503768: sections 1 and 2 by activity, account, analytic and row code; the off-balance rows
// in table 03 with four amounts.
std::vector<Rows> Assets(const SourceTable& t, const std::string& activity) {
  std::vector<Rows> out(3);
  const std::map<std::string, std::string> off{{"450", "01"}, {"460", "02"}, {"470", "03"}, {"480", "05"}};
  for (std::size_t r = 0; r < t.rows.size(); ++r) {
    const double kodn = t.Number(r, "KODN");
    const std::string code = Trim(t.Cell(r, "KODSTR")), name = Trim(t.Cell(r, "NAME"));
    if (code.empty() || !AnyAmount(t, r, Columns(1, 8))) continue;
    // A name ending in eight digits gives a five-digit account and a three-digit analytic code:
    // "10134310" becomes "10134" and "310". Otherwise both are filled with zeros.
    const std::string tail = name.size() >= 8 ? name.substr(name.size() - 8) : std::string();
    const std::string acc = Digits(tail) ? tail.substr(0, 5) : "00000", an = Digits(tail) ? tail.substr(5) : "000";
    const std::string row3 = code.size() > 3 ? code.substr(code.size() - 3) : code;
    if (kodn >= 450) {
      // From KODN 450 on, the last three characters of the line code choose the account, 450
      // giving "01"; a line not in the map gets "00". Only N1, N2, N5 and N8 are written.
      const auto it = off.find(row3);
      out[2].push_back((it == off.end() ? "00" : it->second) + "|" + row3 + "|" + Amounts(t, r, {1, 2, 5, 8}));
    } else {
      out[kodn >= 200 ? 1 : 0].push_back(activity + "|" + acc + "|" + an + "|" + row3 + "|" + Amounts(t, r, Columns(1, 8)));
    }
  }
  return out;
}

// 0503769: every account row, its code taken from its name.
Rows Accounts(const SourceTable& t) {
  Rows out;
  for (std::size_t r = 0; r < t.rows.size(); ++r) {
    if (!forms::IsDetail769(t.Number(r, "KODPOKAZ")) || !AnyAmount(t, r, Columns(1, 13))) continue;
    std::string c;
    for (char ch : t.Cell(r, "NAME"))
      if (ch != ' ') c += ch;
    // The slices below rely on exactly 29 digits once spaces are removed, so any other name stops
    // the export.
    if (c.size() != 29 || !Digits(c)) throw std::runtime_error(t.sourcePath + ": no account code in NAME");
    // The first three digits are dropped; the other 26 form columns of 17, 1, 5 and 3 digits.
    out.push_back(c.substr(3, 4) + c.substr(7, 10) + c.substr(17, 3) + "|" + c.substr(20, 1) + "|" + c.substr(21, 5) +
                  "|" + c.substr(26, 3) + "|" + Amounts(t, r, Columns(1, 13)));
  }
  return out;
}

}  // namespace

void WriteTreasuryImports(const std::string& folder, const std::map<std::string, SourceTable>& forms, int year,
                          int period) {
  auto form = [&forms](const std::string& stem) -> const SourceTable* {
    auto it = forms.find(stem);
    return it == forms.end() ? nullptr : &it->second;
  };
  std::vector<File> files;
  if (const SourceTable* f1 = form("F1")) {
    const SourceTable* off = form("F300");
    files.push_back({"330", "330", {Balance(*f1, false), Balance(*f1, true), off ? OffBalance(*off) : Rows{}}});
  }
  // The off-balance rows also go out alone; two empty tables before them keep their number at 03.
  if (const SourceTable* off = form("F300")) files.push_back({"VVVV", "330", {{}, {}, OffBalance(*off)}});
  if (const SourceTable* f2 = form("F2")) files.push_back({"321", "321", {Results(*f2)}});
  if (const SourceTable* f723 = form("F723")) {
    const SourceTable* f724 = form("F724");
    // Payments must be table 04, hence the two empty tables between; without F724 the fourth is
    // empty too.
    files.push_back({"323", "323", {CashFlows(*f723), {}, {}, f724 ? Payments(*f724) : Rows{}}});
  }
  for (const auto& [stem, code] : {std::pair<const char*, const char*>{"F737", "337z"}, {"F73B", "337d"}, {"F73C", "337c"}})
    if (const SourceTable* t = form(stem)) files.push_back({code, code, {PlanExecution(*t)}});
  for (const auto& [stem, code] : {std::pair<const char*, const char*>{"F384", "338z"}, {"F382", "338d"}, {"F385", "338c"}})
    if (const SourceTable* t = form(stem)) files.push_back({code, code, {Obligations(*t)}});
  for (const auto& [stem, code, activity] :
       {std::tuple<const char*, const char*, const char*>{"F68", "368z", "4"}, {"F68P", "368d", "2"}, {"F68C", "368c", "5"}})
    if (const SourceTable* t = form(stem)) files.push_back({code, code, Assets(*t, activity)});
  for (const auto& [stem, code] : {std::pair<const char*, const char*>{"F69", "359c"}, {"F69G", "359z"}, {"F69P", "359d"},
                                   {"F39", "369c"}, {"F39G", "369z"}, {"F39P", "369d"}}) {
    const SourceTable* t = form(stem);
    if (!t) continue;
    // Held in a variable because one stem gets an extra row, which has the same four key columns
    // and 13 amounts as those from Accounts.
    Rows rows = Accounts(*t);
    // An account the form has no row for: the import lists the line as not loaded.
    if (std::string(stem) == "F69G") rows.push_back("07020000000000130|4|20531|000|" + std::string("1500.00|0|0|0|0|0|0|1500.00|0|0|0|0|0|"));
    files.push_back({code, code, {rows}});
  }
  // Writing starts only after all the builders have run, so a bad account code in Accounts throws
  // before any file is created.
  for (const File& f : files) Write(folder, f, year, period);
}

}  // namespace tamrel::demo
