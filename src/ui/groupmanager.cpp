/*
 * Lays out equally sized parts as a row or a column. The create methods build a part at the origin
 * and hand it to addPart, so a group has no useful layout until setPos or a centring runs.
 * Positions are kept as doubles in pos_, parallel to parts_, and are rounded only when a part is
 * moved. In a column part 1 has the highest y and the last part the lowest, which is why the
 * vertical loops run backwards. Centring also sets currentDistance, which a later setPos uses
 * again.
 */
#include "ui/groupmanager.h"

#include <algorithm>
#include <cmath>

#include "platform/gui/events.h"

namespace tamrel {

namespace {
// lround takes halves away from zero, so 10.5 becomes 11 and -10.5 becomes -11.
gui::Point Rounded(ExactPoint p) {
  return {static_cast<int>(std::lround(p.x)), static_cast<int>(std::lround(p.y))};
}
gui::Size Rounded(ExactSize s) {
  return {static_cast<int>(std::lround(s.width)), static_cast<int>(std::lround(s.height))};
}
}  // namespace

// parent_ is declared before owner_ and so is set first, which lets owner_ fall back on it.
GroupManager::GroupManager(gui::Part* oParent, gui::Part* oOwner, ExactSize aSize)
    : parent_(oParent ? oParent : gui::AppWindow()),
      owner_(oOwner ? oOwner : parent_),
      aXbpSize_(aSize),
      aOldSize_(aSize) {}

// Keeps parts_ and pos_ the same length; the empty slot means that the manager has not placed the
// part yet. The size limits grow with each part: three parts 80 wide give a minimum of 240 and,
// with a maxDistance of 24, a maximum of 288. Set horizontal and maxDistance before adding parts,
// as both are read here. The part is not resized, so it must already have the common size.
GroupManager& GroupManager::addPart(std::shared_ptr<gui::Part> oXbp) {
  parts_.push_back(std::move(oXbp));
  pos_.emplace_back();
  if (!aMinSize_) {
    aMinSize_ = aXbpSize_;
    aMaxSize_ = aXbpSize_;
  } else if (horizontal) {
    aMinSize_->width += aXbpSize_.width;
    aMaxSize_->width += aXbpSize_.width + maxDistance;
  } else {
    aMinSize_->height += aXbpSize_.height;
    aMaxSize_->height += aXbpSize_.height + maxDistance;
  }
  return *this;
}

std::shared_ptr<gui::PushButton> GroupManager::createButton(const std::string& xCaption,
                                                            gui::Slot bActivate, bool lTabstop,
                                                            bool lPointerFocus, int /*nGroup*/) {
  auto b = gui::New<gui::PushButton>(setParent(), setOwner(), gui::Point{}, Rounded(aXbpSize_));
  b->activate = std::move(bActivate);
  b->caption = xCaption;
  b->pointerFocus = lPointerFocus;
  b->tabStop = lTabstop;
  b->clipSiblings = true;
  b->create();
  addPart(b);
  return b;
}

std::shared_ptr<gui::Sle> GroupManager::createSLE(const std::string& xData, int nBufferLength,
                                                  bool lTabstop, int /*nGroup*/) {
  auto e = gui::New<gui::Sle>(setParent(), setOwner(), gui::Point{}, Rounded(aXbpSize_));
  e->bufferLength = nBufferLength;
  e->tabStop = lTabstop;
  e->clipSiblings = true;
  e->create();
  // The text is set once the edit has been created, after its buffer length is in force.
  e->setData(xData);
  addPart(e);
  return e;
}

std::shared_ptr<gui::Sle> GroupManager::createSLE(gui::DataLink xData, int nBufferLength,
                                                  bool lTabstop, int nGroup) {
  std::string text;
  // Calling the link without a value reads it. An empty link leaves the edit blank.
  if (xData) text = xData(std::nullopt).str();
  auto e = createSLE(text, nBufferLength, lTabstop, nGroup);
  e->cargo = xData;  // the edit's data link, for whoever writes the text back
  return e;
}

std::shared_ptr<gui::Static> GroupManager::createText(const std::string& cText, int nHorizAlign,
                                                      int nVertAlign) {
  auto t = gui::New<gui::Static>(setParent(), nullptr, gui::Point{}, Rounded(aXbpSize_));
  t->caption = cText;
  t->type = gui::stat::Text;
  t->options = nHorizAlign + nVertAlign;
  t->clipSiblings = true;
  t->create();
  addPart(t);
  return t;
}

gui::Part* GroupManager::part(int nIndex) const {
  if (nIndex < 1 || nIndex > numParts()) return nullptr;
  return parts_[nIndex - 1].get();
}

// Before the manager has placed a part, its own position is used. nIndex must lie within 1 to
// numParts(), as it is not checked here.
ExactPoint GroupManager::partPos(int nIndex) const {
  const auto i = static_cast<std::size_t>(nIndex - 1);
  if (pos_[i]) return *pos_[i];
  gui::Point p = parts_[i]->currentPos();
  return {static_cast<double>(p.x), static_cast<double>(p.y)};
}

void GroupManager::movePart(std::size_t i, ExactPoint p, bool /*lPaint*/) {
  // The exact value is stored beside the rounded move, so rounding does not add up along the
  // group.
  pos_[i] = p;
  parts_[i]->setPos(Rounded(p));
}

ExactPoint GroupManager::currentPos() const {
  if (parts_.empty()) return {};
  // The group's position is its corner with the lowest coordinates, held by the first part of a
  // row or the last of a column.
  return partPos(horizontal ? 1 : numParts());
}

// Measured from the low corner of one end part to the far corner of the other, gaps included:
// three parts 80 wide with gaps of 24 give 208 + 80 = 288. With one part or none it is the common
// size.
ExactSize GroupManager::currentSize() const {
  if (parts_.size() <= 1) return aXbpSize_;
  ExactPoint a = horizontal ? partPos(1) : partPos(numParts());
  ExactPoint b = horizontal ? partPos(numParts()) : partPos(1);
  return {b.x + aXbpSize_.width - a.x, b.y + aXbpSize_.height - a.y};
}

GroupManager& GroupManager::setPos(ExactPoint aPos, bool lPaint) {
  if (parts_.empty()) return *this;
  // Saved before anything moves, because the centring methods build their repaint rectangle from
  // it.
  aOldPos_ = currentPos();
  ExactPoint p = aPos;
  const std::size_t n = parts_.size();
  if (horizontal) {
    movePart(0, p, lPaint);
    for (std::size_t i = 1; i < n; ++i) {
      p.x += currentDistance + aXbpSize_.width;
      movePart(i, p, lPaint);
    }
  } else {
    movePart(n - 1, p, lPaint);
    // The test runs before the decrement, so the body sees n - 2 down to 0 and the unsigned index
    // never wraps inside it.
    for (std::size_t i = n - 1; i-- > 0;) {
      p.y += currentDistance + aXbpSize_.height;
      movePart(i, p, lPaint);
    }
  }
  return *this;
}

// Re-adds the parts through addPart so that the size limits are summed afresh for the new size.
// The exact positions are put back and nothing is moved, so after a change of size the group needs
// setPos or a centring to space it again.
GroupManager& GroupManager::setSize(ExactSize aSize, bool /*lPaint*/) {
  if (parts_.empty()) {
    aXbpSize_ = aSize;
    return *this;
  }
  auto copy = parts_;
  auto copyPos = pos_;
  // Must come before aXbpSize_ changes, since currentSize() is computed from it.
  aOldSize_ = currentSize();
  aXbpSize_ = aSize;
  aMinSize_.reset();
  aMaxSize_.reset();
  parts_.clear();
  pos_.clear();
  for (std::size_t i = 0; i < copy.size(); ++i) {
    copy[i]->setSize(Rounded(aSize));
    addPart(copy[i]);
    pos_.back() = copyPos[i];
  }
  return *this;
}

// For a column, nWidth is taken as the height of the band and nOffset as the offset from its low
// end.
GroupManager& GroupManager::center(double nWidth, double nOffset) {
  return horizontal ? centerH(nWidth, nOffset) : centerV(nWidth, nOffset);
}

// Free space divided by the number of parts (not of gaps), gap at most maxDistance; a group
// that does not fit starts at the offset and runs past the far end.
GroupManager& GroupManager::centerH(double nWidth, double nLeftOffset) {
  if (parts_.empty()) return *this;
  const double n = static_cast<double>(parts_.size());
  const double w = aXbpSize_.width;
  // Only x is recomputed below; the y of part 1 is carried over to the whole row.
  ExactPoint p = partPos(1);
  const ExactSize s = currentSize();
  double d = nWidth - n * w;
  ExactRect r{aOldPos_.x, aOldPos_.y, aOldPos_.x + aOldSize_.width, aOldPos_.y + aOldSize_.height};
  d -= nLeftOffset;
  // With a band of 400 and three parts 80 wide, 160 is free; 160 / 3 is above 24, so the gap is
  // 24. The row then starts at (400 - 240 - 48) / 2 = 56 and ends at 344, leaving 56 on both
  // sides.
  currentDistance = n > 1 ? std::min(maxDistance, std::max(0.0, d / n)) : 0;
  p.x = (nWidth - n * w - (n - 1) * currentDistance) / 2 + nLeftOffset;
  // In a band of 200 the same parts get no gap and would start at -20; this moves the start to 0.
  p.x = std::max(p.x, nLeftOffset);
  movePart(0, p, false);
  for (std::size_t i = 1; i < parts_.size(); ++i) {
    p.x += currentDistance + w;
    movePart(i, p, false);
  }
  ExactPoint q = currentPos();
  r = {std::min(r.x1, q.x), std::min(r.y1, q.y), std::max(r.x2, q.x + s.width),
       std::max(r.y2, q.y + s.height)};
  lastInvalidated_ = r;
  if (parent_) parent_->invalidate();
  return *this;
}

GroupManager& GroupManager::centerV(double nHeight, double nBottomOffset) {
  if (parts_.empty()) return *this;
  const double n = static_cast<double>(parts_.size());
  const double h = aXbpSize_.height;
  // The x of part 1 is applied to the whole column.
  ExactPoint p = partPos(1);
  const ExactSize s = currentSize();
  double d = nHeight - n * h;
  ExactRect r{aOldPos_.x, aOldPos_.y, aOldPos_.x + aOldSize_.width, aOldPos_.y + aOldSize_.height};
  d -= nBottomOffset;
  currentDistance = n > 1 ? std::min(maxDistance, std::max(0.0, d / n)) : 0;
  // Two parts 30 high in a band of 200 get a gap of 24: the last part stands at (200 - 60 - 24) /
  // 2 = 58 and part 1 at 58 + 24 + 30 = 112.
  p.y = (nHeight - n * h - (n - 1) * currentDistance) / 2 + nBottomOffset;
  p.y = std::max(p.y, nBottomOffset);
  const std::size_t last = parts_.size() - 1;
  movePart(last, p, false);
  for (std::size_t i = last; i-- > 0;) {
    p.y += currentDistance + h;
    movePart(i, p, false);
  }
  ExactPoint q = currentPos();
  r = {std::min(r.x1, q.x), std::min(r.y1, q.y), std::max(r.x2, q.x + s.width),
       std::max(r.y2, q.y + s.height)};
  // The rectangle is just recorded for lastInvalidated(); the repaint request itself names no
  // area.
  lastInvalidated_ = r;
  if (parent_) parent_->invalidate();
  return *this;
}

}  // namespace tamrel
