/*
 * Feeds a browse from whatever work area is current at the moment a callback runs, so no table is
 * bound to it. GuiBrowseDB1 hooks the skip, go and position callbacks to the helpers above it, and
 * without a current area these do nothing or give 0.
 */
#include "ui/browsedb.h"

#include <algorithm>
#include <cmath>

#include "platform/table/table.h"

namespace tamrel {

namespace {
table::WorkArea* Area() { return table::Areas().Current(); }
}  // namespace

long SkipCurrentArea(long n) {
  table::WorkArea* a = Area();
  if (!a || n == 0) return 0;
  long moved = 0;
  // From Eof, GoBottom itself counts as one step back, so n = -1 ends on the last record and
  // returns -1.
  if (a->Eof() && n < 0) {
    a->GoBottom();
    if (a->Eof()) return 0;
    --moved;
  }
  while (moved < n) {
    a->Skip(1);
    // Landing on Eof is undone and not counted, so the browse stays on a real record.
    if (a->Eof()) {
      a->Skip(-1);
      break;
    }
    ++moved;
  }
  while (moved > n) {
    a->Skip(-1);
    if (a->Bof()) break;
    --moved;
  }
  return moved;
}

long CurrentAreaPosition() {
  table::WorkArea* a = Area();
  if (!a) return 0;
  const long last = a->LastRec();
  if (last <= 1 || a->Eof()) return a->Eof() ? 100 : 0;
  // Record numbers count here, deleted ones included: record 4 of 5 gives 3 * 100 / 4 = 75.
  return std::lround(static_cast<double>(a->RecNo() - 1) * 100.0 / static_cast<double>(last - 1));
}

void GoCurrentAreaPosition(long n) {
  table::WorkArea* a = Area();
  if (!a) return;
  const long last = a->LastRec();
  if (last <= 0) return;
  n = std::clamp(n, 0L, 100L);
  // The inverse mapping: 50 of 5 records gives 1 + 50 * 4 / 100 = record 3.
  a->GoTo(1 + std::lround(static_cast<double>(n) * static_cast<double>(last - 1) / 100.0));
  if (a->Deleted()) {  // deleted records stay hidden: the next visible one, else the last
    a->Skip(1);
    if (a->Eof()) a->GoBottom();
  }
}

std::shared_ptr<gui::Browse> GuiBrowseDB1(gui::Part* oParent, gui::Point, gui::Size) {
  auto b = gui::New<gui::Browse>(oParent, nullptr, gui::Point{0, 55}, gui::Size{740, 410}, false);
  b->create();
  b->skipBlock = [](long n) { return SkipCurrentArea(n); };
  b->goTopBlock = [] {
    if (auto* a = Area()) a->GoTop();
  };
  b->goBottomBlock = [] {
    if (auto* a = Area()) a->GoBottom();
  };
  b->phyPosBlock = []() -> long {
    auto* a = Area();
    return a ? a->RecNo() : 0;
  };
  b->goPhyPosBlock = [](long r) {
    if (auto* a = Area()) a->GoTo(r);
  };
  b->posBlock = [] { return CurrentAreaPosition(); };
  b->goPosBlock = [](long n) { GoCurrentAreaPosition(n); };
  b->lastPosBlock = [] { return 100L; };
  b->firstPosBlock = [] { return 0L; };
  b->refreshAll();
  return b;
}

}  // namespace tamrel
