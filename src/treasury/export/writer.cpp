/*
 * Turns an export's tagged row list into the exchange file and puts that file on disk.
 * MakeExchangeFile looks up the report kind, which settles the header, the tables and the
 * signature lines. WRIT_ELBU calls it with an empty list to get the head alone and hands the rows
 * to EncodeExchangeFile itself. Year and period come from the working context, so that must be set
 * before the call.
 */
#include "treasury/export/writer.h"

#include <sys/stat.h>

#include "platform/os/leftovers.h"
#include "platform/os/paths.h"
#include "platform/xbase/context.h"
#include "treasury/export/kinds.h"

namespace tamrel::treasury {

ExchangeFile MakeExchangeFile(const std::vector<std::string>& aRRes, int nTypeRep, const std::string& T_KOD_ELB,
                              int year, int period, const os::DateTime& today) {
  static const ReportKind kUnknown = [] {
    ReportKind k;
    k.tables = 1 | 2;
    return k;
  }();
  const ReportKind* found = FindReportKind(nTypeRep);
  const ReportKind& kind = found ? *found : kUnknown;
  ExchangeFile f;
  // The kind says how much of the export code is the form code: length 4 cuts "337zY01" to "337z".
  f.formCode = T_KOD_ELB.substr(0, static_cast<std::size_t>(kind.formCodeLength));
  const HeaderDates d = ReportDateOf(kind, year, period);
  f.reportDate = d.reportDate;
  f.periodKind = d.periodKind;
  for (int t = 1; t <= 4; ++t) {
    // Bit t-1 stands for table t, so a mask of 1 | 2 writes tables 01 and 02 only.
    if (!(kind.tables & (1u << (t - 1)))) continue;
    ExchangeTable table;
    table.number = t;
    const std::string_view tag = kTags[t - 1];
    for (const std::string& r : aRRes)
      if (r.size() >= 4 && std::string_view(r).substr(0, 4) == tag) table.rows.push_back(r.substr(4));
    // Added even without rows, so an empty table still appears in the file.
    f.tables.push_back(std::move(table));
  }
  f.signatures = SignatureLines(kind, nTypeRep, year);
  f.producer = ProducerText(today.year, today.month, today.day);
  return f;
}

bool WRIT_ELBU(const std::vector<std::string>& aRRes, int nTypeRep, const std::string& cDirXML,
               const std::string& T_KOD_ELB, std::string* error, bool newOnly) {
  const WorkContext& c = Ctx();
  const ExchangeFile head = MakeExchangeFile({}, nTypeRep, T_KOD_ELB, c.GODD, c.nKvart, os::Now());
  std::string bytes;
  // Encoding comes before any step on the disk, so a refused list leaves the old file untouched.
  if (!EncodeExchangeFile(head, aRRes, bytes, error)) return false;
  os::SweepDeadSafeWritesOf(cDirXML);
  // A file marked read-only is not replaced, whoever runs the program.
  if (auto existing = os::Resolve(cDirXML)) {
    struct stat st {};
    // A rename needs write permission on the folder, not on the file, so the mode bits are tested
    // here: 0444 is refused, 0644 goes on.
    if (::stat(existing->c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0) {
      if (error) *error = "Файл \xC2\xAB" + *existing + "\xC2\xBB только для чтения.";
      return false;
    }
  }
  if (newOnly) {
    bool taken = false;
    if (os::WriteNewFileSafe(cDirXML, bytes, &taken, error)) return true;
    if (taken && error)
      *error = "файл с этим именем тем временем записала другая выгрузка; этот файл не записан, ее файл не изменен. "
               "Выгрузите отчет еще раз.";
    return false;
  }
  return os::WriteFileSafe(cDirXML, bytes, error);
}

}  // namespace tamrel::treasury
