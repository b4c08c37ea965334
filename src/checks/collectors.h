#pragma once
// Collector figures: sums over the detail rows of forms 714, 712, 724, 737 and the 0503769
// family, kept in public variables (RS…, KWR…, KG…, KWRP…, VD…, WD…, SO…, KWK…, WRZ…) that
// the link formulas between forms read by name.
#include <string>
#include <vector>

#include "forms/formmodel.h"

namespace tamrel::checks {

// Every collector name of every family.
const std::vector<std::string>& AllCollectorNames();
// Declares them (public, 0) at start-up.
void DeclareCollectors();

// Resets of the families. Every family is reset whatever the institution type, so that a
// second check starts from zero as the first did.
void OBNUVW710();
void OBNUVW();

// The collectors over a form held in memory. A field the form lacks is a protocol line and
// the form adds nothing (`title` names it).
void ZABOR_710(const forms::FormModel& m, const std::string& title);
void ZABOR_712(const forms::FormModel& m, const std::string& title);
void ZABOR_724(const forms::FormModel& m, const std::string& title);
void ZABOR_737(const forms::FormModel& m, const std::string& title);
// ZABORVW over every visible row of a form of catalogue code kiin.
void ZABORVW(const forms::FormModel& m, double kiin, const std::string& title);
// One row.
void ZABORVW(const forms::FormModel& m, long rec, double kiin);

}  // namespace tamrel::checks
