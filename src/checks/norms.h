#pragma once
// Norm rules: control ratios between the lines of a form (NORM<yy><q>.DBF), a left side and a
// right side over the line variables Y<code> compared by a relation.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "forms/formmodel.h"
#include "platform/macro/macro.h"

namespace tamrel::checks {

enum class Relation { None, Equal, NotEqual, Less, Greater, LessEqual, GreaterEqual };

// The relation of a ZNAK as the rules accept it (trimmed, exact, letter case included):
// "", "=", ":=", "==" equal; "!=", "<>", "#", ".NOT." not equal; "<", ">", "<=", "=<", ">=",
// "=>"; anything else None (the rule is dropped).
Relation NormalizeRelation(const std::string& znak);
// The spelling kept in the rule record ("==" for the equal family, the text as written else).
std::string RelationText(const std::string& znak);
// Both amounts rounded to the kopeck, then compared; equal within AmountsEqual.
bool RelationHolds(Relation r, double left, double right);

struct NormRule {
  std::string left;       // IDEN
  std::string name;       // NAZV
  double reportCode = 0;  // KOD_OTH
  double group = 0;       // the group asked for
  double column = 0;      // KOLONK (printed number), 0 every column
  std::string rowCode;    // KODSTR
  std::string relationText;
  Relation relation = Relation::None;
  std::string right;      // FOR_V
  std::string note;       // PRIMEH
  double code = 0;        // KODD
  std::shared_ptr<const macro::Expression> lx, rx;
  std::string lError, rError;
};

// MARV + "WED/NORM" + cYYM + ".DBF".
std::string GetDirNORM(const std::string& cYYM);
// The rules of the form (report code, group) in the current period, in table order. The
// table is read and compiled once per period (again only when its file changes).
std::vector<NormRule> GetANorm(double nKodOthe, double nGruppa);
// Y010…Y720, Y800…Y920 (and Y3617, Y3627) set to 0.
void InitNormYY();

struct NormResult {
  int checked = 0;
  int errors = 0;
};

// Checks the form held in memory against its rules (the log in force gets the lines too), as
// both checks do with the form they have read. Adds its errors to ie.
NormResult CalcCurNORM(const forms::FormModel& m, double nGrup, double nKodOth, int nNumClm1, int nKolClm,
                      const std::string& title, int& ie);

// The form by its blank's name: open as "OTHET" in a new area (lNeedOpen) or the current area.
NormResult CalcCurNORM(double nGrup, double nKodOth, int nNumClm1, int nKolClm, const std::string& cCurIM,
                       bool lNeedOpen, int& ie);

}  // namespace tamrel::checks
