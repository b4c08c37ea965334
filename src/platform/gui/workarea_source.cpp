/*
 * Lets a browse walk a table work area. BindWorkArea fills the browse's blocks, which capture a
 * pointer to the area; its skip block runs DbSkipper, which reports the steps really made.
 * FieldLink supplies a cell's value.
 */
#include "platform/gui/workarea_source.h"

namespace tamrel::gui {

long DbSkipper(table::WorkArea& area, long n) {
  long moved = 0;
  if (n == 0) {
    area.Skip(0);
    return 0;
  }
  if (area.Eof()) {
    // Standing on the phantom record: the last record is one step up.
    if (n > 0) return 0;
    area.GoBottom();
    if (area.Eof()) return 0;
    // Leaving the phantom record counts as a step: n = -3 from there leaves two more skips for the
    // last loop.
    --moved;
  }
  while (moved < n) {
    area.Skip(1);
    if (area.Eof()) {
      area.Skip(-1);
      break;
    }
    ++moved;
  }
  while (moved > n) {
    area.Skip(-1);
    if (area.Bof()) break;
    --moved;
  }
  return moved;
}

void BindWorkArea(Browse& browse, table::WorkArea& area) {
  table::WorkArea* a = &area;
  browse.skipBlock = [a](long n) { return DbSkipper(*a, n); };
  browse.goTopBlock = [a]() { a->GoTop(); };
  browse.goBottomBlock = [a]() { a->GoBottom(); };
  browse.phyPosBlock = [a]() { return a->RecNo(); };
  browse.goPhyPosBlock = [a](long recNo) { a->GoTo(recNo); };
  browse.posBlock = [a]() { return a->RecNo(); };
  browse.firstPosBlock = []() { return 1L; };
  browse.lastPosBlock = [a]() { return a->LastRec(); };
  browse.goPosBlock = [a](long pos) {
    a->GoTo(pos);
    // A position past the end would leave the browse on the phantom record, so it falls back to
    // the last record.
    if (a->Eof()) a->GoBottom();
  };
}

DataLink FieldLink(table::WorkArea& area, const std::string& fieldName) {
  table::WorkArea* a = &area;
  int pos = area.FieldPos(fieldName);
  return [a, pos](const std::optional<Value>& assign) -> Value {
    if (pos <= 0) return Value();
    if (assign) a->Put(pos, *assign);
    return a->Get(pos);
  };
}

}  // namespace tamrel::gui
