#pragma once
// The recode of the disbursement rows of 0503723 (its second part, "4.Аналитическая
// информация по выбытиям") to the KOSGU and KVR codes in force from 2018.
#include <functional>
#include <string>

namespace tamrel::table {
class WorkArea;
}

namespace tamrel::treasury {

struct KosguKvr {
  double kosgu = 0, kvr = 0;
};
// A row without three-digit codes becomes 225/244; KOSGU 290 splits by KVR (851, 852 -> 291,
// 853 -> 292, any other -> 296). Every other pair stays.
KosguKvr RecodeKosguKvr(double kosgu, double kvr);
// Whether a row takes the recode: not the total line 900, and with an amount.
inline bool RecodeConsidered(double kodn, double amount) { return kodn != 900 && amount != 0; }

struct RecodeResult {
  bool written = true;     // false: a lock was refused and nothing was written
  long refusedRecord = 0;
  long changed = 0;        // records whose codes were rewritten
  std::vector<std::string> said;  // each of them: "запись 5: КОСГУ 290 -> 291"
  std::string error;       // a write that failed (Russian)
};
// One lock attempt cycle on a record (RECLOCK asks the user whether to go on).
using RecodeLock = std::function<bool(table::WorkArea&, long rec)>;

// OBRN1N2N3 on the second part's table, open for writing: from 2018 every considered row is
// locked first (the file lock when it is free); only when all are held are the changed codes
// written. The area's locks are released at the end, the record pointer at the first record.
// Before 2018 nothing is read or written.
RecodeResult OBRN1N2N3(table::WorkArea& area, int year, const RecodeLock& lock);

}  // namespace tamrel::treasury
