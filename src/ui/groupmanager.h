#pragma once
// A row or a column of equally sized parts in one parent window: created with a common size,
// placed as a group and re-centred along a band when the parent is resized.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/gui/parts.h"

namespace tamrel {

// Layout positions are exact (a centred group may stand at a half pixel); the parts get them
// rounded when they are moved.
struct ExactPoint {
  double x = 0;
  double y = 0;
  bool operator==(const ExactPoint&) const = default;
};
struct ExactSize {
  double width = 0;
  double height = 0;
  bool operator==(const ExactSize&) const = default;
};
struct ExactRect {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  bool operator==(const ExactRect&) const = default;
};

class GroupManager {
 public:
  // oParent defaults to the application window, oOwner to oParent.
  GroupManager(gui::Part* oParent = nullptr, gui::Part* oOwner = nullptr,
               ExactSize aSize = {0, 0});

  double maxDistance = 24;
  double currentDistance = 0;
  bool horizontal = true;

  gui::Part* setParent() const { return parent_; }
  gui::Part* setOwner() const { return owner_; }
  // The part handler's create: nothing to build (the parts are the parent's children).
  GroupManager& create() { return *this; }

  GroupManager& addPart(std::shared_ptr<gui::Part> oXbp);
  std::shared_ptr<gui::PushButton> createButton(const std::string& xCaption, gui::Slot bActivate,
                                                bool lTabstop = true, bool lPointerFocus = true,
                                                int nGroup = 4);
  std::shared_ptr<gui::Sle> createSLE(const std::string& xData, int nBufferLength = 32,
                                      bool lTabstop = true, int nGroup = 4);
  // The edit loaded from a data link (xData as a code block).
  std::shared_ptr<gui::Sle> createSLE(gui::DataLink xData, int nBufferLength = 32,
                                      bool lTabstop = true, int nGroup = 4);
  std::shared_ptr<gui::Static> createText(const std::string& cText, int nHorizAlign = 0,
                                          int nVertAlign = 4);

  gui::Part* part(int nIndex) const;  // from 1
  int numParts() const { return static_cast<int>(parts_.size()); }

  GroupManager& setPos(ExactPoint aPos, bool lPaint = true);
  GroupManager& setSize(ExactSize aSize, bool lPaint = true);
  GroupManager& center(double nWidth, double nOffset = 0);
  GroupManager& centerH(double nWidth, double nLeftOffset = 0);
  GroupManager& centerV(double nHeight, double nBottomOffset = 0);

  std::optional<ExactSize> minSize() const { return aMinSize_; }
  std::optional<ExactSize> maxSize() const { return aMaxSize_; }
  ExactPoint currentPos() const;
  ExactSize currentSize() const;

  // The exact position the manager gave part nIndex (from 1).
  ExactPoint partPos(int nIndex) const;
  // The rectangle of the last repaint request of a centring (tests).
  ExactRect lastInvalidated() const { return lastInvalidated_; }

 private:
  void movePart(std::size_t i, ExactPoint p, bool lPaint);

  gui::Part* parent_;
  gui::Part* owner_;
  ExactSize aXbpSize_;
  std::optional<ExactSize> aMinSize_;
  std::optional<ExactSize> aMaxSize_;
  std::vector<std::shared_ptr<gui::Part>> parts_;
  std::vector<std::optional<ExactPoint>> pos_;  // exact positions given by the manager
  ExactPoint aOldPos_;
  ExactSize aOldSize_;
  ExactRect lastInvalidated_;
};

}  // namespace tamrel
