#pragma once
// Damaged data files and missing forms.
#include <string>
#include <vector>

#include "forms/formtable.h"

namespace tamrel::checks {

// The busy/damaged test of the form table (shared with the form editor).
using ::tamrel::TableState;
using ::tamrel::TableStateOf;
using ::tamrel::TableStateText;

struct FormEntry {
  double kod = 0;
  std::string name, fail;
};
struct OrgEntry {
  double kod = 0;
  std::string name, inn;
};
// The period's forms (the catalogue without F0.DBF) and the institutions, in record order.
// False when the list is missing or does not read, with the file named in `error`.
bool GetCurOTHElist(std::vector<FormEntry>& out, std::string* error);
bool GetOrgsList(std::vector<OrgEntry>& out, std::string* error);
// The period's forms; empty when the catalogue is missing or does not read.
std::vector<FormEntry> GetCurOTHElist();

// Makes the chosen institution's missing forms from the period's blanks. Returns 0.
int OpenAllForms();
// Whether every form of the catalogue is present for the chosen institution (the last one too).
bool CheckKolForm();
// The catalogue's forms whose tables the chosen institution's folder lacks.
std::vector<FormEntry> MissingForms();
// What a refused send says after «Открыты не все отчеты!»: each missing form by its file and
// name, and how the user makes them.
std::string MissingFormsText(const std::vector<FormEntry>& missing);
// The scan of every institution's form tables (consolidating body). Returns 0.
int CheckAllKorrupt();

}  // namespace tamrel::checks
