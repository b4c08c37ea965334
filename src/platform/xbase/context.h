#pragma once
// The working context: the public variables the system declares at start-up, as one
// typed struct reached through one accessor and replaceable in tests. The shell fills it;
// every subsystem reads it. Fields are also readable from the memory-variable store by name.
#include <string>

#include <string_view>

#include "platform/xbase/date.h"
#include "platform/xbase/value.h"

namespace tamrel {

struct WorkContext {
  // Period
  int GODD = 0;     // reporting year
  int nKvart = 0;   // 1..4, 0 not chosen
  // Installation
  int MEDIKI = 1;       // institution type
  int P_PRM_USER = 1;   // user role: 1 consolidating body, 2 institution
  // Paths (each ends with a separator)
  std::string MARPLAN, MARREG, MARV, MARGUR;
  std::string MARDB;    // chosen institution's folder
  // Chosen institution
  int kodorg = 0;
  std::string naorg, ry1, ry2, ry3, ry4, ry5, koKPP, OKTMOkod, REENUMkod, GLAVVA, Imma;
  int NUFA = 0;         // consolidated kind
  // Chosen report
  std::string IMA, IM, IZZ;
  int grupa = 0;
  int kstolb = 0;
  std::string namm[18];  // namm1..namm17 (index 0 unused)
  Date printDate;

  // ---- Added for the catalog (institutions, reports, kinds, books) ----
  // Period names (set by the period choice)
  std::string nam_peri = "Период не выбран";
  std::string IMOTH, IMFOR, IMPROV;  // period catalogue / in-form / link formula file names
  // Chosen institution, further codes
  std::string kokop, kokon, RYKOV_POLN, GLBUX_POLN, ORG_POLN;
  std::string RAZZDEL[5];  // RAZZDEL1..RAZZDEL4 (index 0 unused)
  // Consolidated kind
  std::string ZA_NUFA;
  double KO_NUFA = 0;
  // Working mode and open book
  int CHE = 0;      // 1 one institution, 3 consolidated, 4/5 reference book open
  int CKP = 0;      // number of the open reference book
  int Peh_Exl = 1;  // 1 entry, 2 spreadsheet output
  // Chosen report, further values
  int N = 0;        // catalogue KOD
  std::string izfor, imtext, dopima;
  int ndop = 0;
  int fope = 0;
  // Screen scale factors against the 1020x760 design
  double kxx = 1.0, kyy = 1.0;
};

WorkContext& Ctx();

// Reads a field of Ctx() by its name (case-insensitive; "NAMM1".."NAMM17", "RAZZDEL1"..
// "RAZZDEL4", "PRINTDATE");
// false for a name that is not a field. The default memory-variable store falls back to it.
bool LookupContextField(std::string_view name, Value& out);

}  // namespace tamrel
