#pragma once
// Output file names and file identifiers of the XML export, and the small value routines the
// documents share (ИНН and КПП to their lengths, quotation marks removed, parts of a name).
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/xbase/date.h"

namespace tamrel {

// ---- values shared by the documents ----
// Left-padded with "0" to 10 (9) characters, or the last 10 (9) when longer; "" stays "".
std::string GetXML_INN(std::string_view cInn);
std::string GetXML_KPP(std::string_view cKpp);
// Every double quotation mark removed, then every apostrophe.
std::string DelKavychki(std::string_view cVal);
// nType 1 the surname, 2 the first name, any other the patronymic of a full name.
std::string GetStrFIO(std::string_view cFIO, int nType);

// ---- identifiers and texts ----
// Upper-case hexadecimal digits without leading zeros; "" for 0.
std::string Dec2Hex(std::uint64_t nDecVal);
// A pseudo-random number 0..nLimit with as many decimals as nLimit shows (the program's own
// generator, seeded from the clock on first use).
double Random(double nLimit);
std::string GetNUM_00(long nVal);
std::string GetStrDate_YYYYMMDD(const Date& dDate);
std::string GetStrDate_YYYYMMDD2(const Date& dDate);
// The working date DASE (today when none is declared).
Date WorkingDate();
// 36 characters: 8-4-4-4-12 upper-case hexadecimal digits from the institution's ИНН, the
// working date and the time of day, filled from themselves. Always ends.
std::string Generate36();

// ---- output paths (the settings' folder, a folder per institution, the prescribed name) ----
// folder + last five of ИНН + "/" + cType + "_" + tax office + "_" + tax office + "_" + ИНН + КПП
// + "_" + yyyymmdd + "_" + cIdFile + ".XML".
std::string GetDir_XML_FHD(std::string_view cType, std::string_view cIdFile);
std::string GetDir_XML_BAL_KZ(std::string_view cType, std::string_view cIdFile);
std::string GetDir_XML_BAL_AV(std::string_view cType, std::string_view cIdFile);
std::string GetDir_XML_769(std::string_view cType, std::string_view cIdFile);
std::string GetDir_XML_779(std::string_view cType, std::string_view cIdFile);
// folder + last five of ИНН + "/" + cType + "_all_" + yyyymmdd + hhmmss + "_" + cIdFile + nn + ".XML",
// nn the first number 01..99 whose file does not exist yet (100 when all do).
std::string GetDir_XML_177(std::string_view cType, std::string_view cIdFile);

// True when the text is not empty and made of the digits 0-9 only (a name part of a path).
bool IsDigits(std::string_view s);

}  // namespace tamrel
