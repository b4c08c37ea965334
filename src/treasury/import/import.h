#pragma once
// The treasury text import: the entry dialog's "load from treasury" button fills the open
// form from the exchange file of its file code in "FK_IMPORT/" under the data root.
#include <string>
#include <vector>

namespace tamrel::treasury::fkimport {

// The four candidate files of a file code for the period: "Q01.TXT".."Q04.TXT", in period 4
// "Y01.TXT".."Y04.TXT", under `folder`.
std::vector<std::string> CandidateFiles(const std::string& folder, const std::string& fileCode, int nKvart);

// The lines of the file `path` as the import judges them (code page 1251 decoded, line ends
// taken off, whole: a line is never wrapped); `bytes` gets the file. A file that can't be read
// gives no line.
std::vector<std::string> read_sapka(const std::string& path, std::string& bytes);

// The import on the current work area (the open form, alias "OTHET") with the working
// context. Reads and judges the whole file, asks, then zeroes and loads the form in one write
// under the locks of every record it changes, and recalculates. Returns 0.
int ZA_IZ_FK();

// "ZA_IZ_FK" for the entry dialog's button and for runaction.
void RegisterTreasuryImportActions();

}  // namespace tamrel::treasury::fkimport
