/*
 * Merges the rows of many members' forms into one consolidated table, with a separate set of rules
 * for each family of forms. MakeKeyedVariant picks the class. Its Collect is called for one
 * member's form after another and sums the rows into entries found by a text key; Write then sorts
 * the entries, gives each a record of the blank and stores the amounts. The entries, notes and
 * renumberings live in the object between these calls, so one object serves one consolidation and
 * Write belongs after the last Collect. Where a blank has limited room, Write checks the fit
 * before it changes the table, and fails with a list of the lines left over.
 */
#include "consolidation/variants.h"

#include <algorithm>
#include <functional>
#include <map>

#include "consolidation/keyed.h"
#include "forms/line769.h"
#include "forms/passes.h"
#include "forms/consolidated769.h"
#include "forms/properties.h"
#include "platform/text/codepage.h"
#include "platform/xbase/context.h"
#include "platform/xbase/functions.h"

namespace tamrel {

namespace {

using keyed::Entry;
using keyed::EntryList;
using keyed::PutIf;

// True for quarter 3 of 2019 and for every quarter of 2020, false for quarter 2 of 2019.
bool ThirdQuarter2019OrLater() {
  const auto& c = Ctx();
  return c.GODD > 2019 || (c.GODD == 2019 && c.nKvart >= 3);
}

// Takes the names by value and extends the copy: {"KODN"} with 4 columns gives KODN, N1, N2, N3,
// N4.
std::vector<std::string> WithColumns(std::vector<std::string> fields, int columns) {
  for (int c = 1; c <= columns; ++c) fields.push_back("N" + std::to_string(c));
  return fields;
}

// Replaces `len` characters from position `from` (1-based).
std::string Replace(const std::string& s, int from, int len, const std::string& with) {
  // Replacing 2 characters from position 3 of "ABCDEF" with "xy" gives "AB" + "xy" + "EF". The new
  // text may be longer or shorter than the part it replaces.
  return Left(s, from - 1) + with + SubStr(s, from + len);
}

// Entries ordered by their sort texts, compared by character code.
std::vector<const Entry*> Ordered(const EntryList& list, const std::function<std::string(const Entry&)>& sortText) {
  std::vector<std::pair<std::string, const Entry*>> s;
  for (const Entry& e : list.entries()) s.push_back({sortText(e), &e});
  // A stable sort, so entries with equal texts keep the order in which they were collected. The
  // result points at the list's own entries, so nothing may be added to the list while it is in
  // use.
  std::stable_sort(s.begin(), s.end(), [](const auto& a, const auto& b) { return text::Compare866(a.first, b.first) < 0; });
  std::vector<const Entry*> out;
  for (const auto& p : s) out.push_back(p.second);
  return out;
}

// ---------------------------------------------------------------- 0503769 (variant 1)

class Variant769 : public KeyedVariant {
 public:
  std::vector<std::string> Fields() const override { return WithColumns({"NAME", "KODPOKAZ", "K1"}, 13); }
  // Rows of different members meet under the key made from the name, the code and the year. Once a
  // key has an entry, every later row with that key is added to it; the tests on K1 only decide
  // whether a new entry may be opened.
  void Collect(const forms::FormModel& f, const VariantMember&) override {
    const int pName = f.FieldPos("NAME"), pKp = f.FieldPos("KODPOKAZ"), pK1 = f.FieldPos("K1");
    for (long r = 1; r <= f.RecCount(); ++r) {
      if (f.Deleted(r)) continue;
      const std::string name = pName ? f.Text(r, pName) : std::string();
      const double kp = f.Num(r, pKp), k1 = f.Num(r, pK1);
      const std::string key = forms::AccountKey769(name, kp, Ctx().GODD);
      Entry* e = list_.Find(key);
      if (!e) {
        // A line with a full account code is a detail whatever its K1 holds (forms::KindOf):
        // a stray K1 must not make it a second total of its account.
        if (k1 <= 0 || forms::KindOf(kp, k1) == forms::Kind769::Detail) {
          // Detail codes go through the renaming rule; other lines keep the code they came with.
          e = &list_.Add(key);
          // The united line's code is its name's (the united КОСГУ), not the first member's.
          e->code = forms::IsDetail769(kp) ? forms::IndicatorCodeAfterRename(kp, name, key) : kp;
        } else if (k1 > 1000) {
          // Totals under another title keep their own line.
          e = &list_.Add(key);
          // The title's number is kept because Write chooses the line's place by it.
          e->total = k1;
        } else {
          // Reached by rows that are not details and whose K1 is above 0 but not above 1000. They
          // open no line of their own.
          continue;
        }
      }
      for (int c = 1; c <= 13; ++c) e->sum[c] += f.N(r, c);
    }
  }

  bool Write(table::WorkArea& svod, const forms::FormModel&, std::string*) override {
    auto order = Ordered(list_, [](const Entry& e) -> std::string {
      if (e.code > 100000) {
        const std::string t = AllTrim(e.key);
        const int n = Len(t);
        if (n < 13) return "A" + t + "A";
        // Moves the last nine characters to the front, then the four before them, then the rest,
        // so lines sort by the end of the account first. "ABCDEFGHIJKLMNOPQ" becomes "IJKLMNOPQ" +
        // "EFGH" + "ABCD". A key that opens with four blanks gets them put back before the rest,
        // which keeps it apart from one without them.
        std::string rotated = SubStr(t, n - 8, 9) + SubStr(t, n - 12, 4);
        if (Left(e.key, 4) == "    ") rotated += "    ";
        rotated += Left(t, n - 13);
        return "A" + rotated + "A";
      }
      return "W" + e.key;
    });
    // Going over the sorted list once per place keeps the sort order within each place. An entry
    // whose place is not 0 to 3 is not written.
    std::vector<const Entry*> rows;
    // Every kept line in its place (forms::ConsolidatedPlace769), which the check and the
    // receive read by.
    for (int pass = 0; pass < 4; ++pass)
      for (const Entry* e : order)
        if (forms::ConsolidatedPlace769(e->code, e->total) == pass) rows.push_back(e);
    // The blank's visible records are reused and new ones are appended only when the rows
    // outnumber them.
    std::vector<long> recs = keyed::VisibleRecords(svod);
    while (recs.size() < rows.size()) recs.push_back(keyed::AppendRecord(svod));
    for (long rec : recs) {
      svod.GoTo(rec);
      PutIf(svod, "NAME", Value(""));
      // Derived from the record number itself and not from the position in the list, so it does
      // not depend on which account lands on the record.
      const double code = static_cast<double>(forms::ConsolidatedLineCode(rec));
      PutIf(svod, "KODN", Value(code));
      PutIf(svod, "KODSTR", Value(Str(code, 6)));
      PutIf(svod, "KODPOKAZ", Value(0));
      PutIf(svod, "K1", Value(0));
      for (int c = 1; c <= 13; ++c) PutIf(svod, "N" + std::to_string(c), Value(0));
    }
    std::size_t i = 0;
    for (; i < rows.size(); ++i) {
      const Entry& e = *rows[i];
      svod.GoTo(recs[i]);
      PutIf(svod, "NAME", Value(e.key));
      // A line carries either a code above 100000 in KODPOKAZ with K1 at 0, or no code and its
      // title number in K1, held at 88000000 at most.
      PutIf(svod, "KODPOKAZ", Value(e.code > 100000 ? e.code : 0));
      PutIf(svod, "K1", Value(e.code > 100000 ? 0 : (e.total >= 88000000 ? 88000000 : e.total)));
      for (int c = 1; c <= 13; ++c) PutIf(svod, "N" + std::to_string(c), Value(e.sum[c]));
    }
    // The index runs on from the loop above, so exactly the records without a row get here. They
    // already have an empty name and zero amounts from the clearing pass.
    for (; i < recs.size(); ++i) {
      svod.GoTo(recs[i]);
      PutIf(svod, "KODPOKAZ", Value(0));
      PutIf(svod, "K1", Value(44444));
    }
    // Has to come after all rows are stored, as it works on the table and not on the entries.
    if (ThirdQuarter2019OrLater()) keyed::RunCodePass(svod, RAZNES769);
    svod.GoTop();
    return true;
  }


 private:
  EntryList list_;
};

// ---------------------------------------------------------------- 724 (variant 6)

class Variant724 : public KeyedVariant {
 public:
  std::vector<std::string> Fields() const override { return WithColumns({"KODN"}, 4); }
  // The first row that is not deleted is the form's total and gets a fixed key, so the totals of
  // all members meet. The other rows meet by their three codes after these have been brought up to
  // date.
  void Collect(const forms::FormModel& f, const VariantMember&) override {
    bool first = true;
    for (long r = 1; r <= f.RecCount(); ++r) {
      if (f.Deleted(r)) continue;
      // Taken before the test on N4, so a first row with a zero amount still uses up the role of
      // the total and the second row is not mistaken for it.
      const bool isFirst = first;
      first = false;
      const double n4 = f.N(r, 4);
      if (n4 == 0) continue;
      const double n1 = f.N(r, 1), n2 = f.N(r, 2), n3 = f.N(r, 3);
      double c1 = n1, c2 = n2, c3 = n3;
      // The tests read the codes as they stand in the form and the results go into separate
      // variables, so one replacement never triggers another. A row with 340, 244 and 0 becomes
      // 346, 244, 704 and gets the key "346#244#704".
      if (n3 < 100) c3 = 704;
      if (n1 < 100 && n2 < 100) {
        c1 = 225;
        c2 = 244;
      }
      if (n1 >= 290 && n1 < 291) {
        // The old code 290 is split by the second code: 851 or 852 gives 291, 853 gives 292, and
        // anything else 296.
        c1 = n2 == 851 || n2 == 852 ? 291 : n2 == 853 ? 292 : 296;
      }
      if (n1 == 340) c1 = 346;
      std::string key = isFirst ? "Расходы, всего"
                                : AllTrim(Str(c1, 3)) + "#" + AllTrim(Str(c2, 4)) + "#" + AllTrim(Str(c3, 4));
      Entry* e = list_.Find(key);
      if (!e) {
        e = &list_.Add(key);
        // In a detail entry the first three sums hold codes and are set once; only the fourth is
        // added up.
        if (!isFirst) {
          e->sum[1] = c1;
          e->sum[2] = c2;
          e->sum[3] = c3;
        }
        e->kodn = f.Num(r, "KODN");
        // 900 marks the total for Write, which looks for this number to sort it first and to store
        // it in the first record.
        e->code = isFirst ? 900 : e->kodn;
      }
      e->sum[4] += n4;
    }
  }

  // Record 1 of the blank takes only the total's amount, so its title stays. Details follow from
  // record 2, and the table grows when they run out of records.
  bool Write(table::WorkArea& svod, const forms::FormModel&, std::string*) override {
    auto order = Ordered(list_, [](const Entry& e) { return (e.code == 900 ? "AAAAA" : "NNNNN") + e.key; });
    std::vector<long> recs = keyed::VisibleRecords(svod);
    const std::size_t blankCount = recs.size();
    if (recs.empty()) recs.push_back(keyed::AppendRecord(svod));
    // The blank's detail records first; more entries grow the table (never one over another).
    for (std::size_t i = 1; i < recs.size(); ++i) {
      svod.GoTo(recs[i]);
      PutIf(svod, "NAME", Value("0000"));
      for (const char* f : {"N1", "N2", "N3"}) PutIf(svod, f, Value(0));
    }
    // Index 0 belongs to the total, so details start at 1 even when no total was collected.
    std::size_t next = 1;
    for (const Entry* e : order) {
      if (e->code == 900) {
        svod.GoTo(recs[0]);
        PutIf(svod, "N4", Value(e->sum[4]));
        continue;
      }
      // Amounts of several members can cancel out, and such a line takes no record.
      if (e->sum[4] == 0) continue;
      if (next >= recs.size()) recs.push_back(keyed::AppendRecord(svod));
      svod.GoTo(recs[next++]);
      PutIf(svod, "NAME", Value(e->key));
      for (int c = 1; c <= 4; ++c) PutIf(svod, "N" + std::to_string(c), Value(e->sum[c]));
    }
    const long last = recs.back();
    // The total's formula must reach the last record. After growth to record 215 it becomes
    // "[[A2+A215]]"; otherwise the blank's own formula is left alone.
    if (last > 200 || recs.size() > blankCount) {
      svod.GoTo(recs[0]);
      PutIf(svod, "FORMULA", Value("[[A2+A" + AllTrim(Str(static_cast<double>(last), 4)) + "]]"));
    }
    keyed::RunCodePass(svod, RAZNE24SV);
    return true;
  }

 private:
  EntryList list_;
};


// ---------------------------------------------------------------- account codes (variants 2 and 4)

// The key of a detail line of groups 28, 4 and 714: the account code brought to one form.
std::string AccountKey(const std::string& name, int godd) {
  // Positions are counted from 1 in the trimmed name: 15 to 17 hold one code, 20 to 24 the
  // account, and 25 to 27 the operation code. Names shorter than 27 characters have no such parts
  // and are only trimmed on the right.
  std::string c = AllTrim(name);
  if (Len(c) < 27) return RTrim(name);
  auto sub = [&](int from, int len) { return SubStr(c, from, len); };
  auto set = [&](int from, int len, const std::string& v) {
    // A change at position 25 replaces everything from there on and so drops any tail after the
    // code. Elsewhere only the given stretch is replaced.
    c = from == 25 ? Left(c, 24) + v : Replace(c, from, len, v);
  };
  const std::string original = c;
  // Rows that differ only in these openings fall together under "0704" in the two account branches
  // below.
  if (sub(1, 4) == "0000" || sub(1, 4) == "0130") c = Replace(c, 1, 4, "0704");
  const bool before2020 = godd < 2020;
  if (sub(20, 5) == "40110") {
    const std::string op2 = sub(25, 2), fk = sub(19, 1);
    // For account 40110 positions 15 to 17 are made to agree with the operation code, so members
    // who filled them differently still share a key. Several rules apply only to years before
    // 2020.
    if (op2 == "13") set(15, 3, "130");
    else if (op2 == "12") set(15, 3, "120");
    else if (op2 == "19") set(15, 3, "180");
    else if (op2 == "44" && before2020) { set(15, 3, "000"); set(25, 3, "172"); }
    else if (sub(25, 3) == "410" && before2020) { set(15, 3, "000"); set(25, 3, "172"); }
    else if (op2 == "14") set(15, 3, "140");
    else if (op2 == "15" && before2020) { if (fk == "2") set(15, 3, "180"); }
    else if (op2 == "16" && before2020) { if (fk == "5") set(15, 3, "180"); }
    else if (op2 == "17" && before2020) {
      if (sub(25, 3) == "170") { set(15, 3, "000"); set(25, 3, "172"); } else { set(15, 3, "000"); }
    } else if (op2 == "18" && before2020) {
      if (fk == "5") { set(15, 3, "180"); set(25, 3, "152"); } else if (fk == "2") { set(15, 3, "180"); }
    }
    if (sub(19, 1) == "5" && before2020 && sub(25, 2) == "15") set(15, 3, "180");
    // Must follow the rules above, because it tests the code they have just set. Operation 130
    // first gives 130 in positions 15 to 17 and then itself becomes 131; in the same way 120
    // becomes 121.
    if (sub(15, 3) == "130" && sub(25, 3) == "130") set(25, 3, "131");
    else if (sub(15, 3) == "120" && sub(25, 3) == "120") set(25, 3, "121");
    // The key is held to 40 characters, without trailing blanks.
    return RTrim(Left(PadR(c, 40), 40));
  }
  if (sub(20, 5) == "40120" && before2020) {
    const std::string k = sub(15, 3), op = sub(25, 3);
    // Here positions 15 to 17 may repeat the operation code. They are turned into the matching
    // kind of expense: 211 gives 111, 213 gives 119, 212 gives 112, and a repeated code such as
    // 225 gives 244.
    if (k == "211" && op == "211") set(15, 3, "111");
    else if (k == "213" && op == "213") set(15, 3, "119");
    else if (k == "212" && op == "212") set(15, 3, "112");
    else if (Left(k, 2) == "22" && Left(op, 2) == "22") { if (k == op) set(15, 3, "244"); }
    // Read again, since the rules above may have changed positions 15 to 17.
    const std::string k2 = sub(15, 3), op3 = sub(25, 3);
    static const std::vector<std::string> to244 = {"000", "111", "180", "150", "271", "112", "702", "310", "340"};
    if (op3 == "271" && std::find(to244.begin(), to244.end(), k2) != to244.end()) set(15, 3, "244");
    else if (op3 == "290") {
      // Operation 290 is divided by the code in positions 15 to 17: 851, 852 and 853 lead to 291,
      // and 244 leads to 296. 850 is itself changed to 851 along the way. With any other code the
      // operation stays 290.
      if (k2 == "853" || k2 == "851" || k2 == "852") set(25, 3, "291");
      else if (k2 == "850") { set(15, 3, "851"); set(25, 3, "291"); }
      else if (k2 == "244") set(25, 3, "296");
    }
    return RTrim(Left(PadR(c, 40), 40));
  }
  // Any other account keeps its own text, and so does 40120 from 2020 on. The changed opening is
  // used only in the two branches above.
  return RTrim(name);
}

// A line the blank holds on a record of its own: keyed by its code, whatever a member titles it.
const std::string kFixedMark = "#fixed#";
// The mark keeps these keys apart from account names, and IsFixed recognises them by it later. The
// title is therefore stored separately in the entry's text.
std::string FixedKey(double code) { return kFixedMark + AllTrim(Str(code)); }
bool IsFixed(const Entry& e) { return Left(e.key, Len(kFixedMark)) == kFixedMark; }
// The text a written line gets as its name.
const std::string& LineName(const Entry& e) { return IsFixed(e) ? e.text : e.key; }

// Sums a fixed line into its entry; a member titling it otherwise is noted, once per line and member.
Entry& FixedEntry(EntryList& list, double code, const std::string& name, const VariantMember& m,
                  std::vector<std::string>& notes) {
  const std::string key = FixedKey(code);
  Entry* e = list.Find(key);
  if (!e) {
    e = &list.Add(key);
    e->code = code;
    // The first member's title is the one that gets written; later titles are only compared with
    // it.
    e->text = name;
    return *e;
  }
  if (AllTrim(e->text) != AllTrim(name)) {
    const std::string note = "строка с кодом " + AllTrim(Str(code)) + " названа по-разному: «" + AllTrim(e->text) +
                             "» и «" + AllTrim(name) + "» (" + AllTrim(m.name) + "); суммы сложены по коду строки";
    if (std::find(notes.begin(), notes.end(), note) == notes.end()) notes.push_back(note);
  }
  return *e;
}

// Collect step shared by variants 2 and 4: union by account key, N1..N9 summed.
void CollectAccounts(EntryList& list, const forms::FormModel& f, const VariantMember& m, bool (*fixed)(double),
                     std::vector<std::string>& notes) {
  const int pName = f.FieldPos("NAME");
  for (long r = 1; r <= f.RecCount(); ++r) {
    if (f.Deleted(r)) continue;
    const std::string name = pName ? f.Text(r, pName) : std::string();
    const double kodn = f.Num(r, "KODN");
    Entry* e = nullptr;
    // Tested first, so a fixed line never reaches AccountKey and its title cannot split it into
    // two entries.
    if (fixed(kodn)) {
      e = &FixedEntry(list, kodn, name, m, notes);
    } else {
      e = &list.FindOrAdd(AccountKey(name, Ctx().GODD), kodn);
    }
    for (int c = 1; c <= 9; ++c) e->sum[c] += f.N(r, c);
  }
}

// Has to agree with the record map in Variant28::Write. A code known only here would be merged by
// its code but then queued among the ordinary lines.
bool Fixed28(double c) {
  static const std::vector<double> codes = {510, 511, 512, 900, 910, 911, 920, 999};
  return std::find(codes.begin(), codes.end(), c) != codes.end();
}
// True for 1200 and for 10, 20 and so on up to 70. The last test rejects fractions: 10.5 is cut to
// 10 and passes the division, but is not equal to 10.
bool Fixed714(double c) { return c == 1200 || (c >= 10 && c <= 70 && static_cast<long>(c) % 10 == 0 && c == static_cast<long>(c)); }

// Every name is preceded by "\r", so the list can be put straight after a heading. Lines without a
// name are still shown, by a substitute text.
std::string Names(const std::vector<const Entry*>& left) {
  std::string s;
  for (const Entry* e : left) s += "\r" + (AllTrim(LineName(*e)).empty() ? std::string("(без названия)") : AllTrim(LineName(*e)));
  return s;
}

// A variant whose lines may be noted in the summary without stopping the form.
class NotingVariant : public KeyedVariant {
 public:
  // Some classes add to the notes in Write as well as in Collect, so the list is complete only
  // after Write.
  std::vector<std::string> Notes() const override { return notes_; }

 protected:
  EntryList list_;
  std::vector<std::string> notes_;
};

// ---------------------------------------------------------------- group 28 (variant 2)

class Variant28 : public NotingVariant {
 public:
  std::vector<std::string> Fields() const override { return WithColumns({"NAME", "KODN"}, 9); }
  void Collect(const forms::FormModel& f, const VariantMember& m) override { CollectAccounts(list_, f, m, Fixed28, notes_); }

  // Records 1 to 92 take the ordinary lines in sorted order and records 93 to 100 one fixed code
  // each. Too many ordinary lines stop the form.
  bool Write(table::WorkArea& svod, const forms::FormModel&, std::string* error) override {
    auto letter = [](const Entry& e) -> std::string {
      const double c = e.code;
      if (c == 200) return "A";
      if (c == 210) return "B";
      // Lines in this range without a name sort after the named ones.
      if (c >= 211 && c <= 509) return AllTrim(e.key).empty() ? "E" : "D";
      if (c == 510) return "L";
      if (c == 511) return "M";
      if (c == 512) return "N";
      if (c == 900) return "O";
      if (c == 910) return "P";
      if (c == 911) return "Q";
      if (c == 920) return "R";
      if (c == 999) return "W";
      return "D";
    };
    auto fixed = [](double c) -> long {
      static const std::map<int, long> recs = {{510, 93}, {511, 94}, {512, 95}, {900, 96},
                                               {910, 97}, {911, 98}, {920, 99}, {999, 100}};
      auto it = recs.find(static_cast<int>(c));
      return it == recs.end() ? 0 : it->second;
    };
    auto order = Ordered(list_, [&](const Entry& e) { return letter(e) + e.key; });
    std::vector<const Entry*> sequential, overflow;
    for (const Entry* e : order) {
      // Fixed lines are placed by their code at the end and do not use up any of the 92 records.
      if (fixed(e->code)) continue;
      bool zero = true;
      for (int c = 1; c <= 9; ++c) zero = zero && e->sum[c] == 0;
      if (e->code >= 211 && e->code <= 509 && zero) continue;
      (sequential.size() < 92 ? sequential : overflow).push_back(e);
    }
    // Decided before the first write, so a refused form leaves the table as it was.
    if (!overflow.empty()) {
      *error = "Строки свода не помещаются в бланк (92 строки). Не помещаются:" + Names(overflow) +
               "\rФормирование СВОДА прервано.";
      return false;
    }
    std::vector<long> recs = keyed::VisibleRecords(svod);
    while (recs.size() < 100) recs.push_back(keyed::AppendRecord(svod));
    for (int i = 0; i < 92; ++i) {
      svod.GoTo(recs[static_cast<std::size_t>(i)]);
      // Gives 200, 210, 211 and so on: the second record is 2 + 208 = 210 and the last, number 92,
      // is 300. Records that receive a line get that entry's code instead in the step below.
      const double kodn = i == 0 ? 200 : i + 1 + 208;
      PutIf(svod, "NAME", Value(""));
      PutIf(svod, "KODN", Value(kodn));
      PutIf(svod, "KODSTR", Value(Str(kodn, 6)));
    }
    auto put = [&](long rec, const Entry& e) {
      svod.GoTo(rec);
      PutIf(svod, "NAME", Value(LineName(e)));
      for (int c = 1; c <= 9; ++c) PutIf(svod, "N" + std::to_string(c), Value(e.sum[c]));
      PutIf(svod, "KODN", Value(e.code));
      PutIf(svod, "KODSTR", Value(Str(e.code, 6)));
    };
    for (std::size_t i = 0; i < sequential.size(); ++i) put(recs[i], *sequential[i]);
    for (const Entry* e : order) {
      // The map holds record positions counted from 1, and 0 means the code has no fixed record.
      if (long f = fixed(e->code)) put(recs[static_cast<std::size_t>(f - 1)], *e);
    }
    svod.GoTop();
    return true;
  }
};

// ---------------------------------------------------------------- groups 790/791 (variant 3)

const std::vector<std::string>& ATT790() {
  // The order of this list is the order of the lines in the finished table. Each mask is a line's
  // KODSTR followed by "##", so a line whose KODSTR is not listed here is noted and not written.
  static const std::vector<std::string> masks = {
      "010##", "010_1##", "010_2##", "020##", "020_1##", "020_2##", "030##", "030_1##",
      "030_2##", "040##", "041##", "041_1##", "041_2##", "042##", "042_1##", "042_2##",
      "050##", "051##", "051_1##", "051_2##", "052##", "052_1##", "052_2##", "060##"};
  return masks;
}

class Variant790 : public NotingVariant {
 public:
  std::vector<std::string> Fields() const override { return WithColumns({"NAME", "KODN", "KODSTR", "KODPOKAZ", "K1"}, 16); }
  // Lines with a code are united across members by the code and its occurrence number: the second
  // line with code 41 in one form joins the second one in the next. Lines without a code are never
  // united.
  void Collect(const forms::FormModel& f, const VariantMember& m) override {
    ++forms_;
    std::map<double, int> seen;  // occurrences of each code in this form
    const int pName = f.FieldPos("NAME"), pForm = f.FieldPos("FORMULA");
    for (long r = 1; r <= f.RecCount(); ++r) {
      if (f.Deleted(r)) continue;
      const double kodn = f.Num(r, "KODN");
      const std::string name = pName ? f.Text(r, pName) : std::string();
      std::string key;
      if (kodn > 0) {
        // One line per code: the n-th line of a code in every form is the same line.
        key = "#code#" + Str(kodn) + "#" + std::to_string(++seen[kodn]);
      } else {
        // Member and row number make the key unique, so what one member typed in is not added to
        // another member's line.
        key = name + "####" + AllTrim(m.name) + "#" + std::to_string(m.kod) + "#" + std::to_string(r);
      }
      Entry* e = list_.Find(key);
      if (!e) {
        bool any = false;
        for (int c = 1; c <= 16; ++c) any = any || f.N(r, c) != 0;
        // The first form gives all its rows, zeros included, and so sets the skeleton. Later forms
        // add a new line only if it holds an amount.
        if (forms_ > 1 && !any) continue;
        e = &list_.Add(key);
        // The entry's fields are used differently here than in the other classes: text holds
        // KODSTR, code holds KODPOKAZ, and total holds K1. Write puts them back the same way.
        e->text = AllTrim(f.Text(r, "KODSTR"));
        e->kodn = kodn;
        e->code = f.Num(r, "KODPOKAZ");
        e->total = f.Num(r, "K1");
        e->sum[0] = 0;
        // A line without a code has "####", the member and a number added to its name. With KODN 0
        // in row 37 the number is 37. Write looks for this marker to cut the name.
        names_[key] = kodn > 0 ? name : name + "####" + AllTrim(m.name) + std::to_string(static_cast<long long>(kodn * 100 + r));
        if (kodn <= 0) owners_[key] = AllTrim(m.name);
        formulas_[key] = pForm ? f.Text(r, pForm) : std::string();
      }
      for (int c = 1; c <= 16; ++c) e->sum[c] += f.N(r, c);
    }
  }

  bool Write(table::WorkArea& svod, const forms::FormModel&, std::string*) override {
    std::vector<const Entry*> rows;
    // One flag per entry: it stops an entry from being placed twice and afterwards shows which
    // lines matched no mask.
    std::vector<char> written(list_.entries().size(), 0);
    for (const std::string& mask : ATT790()) {
      for (std::size_t i = 0; i < list_.entries().size(); ++i) {
        const Entry& e = list_.entries()[i];
        if (!written[i] && e.text + "##" == mask) {
          rows.push_back(&e);
          written[i] = 1;
        }
      }
    }
    for (std::size_t i = 0; i < list_.entries().size(); ++i) {
      if (!written[i]) {
        const Entry& e = list_.entries()[i];
        // The line as the user typed it and whose it is, not the padded name with its marker.
        const std::string name = NameOf(e);
        // The position counts from 1, and 0 means there is no marker. Text before the marker is
        // the user's own, and the owner's name is taken from its map.
        const int at = At("####", name);
        const std::string line = at > 0 ? AllTrim(Left(name, at - 1)) + " (" + owners_[e.key] + ")" : AllTrim(name);
        notes_.push_back("строка не по маске разделов, не записана: код «" + e.text + "» " + line);
      }
    }
    std::vector<long> recs = keyed::VisibleRecords(svod);
    if (recs.size() < rows.size()) {
      while (recs.size() < rows.size()) recs.push_back(keyed::AppendRecord(svod));
      // When the table has to grow, lines no longer meet the records they had in the blank, so old
      // codes and formulas are removed first. Every record is then refilled below, as there are
      // exactly as many records as rows.
      for (long rec : recs) {
        svod.GoTo(rec);
        PutIf(svod, "KODN", Value(0));
        PutIf(svod, "KODPOKAZ", Value(0));
        PutIf(svod, "K1", Value(0));
        PutIf(svod, "KODSTR", Value(""));
        PutIf(svod, "FORMULA", Value(""));
      }
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const Entry& e = *rows[i];
      svod.GoTo(recs[i]);
      std::string name = NameOf(e);
      // Seven characters means a subdivided line such as "010_1##"; these lose the marker from
      // their name. For "010##", which has five, the name is written with its marker.
      if (Len(e.text + "##") == 7) {
        const int at = At("####", name);
        if (at > 1) name = Left(name, at - 1);
      }
      PutIf(svod, "NAME", Value(name));
      for (int c = 1; c <= 16; ++c) PutIf(svod, "N" + std::to_string(c), Value(e.sum[c]));
      PutIf(svod, "KODN", Value(e.kodn));
      PutIf(svod, "KODSTR", Value(e.text));
      PutIf(svod, "KODPOKAZ", Value(e.code));
      PutIf(svod, "K1", Value(e.total));
      // The formula goes with its line.
      PutIf(svod, "FORMULA", Value(formulas_[e.key]));
    }
    svod.GoTop();
    return true;
  }

 private:
  // The stored name is preferred; the key is the fallback.
  std::string NameOf(const Entry& e) const {
    auto it = names_.find(e.key);
    return it == names_.end() ? e.key : it->second;
  }
  // Counts the forms collected so far, so that Collect can tell the first form from the later
  // ones.
  int forms_ = 0;
  // All three are looked up by the entry's key. Owners are recorded only for lines without a code.
  std::map<std::string, std::string> names_, formulas_, owners_;
};

// ---------------------------------------------------------------- 714 and group 4 (variant 4)

class Variant714 : public NotingVariant {
 public:
  std::vector<std::string> Fields() const override { return WithColumns({"NAME", "KODN"}, 9); }
  void Collect(const forms::FormModel& f, const VariantMember& m) override { CollectAccounts(list_, f, m, Fixed714, notes_); }

  bool Write(table::WorkArea& svod, const forms::FormModel&, std::string* error) override {
    auto sortText = [](const Entry& e) -> std::string {
      const double c = e.code;
      const std::string t = AllTrim(e.key);
      // The last three characters and the 19th go in front of the account, so lines with the same
      // operation code stand together.
      const std::string tail = Right(t, 3) + SubStr(t, 19, 1);
      if (c < 80) return "AAAAA" + e.key;
      if (c <= 400) return "B" + tail + t;
      if (c < 1200) return "E" + tail + t;
      if (c == 1200) return "NNNNN" + e.key;
      if (c > 2700 && c <= 2800) return "H" + tail + t;
      if (c > 2800 && c < 2900) return "K" + tail + t;
      return "Z" + e.key;
    };
    auto order = Ordered(list_, sortText);
    std::vector<const Entry*> income, expense, h, k, fixed, overflow;
    const Entry* total1200 = nullptr;
    for (const Entry* e : order) {
      const double c = e->code;
      bool zero = true;
      for (int i = 1; i <= 9; ++i) zero = zero && e->sum[i] == 0;
      // Only details between 70 and 1200 are dropped when all nine sums are zero; the fixed lines
      // are kept.
      if (c > 70 && c < 1200 && zero) continue;
      if (c >= 10 && c <= 70 && static_cast<long>(c) % 10 == 0) fixed.push_back(e);
      else if (c >= 80 && c <= 400) income.push_back(e);
      else if (c > 400 && c < 1200) expense.push_back(e);
      else if (c == 1200) total1200 = e;
      else if (c > 2700 && c <= 2800) h.push_back(e);
      else if (c > 2800 && c < 2900) k.push_back(e);
      else notes_.push_back("строка с кодом " + AllTrim(Str(c)) + " не имеет места в бланке: " + AllTrim(LineName(*e)));
    }
    std::vector<long> recs = keyed::VisibleRecords(svod);
    const std::size_t blankCount = recs.size();
    auto overflowOf = [&](const std::vector<const Entry*>& v, std::size_t room) {
      for (std::size_t i = room; i < v.size(); ++i) overflow.push_back(v[i]);
    };
    overflowOf(income, 33);
    // A blank with more than 120 records has other lines after record 120, so expense cannot
    // spread past 119. A blank of exactly 120 may grow instead, and is not checked here.
    if (blankCount > 120) overflowOf(expense, 79);
    if (!h.empty() || !k.empty()) {
      // These two groups need a blank of at least 350 records. In a shorter one none of their
      // lines has a place, so all of them are reported.
      if (blankCount < 350) {
        overflowOf(h, 0);
        overflowOf(k, 0);
      } else {
        overflowOf(h, 100);
        overflowOf(k, 4);
      }
    }
    if (blankCount < 120) {
      *error = "Бланк формы короче 120 строк: свод по кодам строк невозможен.\rФормирование СВОДА прервано.";
      return false;
    }
    if (!overflow.empty()) {
      *error = "Строки свода не помещаются в свои разделы бланка. Не помещаются:" + Names(overflow) +
               "\rФормирование СВОДА прервано.";
      return false;
    }
    // Expense lines beyond record 119 grow a blank that ends with the line 1200.
    const bool grows = expense.size() > 79;
    if (grows) {
      while (recs.size() < 41 + expense.size()) recs.push_back(keyed::AppendRecord(svod));
    }
    const long last = static_cast<long>(recs.size());
    // Names are reset before the lines are stored, so a record that receives no line does not keep
    // an old title.
    for (long r = 10; r < last - 4; ++r) {
      svod.GoTo(recs[static_cast<std::size_t>(r - 1)]);
      PutIf(svod, "NAME", Value("0000"));
    }
    auto put = [&](long rec, const Entry& e) {
      svod.GoTo(recs[static_cast<std::size_t>(rec - 1)]);
      PutIf(svod, "NAME", Value(LineName(e)));
      for (int i = 1; i <= 9; ++i) PutIf(svod, "N" + std::to_string(i), Value(e.sum[i]));
      // Columns N10 to N12 repeat the sums of columns 2 to 4.
      for (int i = 10; i <= 12; ++i) PutIf(svod, "N" + std::to_string(i), Value(e.sum[i - 8]));
    };
    // The code divided by ten is the record: 70 goes to record 7.
    for (const Entry* e : fixed) put(static_cast<long>(e->code) / 10, *e);
    for (std::size_t i = 0; i < income.size(); ++i) put(8 + static_cast<long>(i), *income[i]);
    for (std::size_t i = 0; i < expense.size(); ++i) put(41 + static_cast<long>(i), *expense[i]);
    for (std::size_t i = 0; i < h.size(); ++i) put(247 + static_cast<long>(i), *h[i]);
    for (std::size_t i = 0; i < k.size(); ++i) put(347 + static_cast<long>(i), *k[i]);
    const long line1200 = grows ? last : 120;
    if (total1200) put(line1200, *total1200);
    if (grows) {
      svod.GoTo(recs[4]);
      PutIf(svod, "FORMULA", Value("[[A41+A" + std::to_string(last - 1) + "]]"));
      for (long r = 41; r < last; ++r) {
        svod.GoTo(recs[static_cast<std::size_t>(r - 1)]);
        PutIf(svod, "FORMULA", Value(""));
        PutIf(svod, "KODN", Value(static_cast<double>(r + 360)));
        PutIf(svod, "KODSTR", Value(Str(static_cast<double>(r + 360), 6)));
      }
      svod.GoTo(recs[static_cast<std::size_t>(last - 1)]);
      PutIf(svod, "KODN", Value(1200));
      PutIf(svod, "KODSTR", Value("1200"));
      PutIf(svod, "FORMULA", Value("[[A1+A7]]"));
    }
    // The class also serves group 4, which does not get this pass.
    if (Ctx().grupa == 714) keyed::RunCodePass(svod, RAZNE714SV);
    svod.GoTop();
    return true;
  }
};

// ---------------------------------------------------------------- 712 (variant 5)

class Variant712 : public NotingVariant {
 public:
  std::vector<std::string> Fields() const override { return WithColumns({"NAME", "KODN", "TTN6", "TTN7"}, 2); }
  void Collect(const forms::FormModel& f, const VariantMember& m) override {
    const int pName = f.FieldPos("NAME");
    for (long r = 1; r <= f.RecCount(); ++r) {
      if (f.Deleted(r)) continue;
      // Rows are united only when the name and both TTN codes agree. The two codes are padded to a
      // fixed width by Str.
      const std::string key = AllTrim(pName ? f.Text(r, pName) : std::string()) + "#" + Str(f.Num(r, "TTN6"), 4) +
                              "#" + Str(f.Num(r, "TTN7"), 3);
      const double kodn = f.Num(r, "KODN");
      Entry* e = nullptr;
      if (kodn == 10 || (kodn >= 305 && kodn <= 307)) {
        // The whole key is passed as the title, so members that differ in a TTN code are noted as
        // well as those that differ in the name.
        e = &FixedEntry(list_, kodn, key, m, notes_);
      } else {
        e = &list_.FindOrAdd(key, kodn);
      }
      e->sum[1] += f.N(r, 1);
      e->sum[2] += f.N(r, 2);
    }
  }

  // Details fill records up to 204 in sorted order, and codes 305 to 307 have the three records
  // after that. A short blank or too many details stop the form before any record is changed.
  bool Write(table::WorkArea& svod, const forms::FormModel&, std::string* error) override {
    auto order = Ordered(list_, [](const Entry& e) { return (e.code < 305 ? "AAAAA" : "NNNNN") + e.key; });
    std::vector<long> recs = keyed::VisibleRecords(svod);
    if (recs.size() < 207) {
      *error = "Бланк формы короче 207 строк: свод по кодам строк невозможен.\rФормирование СВОДА прервано.";
      return false;
    }
    std::vector<std::pair<long, const Entry*>> place;
    std::vector<const Entry*> overflow;
    // Detail lines take records 2 to 204 when record 1 is the line 10, else 1 to 204.
    svod.GoTo(recs[0]);
    const bool line10First = keyed::NumIf(svod, "KODN") == 10;
    long detail = line10First ? 1 : 0;
    for (const Entry* e : order) {
      const double c = e->code;
      // Empty details are dropped before they are counted, so they cannot cause an overflow.
      if (c >= 101 && c < 305 && e->sum[1] == 0 && e->sum[2] == 0) continue;
      if (c == 10 && line10First) place.push_back({1, e});
      else if (c >= 305 && c <= 307) place.push_back({205 + static_cast<long>(c) - 305, e});
      else if (c >= 1 && c < 305) {
        if (++detail > 204) overflow.push_back(e);
        else place.push_back({detail, e});
      } else {
        notes_.push_back("строка с кодом " + AllTrim(Str(c)) + " не имеет места в бланке: " + AllTrim(LineName(*e)));
      }
    }
    if (!overflow.empty()) {
      *error = "Строки свода не помещаются в бланк (записи до 204-й). Не помещаются:" + Names(overflow) +
               "\rФормирование СВОДА прервано.";
      return false;
    }
    const long count = static_cast<long>(recs.size());
    for (long r = 1; r < count - 3; ++r) {
      svod.GoTo(recs[static_cast<std::size_t>(r - 1)]);
      PutIf(svod, "NAME", Value("0000"));
    }
    for (const auto& [rec, e] : place) {
      svod.GoTo(recs[static_cast<std::size_t>(rec - 1)]);
      if (e->code < 305) PutIf(svod, "NAME", Value(LineName(*e)));
      PutIf(svod, "N1", Value(e->sum[1]));
      PutIf(svod, "N2", Value(e->sum[2]));
    }
    keyed::RunCodePass(svod, RAZNE712SV);
    svod.GoTop();
    return true;
  }
};

// ---------------------------------------------------------------- groups 3 and 164 (variants 7, 8)

class VariantRevenue : public NotingVariant {
 public:
  std::vector<std::string> Fields() const override { return WithColumns({"NAME", "KODN", "KODSTR"}, 5); }
  // The number is the record before the first expenditure line, because Write adds 1 before using
  // it. Variant 7 therefore starts expenditure at record 52, variant 8 at 51.
  explicit VariantRevenue(int variant) : expenditureStart_(variant == 7 ? 51 : 50) {}
  // It sums N1-N5: 0503127's executed and unexecuted columns and 0503164's percentage and
  // deviation are the in-row rule's, computed on the sums.
  bool WritesEveryColumn() const override { return false; }

  // The way rows are matched depends on the code. Totals and codes from 450 up go by KODSTR, rows
  // with a code below 10 by their record number, and details by their name.
  void Collect(const forms::FormModel& f, const VariantMember&) override {
    const int pName = f.FieldPos("NAME");
    long position = 0;
    for (long r = 1; r <= f.RecCount(); ++r) {
      if (f.Deleted(r)) continue;
      ++position;
      const double kodn = f.Num(r, "KODN");
      const std::string name = pName ? f.Text(r, pName) : std::string();
      std::string key;
      if (kodn == 10 || kodn == 200 || kodn >= 450) {
        key = "##" + f.Text(r, "KODSTR") + "##";
      } else if (kodn < 10) {
        // Row 12 gets "##812   ##", so such rows of different members meet when they stand on the
        // same record.
        key = "##" + Str(static_cast<double>(r + 800), 3) + "   ##";
      } else if (kodn < 430) {
        key = AllTrim(name);
        // Blanks and punctuation are dropped so that spelling does not split a line: "1.05-03" and
        // "1 05 03" both give "10503".
        for (const char* ch : {" ", ".", ",", "-", "_"}) key = StrTran(key, ch);
      } else {
        key = name;
      }
      Entry* e = list_.Find(key);
      if (!e && kodn < 10) {
        // The row may have been stored under a new code when an earlier member was collected. Its
        // own key then finds nothing, and this map leads to the entry.
        auto it = renumbered_.find(key);
        if (it != renumbered_.end()) e = list_.Find(it->second);
      }
      if (!e) {
        double code = kodn;
        std::string entryKey = key;
        const auto& all = list_.entries();
        if (all.size() > 4 && kodn < 10) {
          const double lastCode = all.back().code;
          // An uncoded row that comes when the newest entry has a code from 520 to 524 or 620 to
          // 624 is taken as its continuation and gets the next code. After 521 it becomes 522 with
          // the key "##522   ##".
          if ((lastCode >= 520 && lastCode <= 524) || (lastCode >= 620 && lastCode <= 624)) {
            code = lastCode + 1;
            entryKey = "##" + Str(code, 3) + "   ##";
            renumbered_[key] = entryKey;
          }
        }
        // The new key may already belong to a line, in which case the row joins it.
        e = &list_.FindOrAdd(entryKey, code);
      }
      for (int c = 1; c <= 5; ++c) e->sum[c] += f.N(r, c);
    }
  }

  // Coded lines go to the record of the blank that has the same code, and details fill two
  // stretches in sorted order. The blank is never extended here, and lines that do not fit stop
  // the form.
  bool Write(table::WorkArea& svod, const forms::FormModel&, std::string* error) override {
    auto letter = [](double c) -> char {
      if (c == 10) return 'A';
      if (c > 10 && c < 200) return 'B';
      if (c == 200) return 'D';
      if (c > 200 && c < 450) return 'F';
      static const std::map<int, char> m = {{450, 'G'}, {500, 'H'}, {510, 'I'}, {520, 'J'}, {521, 'K'}, {522, 'L'},
                                            {523, 'M'}, {620, 'N'}, {621, 'O'}, {622, 'P'}, {623, 'Q'}, {624, 'R'},
                                            {700, 'S'}, {710, 'T'}, {720, 'U'}, {800, 'V'}, {810, 'W'}, {811, 'X'},
                                            {812, 'Y'}};
      auto it = m.find(static_cast<int>(c));
      return it == m.end() ? 'Z' : it->second;
    };
    auto order = Ordered(list_, [&](const Entry& e) { return std::string(1, letter(e.code)) + e.key; });
    std::vector<long> recs = keyed::VisibleRecords(svod);
    long line450 = 152, line200 = 0;
    std::map<double, long> byCode;  // first record of each row code
    for (std::size_t i = 0; i < recs.size(); ++i) {
      svod.GoTo(recs[i]);
      const double kodn = keyed::NumIf(svod, "KODN");
      if (kodn > 200 && kodn < 450) PutIf(svod, "NAME", Value(""));
      if (kodn == 450) line450 = static_cast<long>(i + 1);
      if (kodn == 200 && line200 == 0) line200 = static_cast<long>(i + 1);
      // Does not overwrite, so of several records with one code the first is kept.
      byCode.emplace(kodn, static_cast<long>(i + 1));
    }
    // Revenue lines stop before the line 200 and before the expenditure lines.
    long revenueLast = std::min<long>(58, expenditureStart_);
    if (line200 > 0) revenueLast = std::min(revenueLast, line200 - 1);
    long revenue = 1, expenditure = expenditureStart_;
    std::vector<std::pair<long, const Entry*>> detail;
    std::vector<const Entry*> overflow;
    std::vector<std::pair<long, const Entry*>> coded;
    for (const Entry* e : order) {
      const double c = e->code;
      const bool isDetail = (c > 10 && c < 200) || (c > 200 && c < 450);
      bool zero = true;
      for (int i = 1; i <= 5; ++i) zero = zero && e->sum[i] == 0;
      if (isDetail && zero) continue;
      if (c >= 450 || c == 10 || c == 200) {
        auto it = byCode.find(c);
        if (it != byCode.end()) coded.push_back({it->second, e});
        else notes_.push_back("строки с кодом " + AllTrim(Str(c)) + " нет в бланке: " + AllTrim(e->key));
      } else if (c > 10 && c < 200) {
        // The counter starts at 1 and is raised first, so revenue begins on record 2.
        if (++revenue > revenueLast) overflow.push_back(e);
        else detail.push_back({revenue, e});
      } else if (c > 200 && c < 450) {
        if (++expenditure > line450 - 1 || expenditure > static_cast<long>(recs.size())) overflow.push_back(e);
        else detail.push_back({expenditure, e});
      } else {
        notes_.push_back("строка без кода не размещена: " + AllTrim(e->key));
      }
    }
    if (!overflow.empty()) {
      *error = "Строки свода не помещаются в свои разделы бланка. Не помещаются:" + Names(overflow) +
               "\rФормирование СВОДА прервано.";
      return false;
    }
    for (const auto& [rec, e] : coded) {
      // Only amounts are stored for coded lines, so the blank keeps its own titles.
      svod.GoTo(recs[static_cast<std::size_t>(rec - 1)]);
      for (int c = 1; c <= 5; ++c) PutIf(svod, "N" + std::to_string(c), Value(e->sum[c]));
    }
    for (const auto& [rec, e] : detail) {
      if (rec > static_cast<long>(recs.size())) continue;
      svod.GoTo(recs[static_cast<std::size_t>(rec - 1)]);
      // A record whose code is above 820 belongs to another part of the blank and is not
      // overwritten by a detail.
      if (keyed::NumIf(svod, "KODN") > 820) continue;
      PutIf(svod, "NAME", Value(e->key));
      for (int c = 1; c <= 5; ++c) PutIf(svod, "N" + std::to_string(c), Value(e->sum[c]));
    }
    svod.GoTop();
    return true;
  }

 private:
  long expenditureStart_;
  // Leads from a row's key by record number to the key it was stored under. It must last across
  // members, or the same row of the next member would be numbered anew.
  std::map<std::string, std::string> renumbered_;
};
}  // namespace

// Gives a new, empty collector owned by the caller. An unlisted number gives null, which the
// caller has to test for.
std::unique_ptr<KeyedVariant> MakeKeyedVariant(int es_NN) {
  switch (es_NN) {
    case 1: return std::make_unique<Variant769>();
    case 2: return std::make_unique<Variant28>();
    case 3: return std::make_unique<Variant790>();
    case 4: return std::make_unique<Variant714>();
    case 5: return std::make_unique<Variant712>();
    case 6: return std::make_unique<Variant724>();
    case 7:
    // Variants 7 and 8 share one class and differ only in where expenditure starts, so the number
    // is passed on.
    case 8: return std::make_unique<VariantRevenue>(es_NN);
    default: return nullptr;
  }
}

}  // namespace tamrel
