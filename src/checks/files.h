#pragma once
// Damaged data files and missing forms.
#include <string>
#include <vector>

namespace tamrel::checks {

enum class TableState { Missing, Sound, Busy, Damaged };
// Sound: opens exclusively. Busy: held open elsewhere but its header, record size and length
// are those of a table. Damaged: anything else. Leaves no table open.
TableState TableStateOf(const std::string& path);
// "занята" / "испорчена или повреждена".
std::string TableStateText(TableState s);

struct FormEntry {
  double kod = 0;
  std::string name, fail;
};
struct OrgEntry {
  double kod = 0;
  std::string name, inn;
};
std::vector<FormEntry> GetCurOTHElist();
std::vector<OrgEntry> GetOrgsList();

// Makes the chosen institution's missing forms from the period's blanks. Returns 0.
int OpenAllForms();
// Whether every form of the catalogue is present for the chosen institution (the last one too).
bool CheckKolForm();
// The scan of every institution's form tables (consolidating body). Returns 0.
int CheckAllKorrupt();

}  // namespace tamrel::checks
