#pragma once
// The working context: the public variables the system declares at start-up, as one
// typed struct reached through one accessor and replaceable in tests. The shell fills it;
// every subsystem reads it. Fields are also readable from the memory-variable store by name.
#include <string>

#include "platform/xbase/date.h"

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
};

WorkContext& Ctx();
void SetContextForTests(WorkContext* ctx);  // nullptr restores the default

}  // namespace tamrel
