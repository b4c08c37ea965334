#pragma once
// A form's properties, per form group, reporting year and kind of institution, in one table:
// how its lines are known, whether the exchange carries it whole, how the consolidation builds
// it, which of its columns travel with a line. The exchange (both media runs, the archive
// receive), the consolidation and the checks of a received table all ask here, so that no two
// subsystems keep lists of their own that drift apart.
#include <string>
#include <string_view>

#include "forms/formmodel.h"
#include "platform/table/table.h"

namespace tamrel::forms {

// How the lines of a form are told apart.
enum class LineIdentity {
  Position,          // by record number, checked by the blank's row codes (KODSTR, KODN)
  BudgetCodeInName,  // detail lines by the budget classification code in NAME (the rest by KODSTR)
  OwnLines,          // lines of the form's own below the blank's first (added, renumbered)
};

// How a consolidated form numbers its lines (the consolidation writes it so; the checks read it so).
enum class ConsolidatedLines {
  AsBlank,    // every line stands at its blank's record
  ByCode769,  // 0503769: the account lines first, then the totals by account, by synthetic
              // account and the grand total, numbered 101, 102, … (not at their blank's records)
};

struct FormProperties {
  int group = 0;
  int year = 0;  // four-digit reporting year
  int kind = 0;  // kind of institution (MEDIKI): 2 state-owned, 1 budget or autonomous
  int quarter = 0;  // period digit (1…4); 0: not asked (the year's first quarter's answers)
  LineIdentity lines = LineIdentity::Position;
  // The exchange replaces the receiver's file with the sender's whole: its lines are its own.
  bool carriedWhole = false;
  // The medium keeps quiet about lines of the target the source had no figures for.
  bool quietSurplus = false;
  // The consolidation's way of building the form (its variant, 0: sum by position).
  int consolidation = 0;
  // A 0503769 table: its lines are details, account, group and grand totals (forms::KindOf).
  bool lines769 = false;
  ConsolidatedLines consolidatedLines = ConsolidatedLines::AsBlank;
  // The consolidation unites the form's lines by account: each institution's form must hold
  // the K1 column of the totals (and, from the third quarter of 2019, the code columns).
  bool byAccount = false;
  // How many code columns lead the form's amount columns in the catalogue's column count (the
  // 0503769 TTN columns, counted among the form's columns from the third quarter of 2019): the
  // checks, the consolidation, the opening balances and the editor take them off; 0 where none.
  int leadingCodeColumns = 0;
  // The NAME column is the institution's own entry (a budget code, a text), not the blank's
  // caption: the editor lets it be typed, whatever the period.
  bool nameEntered = false;
};

FormProperties PropertiesOf(int group, int year, int kind, int quarter);
// Without the period: what holds in every quarter of the year, the leading code columns as in
// its first quarter.
FormProperties PropertiesOf(int group, int year, int kind);
// Whether a group's tables are 0503769 tables (FormProperties::lines769), which holds in every
// year and for every kind of institution.
bool Lines769(int group);

// The row code of the line at record `position` (1, 2, …) of a consolidated form numbered
// ConsolidatedLines::ByCode769: the consolidation writes it, the exchange and the checks
// recognise it.
long ConsolidatedLineCode(long position);

// Where a 0503769 line stands in the consolidated layout (ConsolidatedLines::ByCode769), by its
// KODPOKAZ and K1: 0 the account lines (united by their code), 1 the accounts' totals and the
// other lines kept by their title (K1 above 1000 up to 88888), 2 the synthetic accounts' totals,
// 3 the grand total; -1 for a line the consolidated form does not keep (a caption). The
// consolidation writes its passes by it, the check finds the blank's lines by it.
int ConsolidatedPlace769(double kodpokaz, double k1);

// Whether a table stands in the layout the consolidation writes for the 0503769 forms: every
// live record numbered ConsolidatedLineCode(record) in KODN and KODSTR. A consolidated report
// received from below keeps that layout in an institution's folder, so how a table is read
// is told by the table, not by whose folder holds it.
bool NumberedAsConsolidated769(const FormModel& table);

// The layout a group's table is read in: ByCode769 when the group's consolidated form is
// numbered so and the table stands so; AsBlank otherwise.
ConsolidatedLines LayoutOfTable(const FormModel& table, int group, int year);

// What a column of a form is to its line: the one table of which columns go with a line when a
// form is written into another (the media exchange, the carry to the current blanks) and which
// stay the receiving form's.
enum class LineColumn {
  Formula,   // FORMULA…: the blank's, as it reads its lines
  LineCode,  // KODN, KODSTR, KODPOKAZ, K1: the blank's code of the line
  Name,      // NAME: the blank's caption, or the institution's entry (see TravelsToNewBlank)
  Amount,    // N1…N20
  Entered,   // every other code or text (TTN…, KOD_ANALI, TE…): what the institution enters
  None,      // neither character nor numeric
};
LineColumn LineColumnOf(const table::FieldDef& field);

// Whether a column of a form travels with its line when a form is written into another of the
// same blank by position (the media exchange): amounts, codes and texts do; the formula stays
// the receiver's, as its blank has it.
bool TravelsWithLine(const table::FieldDef& field);

// Whether a column travels with its line onto a newer blank of its form (the carry to the
// current blanks): amounts (matched by the columns both tables have), the codes and texts the
// institution enters, and NAME where it is the institution's: a form whose NAME is entered, or
// a line whose blank holds no caption there (`blankName`: empty, or a code slot of digits, as
// 0503710's code of zeros). The blank's formula and its codes of the line stay.
bool TravelsToNewBlank(const FormProperties& form, const table::FieldDef& field, std::string_view blankName);

// The national-projects report 0503738-НП (blank "F38N.DBF", group 38 beside 0503738): its
// detail lines, row codes above 200 and below 500, are free lines whose NAME is the line's code
// (17 characters, blanks allowed), so the consolidation unites them by that code, not by place.
bool FreeCodeLinesForm(std::string_view blankFileName);
bool FreeCodeLine(double kodn);
// The code of a free line as the treasury file writes it: NAME without any blank.
std::string FreeLineCode(std::string_view name);

// Whether a NAME is a caption: it has letters (a code slot holds blanks, digits and marks only).
bool IsCaption(std::string_view name);
// Whether a NAME is the blank's empty code slot: digits, all of them zeros, with blanks or marks
// between (0503710's code of zeros). Nothing the institution entered: a narrower slot of the
// newer blank keeps its own.
bool IsZeroSlot(std::string_view name);

}  // namespace tamrel::forms
