#pragma once
// The writer of the treasury exchange file: the row list of an export, its report kind and
// export code, into the file the user chose.
#include <string>
#include <vector>

#include "platform/os/clock.h"
#include "treasury/format/exchange_file.h"

namespace tamrel::treasury {

// The file's content: header by kind, year and period; the kind's tables, each with the rows
// of its tag in list order (rows tagged for another table, or untagged, are left out); the
// kind's signature set; the trailer with the export date.
ExchangeFile MakeExchangeFile(const std::vector<std::string>& aRRes, int nTypeRep, const std::string& T_KOD_ELB,
                              int year, int period, const os::DateTime& today);

// Writes the file for the working context's year and period and today's date: encoded whole,
// written to a temporary file and renamed over cDirXML, so a failed write keeps the old file.
// True when the file is in place; otherwise false and *error says why (Russian). newOnly: the
// name was free when the user confirmed it, so a file that took it since (another export of
// the same report at once) is kept and the write refused.
bool WRIT_ELBU(const std::vector<std::string>& aRRes, int nTypeRep, const std::string& cDirXML,
               const std::string& T_KOD_ELB, std::string* error, bool newOnly = false);

}  // namespace tamrel::treasury
