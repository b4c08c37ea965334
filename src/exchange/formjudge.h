#pragma once
// Judging a form table that comes from outside (a received archive, a medium) before it is
// taken: its size against its own header, its amounts as numbers, its line codes against
// the form's blank or target.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "forms/formmodel.h"
#include "forms/properties.h"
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

std::vector<long> VisibleRecords(const forms::FormModel& m);
// The first line whose code (KODSTR, KODN) differs between the two tables by position, among
// the first `lines` of both; "" when none. `theirs` names the other side in the text ("в бланке").
std::string CodeMismatch(const forms::FormModel& src, const std::vector<long>& srcRecs, const forms::FormModel& tgt,
                         const std::vector<long>& tgtRecs, const std::string& here = "на носителе",
                         const std::string& theirs = "в бланке", std::size_t lines = SIZE_MAX);
// Forms carried whole add and renumber lines of their own below the blank's, but keep the
// blank's first line: only it tells one such form from another of the same layout.
inline constexpr std::size_t kWholeFileJudgedLines = 1;
// The first-line rule of a form carried whole ("" when it holds): the blank's first line, or
// the layout the consolidation writes for the receivables and payables forms (lines 101, 102, …
// in record order, every group total one of the blank's), which a consolidating body sends on.
// `layout` is how the form's consolidated table numbers its lines (forms::PropertiesOf).
std::string WholeFileLineMismatch(const forms::FormModel& got, const std::vector<long>& gotRecs,
                                  const forms::FormModel& blank, const std::vector<long>& blankRecs,
                                  const std::string& here, forms::ConsolidatedLines layout);

// Why a form table from outside does not hold its blank's lines ("" when it does): its live
// lines (those not marked deleted) as many as the blank's, with the blank's codes line for
// line. Amounts go in by position, so a table cut short or run on would put its figures, or
// none, on other lines. A form carried whole (`ownLines`) has lines of its own below the
// blank's: it is held to the blank's first line only, which an empty table lacks. `shorterTaken`:
// fewer lines than the blank's are taken when each has the blank's code (the medium writes
// into the institution's own form line by line, its further lines keeping their figures).
// `here` names the table's side in the text ("в архиве", "на носителе"); `layout` as for
// WholeFileLineMismatch.
std::string LinesDiffer(const forms::FormModel& got, const forms::FormModel& blank, const std::string& here,
                        bool ownLines, bool shorterTaken = false,
                        forms::ConsolidatedLines layout = forms::ConsolidatedLines::AsBlank);

// How a received table is taken on its path: only the length differs. The archive replaces the
// institution's file and so holds a table to its blank's number of lines; the medium writes
// into the institution's form record by record and takes a shorter one.
struct ReceivePath {
  std::string here;           // "в архиве", "на носителе"
  bool shorterTaken = false;
};
inline const ReceivePath kArchivePath{"в архиве", false};
inline const ReceivePath kMediumPath{"на носителе", true};

// The one judgement of a form table that comes from outside, for the archive and the medium
// alike ("" when it is taken, else why not): every record marked live or deleted as every
// reader of the format reads it (a mark that ends the records midway, or any other, is not
// guessed at), as many records as its header says; every field of the blank with the blank's
// type, width and decimals (fields the blank lacks may follow: a newer sender's blank); its
// amounts numbers with no more decimals than their field holds; its live lines the blank's
// (LinesDiffer). Deleted records between the lines are taken: table::PackLiveRecords drops them
// (the rules of a form name its lines by record number, which deleted records would shift).
// `layout`: how the form's consolidated table numbers its lines (forms::PropertiesOf).
std::string JudgeReceivedTable(const std::string& path, const std::string& blank, bool ownLines, const ReceivePath& how,
                               forms::ConsolidatedLines layout = forms::ConsolidatedLines::AsBlank);

// The one judgement of "open elsewhere" before a form's file is replaced whole (the archive
// receive, the media's forms carried whole): the file is held for this run alone in `held` until
// the new one is in place, so that no workplace keeps writing into a file taken from under it.
// "" when held, else why not ("открыта другим пользователем").
std::string HoldFormAlone(table::Workspace& held, const std::string& path);

}  // namespace tamrel::exchange
