#pragma once
// Passes over a whole form table: the code columns of detail lines (groups 712, 714, 724,
// the 0503769 family and 425), the rows added to tables of older blanks, the auto-fill from
// other forms and the account line added to 0503769. Each works on the current work area
// and leaves it current, positioned as its rule says.
//
// A pass writes all of its changes or none: it computes them in memory, takes every record
// lock it needs (the file lock when it appends records) before its first write, and gives up
// with a message and no change when another user holds one of them.
#include <functional>
#include <string>
#include <vector>

#include "forms/formmodel.h"

namespace tamrel {

// ---- the engine

// Runs `apply` on the form of the current work area and writes what it changed. With
// `append` > 0 the file lock is taken first and that many blank records are appended before
// the form is read. False (after the message, nothing changed) when a lock was refused.
// `zeroAppended`: the appended records get 0 in every numeric field rather than blanks.
bool RunPass(int append, const std::function<void(forms::FormModel&)>& apply, bool zeroAppended = false);

// ---- conversions of the code columns

// The number's digits right-aligned in w with the blanks removed; w asterisks when too wide.
std::string DigitsIn(double n, int w);
// The integer part of the number a text begins with (leading blanks skipped); 0 for none.
double ValueOf(const std::string& text);
// The short name of a three-character operation code ("" when the table has none).
std::string ShortName724(const std::string& code);

// ---- detail-code columns of 712, 714, 724 (return 0)
int RAZNES712();
int RAZNES714();
int RAZNE712SV();
int RAZNE714SV();
int RAZNES24();
int RAZNE24SV();

// ---- account-code columns of the 769 family and 425 (return 0)
int RAZNES769();
int RAZNES425();
// The two account codes of a 425 form by its file name (case does not matter).
std::pair<std::string, std::string> AccountCodes425(const std::string& ima);

// ---- rows added to old blanks (return 0)
int DOBDOB124_2();
int DOBDOB124_3();
int DOBDOB164();
int DOBDOB123(const std::string& cBlankPath);

// ---- auto-fill and the added 0503769 line (return 0)
int ZAGRUZ_F();
int ZAGR_747();
int DOBAVIT3();
// The formula of a line after a line was inserted below record r (see DOBAVIT3); false
// when a reference to r cannot take the new line in.
bool ShiftFormulaForInsert(const std::string& formula, long r, std::string* out);
// The same with the record each moved record goes to (records above r and r itself stay).
bool ShiftFormulaForInsert(const std::string& formula, long r, const std::function<long(long)>& movedTo,
                           std::string* out);
// The period's check and link formulas that name a record of the form (catalogue code, group)
// beyond r: lines inserted below r would move what they read.
std::vector<std::string> PeriodReadersBelow(double formKod, int group, long r);

// Registers every pass under its system name.
void RegisterPassActions();

}  // namespace tamrel
