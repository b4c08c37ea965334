#pragma once
// The error count of the chosen institution (NUM_ERROR of the year's institutions table).
namespace tamrel::checks {

// The count of the institution kodorg; 99 when it has no record, or when a count this
// program run could not store is pending for it (a stale 0 must never let reports go).
int ReadCurKolErrors();
// Stores the count (more than 9999 as 9999), retrying the record lock for a few seconds.
// When it cannot be stored the user is told and the institution reads 99 until a later
// write succeeds. True when stored (or nothing to store: no institution record).
bool WriteCurKolErrors(int nKolErrors);

}  // namespace tamrel::checks
