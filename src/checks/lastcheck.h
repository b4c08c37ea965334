#pragma once
// The last check of a kind of consolidated report: a note in the kind's folder that a send
// reads, so that a consolidated report never goes under plain success. The note keeps its
// cause (a stamp of the forms it checked): once a form has changed, it no longer says clean.
#include <string>
#include <vector>

namespace tamrel::checks {

// Called at the end of the check of a consolidated report (completed or not).
void RememberConsolidatedCheck(const std::string& kindFolder, const std::vector<std::string>& formFiles, int errors,
                               bool completed);
// What a send tells of the kind's last check: its count and when, that the report changed
// since, or that it was never checked; with the way to check it again.
std::string ConsolidatedCheckText(const std::string& kindFolder, const std::vector<std::string>& formFiles);
// The same, for the catalogue of the period chosen.
std::string ConsolidatedCheckText(const std::string& kindFolder);
std::vector<std::string> PeriodFormFiles();

// The note's file name in the kind's folder: hidden, so no listing of its forms meets it.
inline constexpr const char* kLastCheckFile = ".LASTCHECK.TXT";

}  // namespace tamrel::checks
