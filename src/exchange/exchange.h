#pragma once
// Report exchange between the institutions and the consolidating body: forms carried on
// removable media (all of the period, or a chosen list), the folder dialog of that exchange,
// and the reception log of the consolidating body.
#include <string>
#include <vector>

// The receive's run name and kind (ReceiveRunName, ReceiveRunKind) are the catalogue's, since a
// consolidation holds the same run.
#include "catalog/run_kinds.h"
#include "platform/gui/parts.h"

namespace tamrel::exchange {

// ---- media exchange ----

// Direction 1 receives (exchange folder into MARDB), 2 sends. Returns 0; tells the user
// everything itself.
int PRIEM(int NABB);
// The same exchange over the chosen catalogue items ("  3.name"): gates 5 and 6 and the
// whole-file copy left out, the fewer-rows warning for every form. True when the run got
// through to its end (forms, card and check tables written as far as they could be).
bool PRIEM_VIB(int NABB, const std::vector<std::string>& aOTH);

// The exchange-folder dialog: shows the private vv_path of the caller's run, "Обзор" changes
// it, "Отмена" sets KKON to 1. Returns vv_path.
std::string VVESTI_PUT(const std::string& SICI);
// Where the next media exchange starts: the folder the last run went through in this session,
// else the mounted medium (or the home folder when none is mounted).
std::string ExchangeFolderStart();
// The folder a run went through, remembered for the next one; empty forgets it (tests).
void RememberExchangeFolder(const std::string& folder);

// Tells every receive from a medium that a kill cut off between two forms (how many of how
// many forms it wrote) and forgets it; a receive live at another workplace is left alone. True
// when one was told. The start runs it.
bool CheckInterruptedMediaReceive();
// The same for the data root given: the media receive's kind of progress record
// ("PRIEM-D<code>.RUN"), settled by the start's one loop (os::SettleProgressRecords).
inline constexpr const char* kMediaReceiveKind = "media-receive";
bool SettleMediaReceiveRecords(const std::string& root);
bool IsMediaReceiveRecordName(const std::string& fileName);

// ---- media exchange by choice ----

int ViborOTH(int nTipVibora);
int OpenPicklistViborOTH(gui::ListBox* oListbox);
std::vector<std::string> Picklist(gui::Part* oOwner, const std::vector<std::string>& aArray,
                                  const std::string& cTitle, const std::string& cAvailText,
                                  const std::string& cSelectText, gui::Size aSizePick);
void MoveToOwner(gui::Part* oDlg, const gui::Point* aPos = nullptr);
bool LoadViborOTH(int nTipVibora, gui::ListBox* oListOTH);

// One item of the chosen list for catalogue record `rec`: the number right-aligned in three
// places, ".", the stored NAME.
std::string ChoiceItem(long rec, const std::string& name);
// The catalogue's items in record order (the placeholder row too); false when the file is
// missing or cannot be read, *error then the message that says which.
bool ReadCatalogItems(const std::string& path, std::vector<std::string>& items, std::string* error = nullptr);

// ---- the reception log ----

// One institution row: KOD, NAME, INN_O, CITY, EMAIL.
struct School3 {
  double kod = 0;
  std::string name, inn, city, email;
};
// One log row: the 26 elements of the log (ID, KOD, NAME, INN, load time, count, 20 files).
struct LogRow {
  double id = 0;
  double kod = 0;
  std::string name, inn, dateload;
  double total = 0;
  std::string files[20];
};

int ShowLogARH();
bool CreateArhLogFile(const std::string& cDirDB);
std::vector<LogRow> GetArhLogDB(const std::string& cDirDb);
void FillMassArhLog(std::vector<LogRow>& aData);
int CreateDlgBook(const std::vector<LogRow>& aData);
// Prints into a workbook made from the template, shown as other printouts are. The saved
// file's path (empty when nothing was printed).
std::string PrintLogARH(const std::vector<LogRow>& aArh);
std::vector<School3> GetSchool3();
std::string GetDir_BLANK_LOGARH();
std::string GetDir_BLANK_TEMP(const std::string& cName);

// The load time as a sortable key ("yyyymmddhhmmss"); the text itself when it is no date.
std::string LoadTimeKey(const std::string& text);

// Why an institution's receive or send waits: its hold is live. The consolidation over all forms
// is named when it is the run holding it; else another receive or send of it is.
std::string HeldInstitutionWords(const std::string& institutionFolder);

// Registers the receive's kind of run (ReceiveRunKind of catalog/run_kinds.h: "RECEIVE-D<code>",
// the forms of "DBF/D<code>/") with the swap engine. Called once by each program's own registrar, before any run begins or is settled.
void RegisterRunKinds();

}  // namespace tamrel::exchange

namespace tamrel {
void RegisterExchangeActions();
}
