#pragma once
// An array of rows in a browse: one column per description, captions over several lines in
// the headings, an optional sort by a click on a heading, and the cursor row in nRecno.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/gui/browse.h"
#include "platform/gui/parts.h"
#include "platform/xbase/value.h"

namespace tamrel {

// One presentation parameter of a column: {identifier, value}. Identifier 123 is the
// heading caption.
using PresParam = std::pair<int, Value>;
using PresParams = std::vector<PresParam>;
inline constexpr int kPPHeadingCaption = 123;

// Tones of a move past the first or the last row.
inline constexpr int kToneBeforeFirst = 1000;
inline constexpr int kToneAfterLast = 500;

class BrowseArray {
 public:
  // arrayData: an array (Value::Array) of rows, each an array of values. Arrays are shared:
  // rows the caller appends later are seen by the go-bottom blocks at once.
  explicit BrowseArray(Value arrayData);
  BrowseArray(const BrowseArray&) = delete;
  BrowseArray& operator=(const BrowseArray&) = delete;

  std::string cVersion = "20111101*";
  Value aData;
  long nLastRec = 0;
  long nRecno = 1;
  std::shared_ptr<gui::Browse> oValues;
  bool lEditable = false;
  bool lCanSort = false;

  BrowseArray& create(gui::Part* oParent, gui::Point aPos, gui::Size aSize,
                      const std::vector<int>& aWidthClm, const std::vector<PresParams>& aArrPP,
                      const std::vector<int>& aNumClmn, int nCnt, bool lFlagSort = false);
  BrowseArray& Update(Value arrayData);
  long Skip(long nSkip);
  Value SetValue(int n, const Value& xValue);
  BrowseArray& Sort(int n);
  std::shared_ptr<gui::Static> GetMultiCap(const std::string& cCap, gui::BrowseColumn* oColumn,
                                           int nNumClm);

  // The number of rows now in aData.
  long rowCount() const;
  // The element of the current row (NIL when there is no such row).
  Value element(int n) const;
  // The caption statics over the headings, by description order of the columns made.
  const std::vector<std::shared_ptr<gui::Static>>& captions() const { return captions_; }

 private:
  gui::DataLink BBlockColumn(int n);
  gui::Slot BBlockSort(int n);
  long skipRows(long nSkip, bool audible);

  // Set when the browse is about to move its cursor for the user; the edge tone belongs to
  // that move only, not to the browse reading its visible rows again.
  bool userMove_ = false;

  std::vector<std::shared_ptr<gui::Static>> captions_;
};

// A browse that colours the rows whose value in a search column equals a search value.
class XbpColoredBrowse : public gui::Browse {
 public:
  XbpColoredBrowse(gui::Part* parent, gui::Part* owner, gui::Point pos, gui::Size size,
                   bool visible = true);

  Value nColorFG;
  Value nColorBG;
  Value nSearchCol;
  Value oSearchValue;

  XbpColoredBrowse& SetParamColored(int nFG, int nBG, int nCol, const Value& oVal);
  // Colours the cells of visible row nRow from the search column's value in that row.
  bool DrawRow(int nRow);
  // Reads the visible rows again and colours them.
  void colorRows();
};

// The Xbase ordering of two values for sorts: numbers, dates, logicals by value, texts in
// code page 866 order; values of different types by their type.
bool ValueLess(const Value& a, const Value& b);

}  // namespace tamrel
