#pragma once
// The browse over a table work area: navigation through the table engine's skip, one record
// at a time, in the work area's current order.
#include "platform/gui/browse.h"
#include "platform/table/table.h"

namespace tamrel::gui {

// Skips up to n records (visible ones, in the current order) and returns how many were
// skipped; stops on the first or last record, never leaving the area at end of file.
long DbSkipper(table::WorkArea& area, long n);

// Binds the browse's navigation blocks to a work area (kept by reference: the area must stay
// open while the browse shows it).
void BindWorkArea(Browse& browse, table::WorkArea& area);

// A data link that reads (and, given a value, writes) one field of the area's current record.
DataLink FieldLink(table::WorkArea& area, const std::string& fieldName);

}  // namespace tamrel::gui
