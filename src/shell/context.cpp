/*
 * Gives the program its starting state, kept in two places: typed fields of the work context, and
 * public variables found by name. DeclareWindowVariables sets the period and the screen scale,
 * DeclareWorkingContext the empty choice of institution and report along with the zeroed form
 * cells and collectors. VarText, VarNum and SetVar are the short way to the named variables for
 * other code.
 */
#include "shell/context.h"

#include "platform/gui/geometry.h"
#include "platform/os/clock.h"
#include "platform/xbase/context.h"
#include "platform/xbase/date.h"
#include "platform/xbase/functions.h"
#include "platform/xbase/memvars.h"

namespace tamrel {

// An unknown name and a value that is not text both give an empty string, so a caller can't tell
// them from a blank variable.
std::string VarText(std::string_view name) {
  Value v;
  if (!Memvars().Lookup(name, v)) return {};
  return v.IsChar() ? v.str() : std::string();
}

// An unknown name gives 0. Unlike VarText there is no check of the type: whatever is found goes
// through num().
double VarNum(std::string_view name) {
  Value v;
  if (!Memvars().Lookup(name, v)) return 0;
  return v.num();
}

void SetVar(std::string_view name, Value v) { Memvars().Set(name, std::move(v)); }

// The list is built at the first call and kept for the life of the program, so the returned
// reference stays valid. DeclareWorkingContext declares a variable for each name; a collector left
// out here is not declared there.
const std::vector<std::string>& CollectorNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> n;
    // Adds two names for each code, the code between prefix and ending: "VD", "2052", "N" and "K"
    // give VD2052N and VD2052K.
    auto both = [&n](const char* prefix, std::initializer_list<const char*> codes, const char* a,
                     const char* b) {
      for (const char* c : codes) {
        n.push_back(std::string(prefix) + c + a);
        n.push_back(std::string(prefix) + c + b);
      }
    };
    both("VD", {"2052", "2054", "2055", "2062", "2064", "2065", "2082", "2084", "2085", "2092", "2094",
                "2095", "2112", "2114", "2115", "2152", "2154", "2155", "3032", "3034", "3035"},
         "N", "K");
    both("WD", {"2052",  "2054",  "2055",  "2082",  "2084",  "2085",  "2092",  "2094",  "2095",  "2112",
                "2114",  "2115",  "2132",  "2134",  "2135",  "3022",  "3024",  "3025",  "3032",  "3034",
                "3035",  "33012", "33014", "33015", "33022", "33024", "33025", "33032", "33034", "33035",
                "33042", "33044", "33045", "33052", "33054", "33055", "33062", "33064", "33065", "33072",
                "33074", "33075", "33082", "33084", "33085", "33092", "33094", "33095", "33102", "33104",
                "33105", "33112", "33114", "33115", "33122", "33124", "33125", "33132", "33134", "33135",
                "34022", "34024", "34025", "34032", "34034", "34035", "34062", "34064", "34065", "40142",
                "40144", "40145", "40162", "40164", "40165"},
         "N", "K");
    // These six codes already have their N and K names from the WD list above; here each gets two
    // more, such as WD2112O and WRZ2112.
    for (const char* c : {"2112", "2114", "2115", "2132", "2134", "2135"}) {
      n.push_back(std::string("WD") + c + "O");
      n.push_back(std::string("WRZ") + c);
    }
    for (const char* c :
         {"1202", "1204", "1302", "1304", "1402", "1404", "1502", "1504", "1505", "1525", "1602", "1604",
          "1605", "1625", "1702", "1704", "1705", "1722", "1724", "1725", "1732", "1734", "1735", "1802",
          "1804", "1805", "1812", "1814", "1815", "1832", "1834", "1835", "1892", "1894", "1895", "1902",
          "1904", "1905", "1912", "1914", "1915", "1952", "1954", "1955", "1992", "1994", "1995", "2112",
          "2114", "2115", "2122", "2124", "2125", "2132", "2134", "2135", "2212", "2214", "2215", "2222",
          "2224", "2225", "2232", "2234", "2235", "2242", "2244", "2245", "2252", "2254", "2255", "2262",
          "2264", "2265", "2272", "2274", "2275", "2282", "2284", "2285", "2292", "2294", "2295", "2402",
          "2404", "2405", "2602", "2604", "2605", "2622", "2624", "2625", "2662", "2664", "2665", "2712",
          "2714", "2715", "2722", "2724", "2725", "2802", "2804", "2805", "2902", "2904", "2905", "2952",
          "2954", "2955", "2962", "2964", "2965", "2972", "2974", "2975"})
      n.push_back(std::string("RS") + c);
    // Every prefix is joined with every code, 5 by 19, which makes 95 names from KWR111 to
    // KWK5853.
    for (const char* p : {"KWR", "KWRP", "KWK2", "KWK4", "KWK5"})
      for (const char* c : {"111", "112", "113", "119", "241", "243", "244", "245", "321", "323", "340",
                            "350", "360", "406", "407", "831", "851", "852", "853"})
        n.push_back(std::string(p) + c);
    for (const char* c : {"211", "212", "213", "214", "221", "222", "223", "224", "225", "226", "227", "228",
                          "229", "240", "241", "242", "250", "252", "253", "260", "262", "263", "266", "267",
                          "270", "273", "290", "291", "292", "293", "294", "295", "296", "297", "310", "320",
                          "330", "340", "341", "342", "343", "344", "345", "346", "347", "349"})
      n.push_back(std::string("KG") + c);
    both("SO", {"25314", "25525", "40144", "40145"}, "D", "K");
    return n;
  }();
  return names;
}

// Writes the year into the four period captions, so for 2026 atit1 ends in 2026. The captions are
// plain text and don't follow the year: after a change of GODD this has to be called again.
void BuildPeriodCaptions() {
  const std::string year = Str(Ctx().GODD, 4);
  SetVar("atit1", Value("1 квартал " + year));
  SetVar("atit2", Value("1 полугодие " + year));
  SetVar("atit3", Value("3 квартал " + year));
  SetVar("atit4", Value("год " + year));
}

void DeclareWindowVariables() {
  MemVars& m = Memvars();
  WorkContext& c = Ctx();
  const Date today = Today();
  c.GODD = today.Year();
  // In January and February the working year is still the previous one: 15 February 2026 gives
  // 2025, 1 March 2026 gives 2026.
  if (today.Month() < 3) c.GODD = today.Year() - 1;
  // Quarter 0 goes with the captions saying that no period is chosen.
  c.nKvart = 0;
  c.Imma = "Организация не выбрана";
  c.nam_peri = "Период не выбран";
  m.DeclarePublic("PERIOD", Value("Период не выбран "));
  m.DeclarePublic("nvvkvar", Value(0));
  m.DeclarePublic("nvvperi", Value("Период не выбран "));
  m.DeclarePublic("nvvnamp", Value("Период не выбран "));
  m.DeclarePublic("atit5", Value("Период не выбран"));
  m.DeclarePublic("BUD_peri", Value("Период не выбран"));
  m.DeclarePublic("Font_all", Value("10.Helv"));
  // Declared empty first and filled by the next call. In the other order the blank start values
  // would come after the captions.
  for (const char* n : {"atit1", "atit2", "atit3", "atit4"}) m.DeclarePublic(n, Value(""));
  // Reads GODD, so it has to stay below the lines that settle the year.
  BuildPeriodCaptions();
  const gui::ScreenLayout layout = gui::ScreenLayout::ForDesktop(gui::DesktopSize());
  // One factor serves both directions, so positions scaled by kxx and kyy keep their proportions.
  c.kxx = c.kyy = layout.factor;
  m.DeclarePublic("xxmax", Value(layout.mainWindow.width));
  m.DeclarePublic("yymax", Value(layout.mainWindow.height));
}

// Declares A1 to A440 and AA1 to AA650 as numeric zeros, 1090 variables in all. The numbers carry
// no leading zeros, so a cell has to be looked up as A7, not A007.
void ZeroFormCells() {
  MemVars& m = Memvars();
  for (int i = 1; i <= 440; ++i) m.DeclarePublic("A" + std::to_string(i), Value(0));
  for (int i = 1; i <= 650; ++i) m.DeclarePublic("AA" + std::to_string(i), Value(0));
}

// Puts the context into the state before any choice is made. The start values differ on purpose of
// use: "" for text, 0 or 1 for numbers, and an empty Value() where no type is settled yet.
void DeclareWorkingContext() {
  MemVars& m = Memvars();
  WorkContext& c = Ctx();
  c.MEDIKI = 1;
  // DunmereEmail lets only the value 1 through, so with this default the mailing is refused.
  c.P_PRM_USER = 2;
  c.MARREG.clear();
  c.MARV.clear();
  m.DeclarePublic("DU_MEDIK", Value());
  for (const char* n : {"BA", "IIINN", "RYKOV", "GLBUX", "ryfin", "CE2"}) m.DeclarePublic(n, Value(""));
  for (const char* n : {"DASE", "BEG_DATE", "END_DATE", "MES_NAH", "DME", "YE_MO", "YE_MO2", "DATTEX"})
    m.DeclarePublic(n, Value());
  for (const char* n : {"ISIF", "IPRO", "IOTH"}) m.DeclarePublic(n, Value(0));
  m.DeclarePublic("stKvart", Value(1));
  // Chosen institution, kind and report: nothing chosen.
  c.kodorg = 0;
  c.naorg = c.ry1 = c.ry2 = c.ry3 = c.ry4 = c.ry5 = c.koKPP = "";
  c.RYKOV_POLN = c.GLBUX_POLN = c.ORG_POLN = c.OKTMOkod = c.REENUMkod = c.GLAVVA = "";
  // Empties the elements one by one and leaves their number as it is.
  for (auto& r : c.RAZZDEL) r.clear();
  c.MARDB.clear();
  c.NUFA = 0;
  // Blank here means 15 spaces, unlike the empty strings above, so a check for emptiness has to
  // trim first.
  c.ZA_NUFA = std::string(15, ' ');
  c.KO_NUFA = -1;
  c.CHE = 1;
  c.Peh_Exl = 1;
  c.IMA = c.IM = c.IZZ = "";
  for (auto& n : c.namm) n.clear();
  m.DeclarePublic("NUFAA", Value(1));
  m.DeclarePublic("OTKR", Value(0));
  c.ndop = 0;
  for (const char* n : {"ISTOLB", "wekva", "nsta", "II", "IM2", "MEE", "starima"}) m.DeclarePublic(n, Value());
  m.DeclarePublic("nVKOL769", Value(3));
  m.DeclarePublic("kALGOR769", Value(1));
  m.DeclarePublic("mk1", Value::Array());
  m.DeclarePublic("P_CNT_ERR", Value(0));
  c.CKP = 1;
  for (const char* n : {"aSizeR", "aPosR"}) m.DeclarePublic(n, Value());
  m.DeclarePublic("nab", Value(1));
  ZeroFormCells();
  // Collectors start as numeric zeros, so sums can be added to them without a first assignment.
  for (const auto& name : CollectorNames()) m.DeclarePublic(name, Value(0));
}

}  // namespace tamrel
