#include "platform/xbase/context.h"

#include <cstdlib>

#include "platform/xbase/memvars.h"
#include "platform/xbase/testing.h"

namespace tamrel {

namespace {
WorkContext g_defaultContext;
WorkContext* g_testContext = nullptr;
}  // namespace

WorkContext& Ctx() { return g_testContext ? *g_testContext : g_defaultContext; }

void SetContextForTests(WorkContext* ctx) { g_testContext = ctx; }

bool LookupContextField(std::string_view name, Value& out) {
  const WorkContext& c = Ctx();
  const std::string n = UpperName(name);
  struct IntField {
    const char* name;
    int WorkContext::*field;
  };
  static const IntField kInts[] = {
      {"GODD", &WorkContext::GODD},     {"NKVART", &WorkContext::nKvart},
      {"MEDIKI", &WorkContext::MEDIKI}, {"P_PRM_USER", &WorkContext::P_PRM_USER},
      {"KODORG", &WorkContext::kodorg}, {"NUFA", &WorkContext::NUFA},
      {"GRUPA", &WorkContext::grupa},   {"KSTOLB", &WorkContext::kstolb},
      {"CHE", &WorkContext::CHE},       {"CKP", &WorkContext::CKP},
      {"PEH_EXL", &WorkContext::Peh_Exl}, {"N", &WorkContext::N},
      {"NDOP", &WorkContext::ndop},     {"FOPE", &WorkContext::fope},
  };
  for (const auto& f : kInts) {
    if (n == f.name) {
      out = Value(c.*(f.field));
      return true;
    }
  }
  struct StrField {
    const char* name;
    std::string WorkContext::*field;
  };
  static const StrField kStrs[] = {
      {"MARPLAN", &WorkContext::MARPLAN}, {"MARREG", &WorkContext::MARREG},
      {"MARV", &WorkContext::MARV},       {"MARGUR", &WorkContext::MARGUR},
      {"MARDB", &WorkContext::MARDB},     {"NAORG", &WorkContext::naorg},
      {"RY1", &WorkContext::ry1},         {"RY2", &WorkContext::ry2},
      {"RY3", &WorkContext::ry3},         {"RY4", &WorkContext::ry4},
      {"RY5", &WorkContext::ry5},         {"KOKPP", &WorkContext::koKPP},
      {"OKTMOKOD", &WorkContext::OKTMOkod}, {"REENUMKOD", &WorkContext::REENUMkod},
      {"GLAVVA", &WorkContext::GLAVVA},   {"IMMA", &WorkContext::Imma},
      {"IMA", &WorkContext::IMA},         {"IM", &WorkContext::IM},
      {"IZZ", &WorkContext::IZZ},
      {"NAM_PERI", &WorkContext::nam_peri}, {"IMOTH", &WorkContext::IMOTH},
      {"IMFOR", &WorkContext::IMFOR},     {"IMPROV", &WorkContext::IMPROV},
      {"KOKOP", &WorkContext::kokop},     {"KOKON", &WorkContext::kokon},
      {"RYKOV_POLN", &WorkContext::RYKOV_POLN}, {"GLBUX_POLN", &WorkContext::GLBUX_POLN},
      {"ORG_POLN", &WorkContext::ORG_POLN}, {"ZA_NUFA", &WorkContext::ZA_NUFA},
      {"IZFOR", &WorkContext::izfor},     {"IMTEXT", &WorkContext::imtext},
      {"DOPIMA", &WorkContext::dopima},
  };
  for (const auto& f : kStrs) {
    if (n == f.name) {
      out = Value(c.*(f.field));
      return true;
    }
  }
  if (n.size() > 4 && n.compare(0, 4, "NAMM") == 0) {
    const std::string digits = n.substr(4);
    if (digits.size() <= 2 && digits.find_first_not_of("0123456789") == std::string::npos &&
        digits[0] != '0') {
      int i = std::atoi(digits.c_str());
      if (i >= 1 && i <= 17) {
        out = Value(c.namm[i]);
        return true;
      }
    }
  }
  if (n.size() == 8 && n.compare(0, 7, "RAZZDEL") == 0 && n[7] >= '1' && n[7] <= '4') {
    out = Value(c.RAZZDEL[n[7] - '0']);
    return true;
  }
  struct NumField {
    const char* name;
    double WorkContext::*field;
  };
  static const NumField kNums[] = {
      {"KO_NUFA", &WorkContext::KO_NUFA}, {"KXX", &WorkContext::kxx}, {"KYY", &WorkContext::kyy}};
  for (const auto& f : kNums) {
    if (n == f.name) {
      out = Value(c.*(f.field));
      return true;
    }
  }
  if (n == "PRINTDATE") {
    out = Value(c.printDate);
    return true;
  }
  return false;
}

}  // namespace tamrel
