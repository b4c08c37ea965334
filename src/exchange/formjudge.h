#pragma once
// Judging a form table that comes from outside (a received archive, a medium) before it is
// taken: its size against its own header, its amounts as numbers, its line codes against
// the form's blank or target.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "forms/formmodel.h"
#include "platform/os/archive.h"

namespace tamrel::exchange {

// Bounds of one form table from outside: the largest form of a real report is some 0.6 MB
// (2,000 lines of 17 amounts); a report is some fifty forms.
inline constexpr long long kMaxFormTableBytes = 4LL << 20;
using os::kMaxReportArchiveBytes;
// The bytes of a table's header that tell its size.
inline constexpr std::size_t kTableHeadBytes = 32;

// Why a file whose first bytes are `head` and whose size is `size` (-1: not known yet) is
// not a table of at most maxBytes ("" when it may be one); *cap (when given) becomes the
// size its header gives (header + records × record length, and the end mark).
std::string TableHeadFault(std::string_view head, long long size, long long maxBytes, long long* cap = nullptr);

// The first amount field of an open table that is not a number: "графа N1, строка 3:
// «12abc.00» не число"; "" when every one is a number or empty.
std::string NotANumber(const std::string& path);

std::vector<long> VisibleRecords(const forms::FormModel& m);
// The first line whose code (KODSTR, KODN) differs between the two tables by position, among
// the first `lines` of both; "" when none. `theirs` names the other side in the text ("в бланке").
std::string CodeMismatch(const forms::FormModel& src, const std::vector<long>& srcRecs, const forms::FormModel& tgt,
                         const std::vector<long>& tgtRecs, const std::string& here = "на носителе",
                         const std::string& theirs = "в бланке", std::size_t lines = SIZE_MAX);
// Forms carried whole add and renumber lines of their own below the blank's, but keep the
// blank's first line: only it tells one such form from another of the same layout.
inline constexpr std::size_t kWholeFileJudgedLines = 1;

// Why a form table from outside does not hold its blank's lines ("" when it does): its live
// lines (those not marked deleted) as many as the blank's, with the blank's codes line for
// line. Amounts go in by position, so a table cut short or run on would put its figures, or
// none, on other lines. A form carried whole (`ownLines`) has lines of its own below the
// blank's: it is held to the blank's first line only, which an empty table lacks.
// `here` names the table's side in the text ("в архиве", "на носителе").
std::string LinesDiffer(const forms::FormModel& got, const forms::FormModel& blank, const std::string& here,
                        bool ownLines);

}  // namespace tamrel::exchange
