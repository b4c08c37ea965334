/*
 * Sums rows of report forms into public variables whose names are put together from a family
 * prefix, a code and often a digit. The tables at the top feed two name lists, which serve
 * declaration and reset; the ZABOR functions build the same names again while they walk the rows.
 * Tables and collectors must therefore agree on the spelling of a name. A reset has to come before
 * the collectors of a new check, because Add goes on from the value it finds. MEDIKI and GODD of
 * the work context decide which rows and names count.
 */
#include "checks/collectors.h"

#include <cstdio>
#include <set>

#include "checks/protocol.h"
#include "platform/xbase/context.h"
#include "platform/xbase/functions.h"
#include "platform/xbase/memvars.h"
#include "forms/line769.h"

namespace tamrel::checks {

namespace {

// A code added here gets variables in the KWR, KWRP and KWK families at once. ZABOR_737, however,
// fills KWRP only through the pairs in k737, so the two tables have to be kept in step.
const char* const kKvr[] = {"111", "112", "113", "119", "241", "243", "244", "245", "321", "323",
                            "340", "350", "360", "406", "407", "831", "851", "852", "853"};

// 714 income ranges (Table 1): range low, high (inclusive), digits, single code add-ons.
struct IncomeLine {
  int lo, hi;
  const char* name;  // three digits of the name
  const char* digits;
};
// Rows overlap on purpose: a range row sums its whole span and a single-code row repeats part of
// it under its own name. The digits decide which RS names are declared, and ZABOR_710 skips a
// digit that the matching row does not list.
const IncomeLine kIncome[] = {
    {120, 129, "120", "42"},  {130, 139, "130", "42"},  {140, 149, "140", "42"},  {150, 159, "150", "425"},
    {152, 152, "152", "5"},   {160, 169, "160", "425"}, {162, 162, "162", "5"},   {170, 179, "170", "425"},
    {172, 172, "172", "425"}, {173, 173, "173", "425"}, {180, 188, "180", "425"}, {181, 181, "181", "425"},
    {183, 183, "183", "425"}, {189, 189, "189", "425"}, {190, 199, "190", "425"}, {191, 191, "191", "425"},
    {195, 195, "195", "425"}, {199, 199, "199", "425"},
};
// Expense lines (Table 2): every digit of the form.
const IncomeLine kExpense[] = {
    {211, 211, "211", "425"}, {212, 212, "212", "425"}, {213, 213, "213", "425"}, {221, 221, "221", "425"},
    {222, 222, "222", "425"}, {223, 223, "223", "425"}, {224, 224, "224", "425"}, {225, 225, "225", "425"},
    {226, 226, "226", "425"}, {227, 227, "227", "425"}, {228, 228, "228", "425"}, {229, 229, "229", "425"},
    {240, 249, "240", "425"}, {260, 269, "260", "425"}, {262, 262, "262", "425"}, {266, 266, "266", "425"},
    {271, 271, "271", "425"}, {272, 272, "272", "425"}, {280, 289, "280", "425"}, {290, 299, "290", "425"},
    {295, 295, "295", "425"}, {296, 296, "296", "425"}, {297, 297, "297", "425"},
};
// These codes form RS names without a digit, such as RS211; ZABOR_710 uses them when MEDIKI is 2.
const char* const kStateOwned[] = {"211", "212", "213", "221", "222", "223", "224", "225", "226", "231", "232",
                                   "234", "241", "242", "251", "252", "253", "261", "262", "263", "271", "272",
                                   "273", "290", "291", "292", "293", "294", "295", "296", "297", "298", "299"};
const char* const kStateOwnedReset[] = {"RS110", "RS120", "RS130", "RS140", "RS151", "RS152", "RS153",
                                        "RS160", "RS171", "RS172", "RS173", "RS174", "RS175", "RS176",
                                        "RS180", "RS189", "WD3011N", "WD34061N", "WD3011K", "WD34061K"};
// KG (Table 1 of 724): range names and single-code names.
const char* const kKgNames[] = {"211", "212", "213", "214", "221", "222", "223", "224", "225", "226", "227", "228",
                                "229", "240", "241", "242", "250", "252", "253", "260", "262", "263", "266", "267",
                                "270", "273", "290", "291", "292", "293", "294", "295", "296", "297", "310", "320",
                                "330", "340", "341", "342", "343", "344", "345", "346", "347", "349"};
// 737 rows (Table 2).
const std::pair<int, const char*> k737[] = {{203, "111"}, {204, "112"}, {205, "113"}, {206, "119"}, {221, "241"},
                                             {222, "243"}, {223, "244"}, {224, "245"}, {227, "321"}, {228, "323"},
                                             {229, "340"}, {230, "350"}, {231, "360"}, {233, "406"}, {234, "407"},
                                             {238, "831"}, {240, "851"}, {241, "852"}, {242, "853"}};

// The set drops repeats while the vector keeps the order of first appearance. RS1605, for one,
// comes from the 160 row with digit 5 and again from the explicit add.
std::vector<std::string> RsNamesMediki1() {
  std::set<std::string> seen;
  std::vector<std::string> v;
  auto add = [&](const std::string& n) {
    if (seen.insert(n).second) v.push_back(n);
  };
  for (const auto& l : kIncome)
    for (const char* d = l.digits; *d; ++d) add(std::string("RS") + l.name + *d);
  add("RS1605");
  add("RS1625");
  for (const auto& l : kExpense)
    for (const char* d = l.digits; *d; ++d) add(std::string("RS") + l.name + *d);
  return v;
}

// This list has to cover the names ZABORVW can write. A name left out would still be created on
// first use, but OBNUVW would pass it by, and an accumulating sum would carry over into the next
// check.
std::vector<std::string> Family769() {
  std::vector<std::string> v;
  auto digits = [](const char* ds, auto f) {
    for (const char* d = ds; *d; ++d) f(*d);
  };
  for (const char* part : {"205", "206", "208", "209", "211", "215", "303"})
    digits("4521", [&](char d) {
      v.push_back(std::string("VD") + part + d + "N");
      v.push_back(std::string("VD") + part + d + "K");
    });
  std::vector<std::string> wdParts = {"205", "208", "209", "302", "303"};
  // The leading zero keeps the part four characters long: 9 gives 3309 and 10 gives 3310, the same
  // text that ZABORVW prints with 33%02d.
  for (int i = 1; i <= 13; ++i) {
    wdParts.push_back((i < 10 ? "330" : "33") + std::to_string(i));
  }
  for (const char* p : {"3402", "3403", "4014", "4016"}) wdParts.push_back(p);
  for (const auto& part : wdParts)
    digits("4521", [&](char d) {
      v.push_back("WD" + part + d + "N");
      v.push_back("WD" + part + d + "K");
    });
  digits("452", [&](char d) {
    v.push_back(std::string("WD3406") + d + "N");
    v.push_back(std::string("WD3406") + d + "K");
  });
  for (const char* part : {"211", "213"})
    digits("452", [&](char d) {
      for (const char* s : {"N", "K", "O"}) v.push_back(std::string("WD") + part + d + s);
    });
  for (const char* n : {"SO25314D", "SO25314K", "SO25525D", "SO25525K", "SO40144D", "SO40144K", "SO40145D", "SO40145K"})
    v.push_back(n);
  digits("245", [&](char d) {
    for (const char* k : kKvr) v.push_back(std::string("KWK") + d + k);
  });
  for (const char* n : {"WRZ2114", "WRZ2115", "WRZ2112", "WRZ2134", "WRZ2135", "WRZ2132"}) v.push_back(n);
  return v;
}

std::vector<std::string> Family710() {
  std::vector<std::string> v = RsNamesMediki1();
  for (const char* c : kStateOwned) v.push_back(std::string("RS") + c);
  for (const char* n : kStateOwnedReset) v.push_back(n);
  for (const char* k : kKvr) v.push_back(std::string("KWR") + k);
  for (const char* k : kKvr) v.push_back(std::string("KWRP") + k);
  for (const char* g : kKgNames) v.push_back(std::string("KG") + g);
  return v;
}

const std::vector<std::string>& Names710() {
  static const std::vector<std::string> v = Family710();
  return v;
}
const std::vector<std::string>& Names769() {
  static const std::vector<std::string> v = Family769();
  return v;
}

// An unknown name is declared with x as its first value, so a collector also works on names that
// were not declared at start-up.
void Add(const std::string& name, double x) {
  MemVars& vars = Memvars();
  Value* p = vars.Find(name);
  if (p && p->IsNum()) {
    *p = Value(p->num() + x);
    return;
  }
  vars.DeclarePublic(name, Value(x));
}
// Overwrites where Add accumulates: if two rows write the same name, the later row counts.
void Assign(const std::string& name, double x) {
  MemVars& vars = Memvars();
  if (Value* p = vars.Find(name)) {
    *p = Value(x);
    return;
  }
  vars.DeclarePublic(name, Value(x));
}

// Since Assign declares what it does not find, a reset also creates names that are still absent.
void Zero(const std::vector<std::string>& names) {
  for (const auto& n : names) Assign(n, 0);
}

// False (with a protocol line) when the form lacks a field the collector reads.
bool HasFields(const forms::FormModel& m, std::initializer_list<const char*> fields, const std::string& title) {
  // The search ends at the first missing field, so a form gets one note however many fields it
  // lacks. Collectors call this before their row loop, which keeps a form from being summed
  // halfway.
  for (const char* f : fields) {
    if (m.HasField(f)) continue;
    // A note, not an error of the report: the links that read these sums say what is wrong.
    ProtocolLine(AllTrim(title));
    ProtocolLine(std::string("В форме нет поля ") + f + ": суммы для связей между формами не собраны");
    ProtocolLine(Dashes(60));
    return false;
  }
  return true;
}

// The result is padded on the left to three characters: 211 becomes "211", while 5 gets two
// leading blanks and so equals no code in the tables.
std::string Code3(double v) { return Str(v, 3); }

}  // namespace

const std::vector<std::string>& AllCollectorNames() {
  static const std::vector<std::string> all = [] {
    std::vector<std::string> v = Names710();
    for (const auto& n : Names769()) v.push_back(n);
    return v;
  }();
  return all;
}

// An existing variable keeps its value here, so this call does not replace a reset.
void DeclareCollectors() {
  for (const auto& n : AllCollectorNames())
    if (!Memvars().Exists(n)) Memvars().DeclarePublic(n, Value(0));
}

void OBNUVW710() { Zero(Names710()); }
void OBNUVW() { Zero(Names769()); }

// With MEDIKI 1, KODN separates income rows (80 to 400) from expense rows (410 to 1190), TTN4
// picks the digit and the pair of columns, and TTN5 picks the names that receive the difference.
// With MEDIKI 2 only expense rows of account 140120 count, under names without a digit. Years
// before 2018 add nothing and leave no note.
void ZABOR_710(const forms::FormModel& m, const std::string& title) {
  const WorkContext& c = Ctx();
  if (c.GODD < 2018) return;
  if (!HasFields(m, {"KODN", "TTN4", "TTN5", "N1", "N2", "N3", "N4"}, title)) return;
  for (long r = 1; r <= m.RecCount(); ++r) {
    if (m.Deleted(r)) continue;
    const double kodn = m.Num(r, "KODN"), acc = m.Num(r, "TTN4"), kosgu = m.Num(r, "TTN5");
    const double n1 = m.Num(r, "N1"), n2 = m.Num(r, "N2"), n3 = m.Num(r, "N3"), n4 = m.Num(r, "N4");
    if (c.MEDIKI == 1) {
      if (kodn >= 80 && kodn <= 400) {
        const double a = n2 - n1, b = n4 - n3;
        char d = 0;
        double x = 0;
        if (acc == 440110) d = '4', x = b;
        else if (acc == 240110) d = '2', x = b;
        else if (acc == 540110) d = '5', x = a;
        else if (acc == 640110) {
          // Account 640110 has no digit of its own: it joins the digit 5 names that 540110 also
          // feeds, and then skips the table loop. A TTN5 of 162 goes into both RS1605 and RS1625.
          if (kosgu >= 160 && kosgu <= 169) Add("RS1605", a);
          if (kosgu == 162) Add("RS1625", a);
          continue;
        } else continue;
        // The loop does not stop at a match. TTN5 181 with digit 4 is added to RS1804 and RS1814;
        // TTN5 152 with digit 4 reaches only RS1504, because the 152 row lists digit 5 alone.
        for (const auto& l : kIncome)
          if (kosgu >= l.lo && kosgu <= l.hi && std::string(l.digits).find(d) != std::string::npos)
            Add(std::string("RS") + l.name + d, x);
      } else if (kodn >= 410 && kodn <= 1190) {
        // The subtraction runs the other way round than for income: there N1 10 and N2 110 give
        // 100, here N1 110 and N2 10 do.
        const double a = n1 - n2, b = n3 - n4;
        char d = 0;
        double x = 0;
        if (acc == 440120) d = '4', x = b;
        else if (acc == 240120) d = '2', x = b;
        else if (acc == 540120) d = '5', x = a;
        else continue;
        // No digit test is needed, since each expense row lists 4, 2 and 5. TTN5 262 with digit 4
        // goes into RS2604 and RS2624.
        for (const auto& l : kExpense)
          if (kosgu >= l.lo && kosgu <= l.hi) Add(std::string("RS") + l.name + d, x);
      }
    } else if (c.MEDIKI == 2) {
      if (kodn < 410 || kodn > 1190 || acc != 140120) continue;
      const std::string code = Code3(kosgu);
      const double a = n1 - n2;
      // RS290 takes the whole span 290 to 299, so the loop below leaves code 290 out; otherwise
      // such a row would count twice. Code 291 goes into RS290 and RS291.
      if (kosgu >= 290 && kosgu <= 299) Add("RS290", a);
      for (const char* s : kStateOwned)
        if (code == s && code != "290") Add(std::string("RS") + s, a);
    }
  }
}

// Adds to the same RS names as ZABOR_710, though the code comes from TTN7 here. Both collectors
// must run after one common OBNUVW710; a reset between them would lose the sums of the first.
void ZABOR_712(const forms::FormModel& m, const std::string& title) {
  const WorkContext& c = Ctx();
  if (c.MEDIKI != 1) return;
  if (!HasFields(m, {"KODN", "TTN4", "TTN7", "N1", "N2", "N3", "N4"}, title)) return;
  for (long r = 1; r <= m.RecCount(); ++r) {
    if (m.Deleted(r)) continue;
    const double kodn = m.Num(r, "KODN"), acc = m.Num(r, "TTN4"), kosgu = m.Num(r, "TTN7");
    if (kodn < 101 || kodn > 304) continue;
    char d = acc == 440110 ? '4' : acc == 240110 ? '2' : 0;
    if (!d) continue;
    const double n1 = m.Num(r, "N1"), n2 = m.Num(r, "N2");
    // From 2019 on, N3 and N4 belong to the amount: N1 100, N3 20 and N4 5 give 125, in earlier
    // years 100.
    const double amount = c.GODD >= 2019 ? n1 + m.Num(r, "N3") + m.Num(r, "N4") : n1;
    for (const auto& l : kExpense)
      if (kosgu >= l.lo && kosgu <= l.hi) Add(std::string("RS") + l.name + d, kosgu == 272 ? n1 : amount);
    // These two sums take every row that got this far, whatever its TTN7. With digit 4, TTN7 211,
    // N1 100, N2 7 and the other columns zero, RS2114 grows by 100, RS1304 by 107 and RS2724 by 7.
    Add(std::string("RS130") + d, amount + n2);
    Add(std::string("RS272") + d, n2);
  }
}

// One amount, N4, is booked twice independently: by N2 into a KWR sum and by N1 into the KG sums.
// Rows with KODN 900 stay out of both.
void ZABOR_724(const forms::FormModel& m, const std::string& title) {
  if (!HasFields(m, {"KODN", "N1", "N2", "N4"}, title)) return;
  for (long r = 1; r <= m.RecCount(); ++r) {
    if (m.Deleted(r) || m.Num(r, "KODN") == 900) continue;
    const double amount = m.Num(r, "N4");
    const std::string kvr = Code3(m.Num(r, "N2"));
    for (const char* k : kKvr)
      if (kvr == k) Add(std::string("KWR") + k, amount);
    const double g = m.Num(r, "N1");
    const std::string code = Code3(g);
    auto one = [&](const char* name) { Add(std::string("KG") + name, amount); };
    // Repeats the amount under a single code after one() has booked its range: N1 262 goes into
    // KG260 and KG262, N1 265 only into KG260.
    auto extra = [&](std::initializer_list<const char*> singles) {
      for (const char* s : singles)
        if (code == s) one(s);
    };
    // The name is taken from the printed code here, so N1 must be whole; a value such as 228.6
    // would be printed without its decimals and land under a code it does not have.
    if (g == 211 || g == 212 || g == 213 || g == 214 || (g >= 221 && g <= 229 && g == static_cast<int>(g)))
      one(code.c_str());
    else if (g >= 240 && g < 250) one("240"), extra({"241", "242"});
    else if (g >= 250 && g < 260) one("250"), extra({"252", "253"});
    else if (g >= 260 && g < 270) one("260"), extra({"262", "263", "266", "267"});
    else if (g >= 270 && g < 280) one("270"), extra({"273"});
    else if (g >= 290 && g < 300) one("290"), extra({"291", "292", "293", "294", "295", "296", "297"});
    else if (g >= 310 && g < 320) one("310");
    else if (g >= 320 && g < 330) one("320");
    else if (g >= 330 && g < 340) one("330");
    else if ((g >= 340 && g <= 346) || g == 349) one("340"), extra({"349", "341", "342", "343", "344", "345", "346"});
    else if (g == 347) one("347");
  }
}

void ZABOR_737(const forms::FormModel& m, const std::string& title) {
  if (!HasFields(m, {"KODN", "N2", "N3", "N4"}, title)) return;
  for (long r = 1; r <= m.RecCount(); ++r) {
    if (m.Deleted(r)) continue;
    const double kodn = m.Num(r, "KODN");
    // The bounds are exclusive, and a KODN inside them still needs a pair in k737: 203 adds N2 +
    // N3 + N4 to KWRP111, while 225 adds nothing.
    if (!(kodn > 200 && kodn < 250)) continue;
    for (const auto& [code, kvr] : k737)
      if (kodn == code) Add(std::string("KWRP") + kvr, m.Num(r, "N2") + m.Num(r, "N3") + m.Num(r, "N4"));
  }
}

namespace {

// The defaults mean a form that is not collected. For a known one, payables chooses between the WD
// and VD accounts, and f is the digit put into the variable names.
struct Form769 {
  bool known = false, payables = false;
  char f = 0;
};
// The same catalogue code means different digits by MEDIKI: 13 gives 5 when it is 1, and otherwise
// 1, so one account ends up in VD2055N or in VD2051N.
Form769 FormOf(double kiin) {
  const int k = static_cast<int>(kiin);
  if (Ctx().MEDIKI == 1) {
    switch (k) {
      case 14: return {true, false, '4'};
      case 13: return {true, false, '5'};
      case 17: return {true, false, '2'};
      case 16: return {true, true, '4'};
      case 15: return {true, true, '5'};
      case 18: return {true, true, '2'};
      default: return {};
    }
  }
  if (k == 13) return {true, false, '1'};
  if (k == 15) return {true, true, '1'};
  return {};
}

}  // namespace

// A row is used in two stages: K1 is compared with fixed account numbers, then a detail row is
// also sorted by the code inside NAME. Neither the fields nor the deletion mark are checked here;
// the overload for a whole form does that before it calls.
void ZABORVW(const forms::FormModel& m, long r, double kiin) {
  const Form769 kind = FormOf(kiin);
  if (!kind.known) return;
  const char f = kind.f;
  const std::string fs(1, f);
  const double k1 = m.Num(r, "K1"), n1 = m.Num(r, "N1"), n4 = m.Num(r, "N4"), n6 = m.Num(r, "N6"), n8 = m.Num(r, "N8");
  // N1 goes to the name ending in N and N8 to the one ending in K: K1 20500000 on form 14 with
  // MEDIKI 1 sets VD2054N and VD2054K.
  auto nk = [&](const std::string& fam, const std::string& part) {
    Assign(fam + part + fs + "N", n1);
    Assign(fam + part + fs + "K", n8);
  };
  if (!kind.payables) {
    static const std::pair<double, const char*> vd[] = {{20500000, "205"}, {20600000, "206"}, {20800000, "208"},
                                                        {20900000, "209"}, {21010000, "211"}, {21005000, "215"},
                                                        {30300000, "303"}};
    for (const auto& [code, part] : vd)
      if (k1 == code) nk("VD", part);
    if (k1 == 20531 && f == '4') Assign("SO25314D", n4), Assign("SO25314K", n6);
    if (k1 == 20552 && f == '5') Assign("SO25525D", n4), Assign("SO25525K", n6);
  } else {
    static const std::pair<double, const char*> wd[] = {{20500000, "205"}, {20800000, "208"}, {20900000, "209"},
                                                        {30200000, "302"}, {30300000, "303"}, {30402, "3402"},
                                                        {30403, "3403"}, {40140, "4014"}, {40160, "4016"}};
    for (const auto& [code, part] : wd)
      if (k1 == code) nk("WD", part);
    // Only whole accounts from 30301 to 30313 pass, which keeps the number at two digits: 30307
    // becomes 3307 and, with digit 4, sets WD33074N and WD33074K.
    if (k1 >= 30301 && k1 <= 30313 && k1 == static_cast<long>(k1)) {
      char b[16];
      std::snprintf(b, sizeof b, "33%02d", static_cast<int>(k1) - 30300);
      nk("WD", b);
    }
    if (f != '1') {
      if (k1 == 30406) nk("WD", "3406");
      if (k1 == 30211) {
        Assign("WD211" + fs + "N", n1);
        Assign("WD211" + fs + "K", n8);
        Assign("WD211" + fs + "O", Round(n8 - n1, 2));
      }
      // WD213 is added to, unlike WD211, because detail rows of both kinds of form change it too.
      // An Assign here would wipe out what they had already contributed.
      if (k1 == 30213) {
        Add("WD213" + fs + "N", n1);
        Add("WD213" + fs + "K", n8);
        Add("WD213" + fs + "O", Round(n8 - n1, 2));
      }
      if (k1 == 40140 && (f == '4' || f == '5')) {
        Assign("SO4014" + fs + "D", n4);
        Assign("SO4014" + fs + "K", n6);
      }
    }
  }
  if (!forms::IsDetail769(m.Num(r, "KODPOKAZ"))) return;
  const std::string code = StrTran(AllTrim(m.Text(r, "NAME")), " ", "");
  // Positions count from 1 once the blanks are gone: a holds characters 22 to 24, e holds 18 to
  // 20. A shorter text leaves them empty, and an empty string matches none of the codes below.
  const std::string a = Len(code) >= 24 ? SubStr(code, 22, 3) : std::string();
  const std::string e = Len(code) >= 20 ? SubStr(code, 18, 3) : std::string();
  if (!kind.payables) {
    // These rows are taken out of WD213 again. The signs keep O equal to K minus N: N1 100 and N8
    // 30 add -100 to N, -30 to K and 70 to O.
    if (f != '1' && a == "303" && e == "119") {
      Add("WD213" + fs + "N", -n1);
      Add("WD213" + fs + "K", -n8);
      Add("WD213" + fs + "O", Round(n1 - n8, 2));
    }
    return;
  }
  if (a == "208" || a == "302" || a == "303" || a == "304") {
    std::string v = e;
    const double ttn3 = m.Num(r, "TTN3");
    // A TTN3 of 100 or more takes precedence over the code cut from NAME. The field is optional,
    // which is why the overload below does not demand it.
    if (m.HasField("TTN3") && ttn3 >= 100) v = Str(ttn3, 3);
    // KWK names exist for digits 2, 4 and 5 only, so digit 1 is booked under 4.
    const char g = f == '1' ? '4' : f;
    for (const char* k : kKvr)
      if (v == k) Add(std::string("KWK") + g + k, n8);
  }
  if (f == '1') return;
  const std::string acc = Len(code) >= 29 ? SubStr(code, 22, 8) : std::string();
  // Here the full eight characters from position 22 must match, so a code shorter than 29
  // characters adds nothing. The growth N8 - N1 goes to WRZ211 for 111 and to WRZ213 for 119.
  if (a == "401" && (acc == "40160000" || acc == "40161000")) {
    if (e == "111") Add("WRZ211" + fs, Round(n8 - n1, 2));
    if (e == "119") Add("WRZ213" + fs, Round(n8 - n1, 2));
  } else if (a == "303" && e == "119") {
    Add("WD213" + fs + "N", n1);
    Add("WD213" + fs + "K", n8);
    Add("WD213" + fs + "O", Round(n8 - n1, 2));
  }
}

void ZABORVW(const forms::FormModel& m, double kiin, const std::string& title) {
  // The form code is tested before the fields, so a form that is not collected leaves no note
  // about missing ones.
  if (!FormOf(kiin).known) return;
  if (!HasFields(m, {"K1", "KODPOKAZ", "NAME", "N1", "N4", "N6", "N8"}, title)) return;
  for (long r = 1; r <= m.RecCount(); ++r)
    if (!m.Deleted(r)) ZABORVW(m, r, kiin);
}

}  // namespace tamrel::checks
