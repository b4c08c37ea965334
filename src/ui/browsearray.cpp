#include "ui/browsearray.h"

#include <algorithm>
#include <utility>

#include "platform/gui/events.h"
#include "platform/gui/ui_port.h"
#include "platform/text/codepage.h"

namespace tamrel {

bool ValueLess(const Value& a, const Value& b) {
  if (a.type() != b.type()) return static_cast<int>(a.type()) < static_cast<int>(b.type());
  switch (a.type()) {
    case Value::Type::Numeric: return a.num() < b.num();
    case Value::Type::Character: return text::Compare866(a.str(), b.str()) < 0;
    case Value::Type::Date: return a.date() < b.date();
    case Value::Type::Logical: return !a.logical() && b.logical();
    default: return false;
  }
}

BrowseArray::BrowseArray(Value arrayData) : aData(arrayData.IsArray() ? arrayData : Value::Array()) {
  nLastRec = rowCount();
  oValues = gui::New<gui::Browse>(nullptr, nullptr, gui::Point{}, gui::Size{}, true);
  // With no rows the cursor stays on row 1 and nothing moves (no row 0).
  // The browse skips past the ends also when it fills a page longer than the list; only the
  // first skip after the browse announces a cursor move is the user's and may sound.
  oValues->skipBlock = [this](long n) { return skipRows(n, std::exchange(userMove_, false)); };
  oValues->beforeRowChange = [this]() { userMove_ = true; };
  oValues->goTopBlock = [this]() {
    userMove_ = false;
    nRecno = 1;
  };
  oValues->goBottomBlock = [this]() {
    userMove_ = false;
    nRecno = std::max(1L, rowCount());
  };
  oValues->posBlock = [this]() { return nRecno; };
  oValues->phyPosBlock = [this]() { return nRecno; };
  oValues->goPhyPosBlock = [this](long p) {
    userMove_ = false;
    nRecno = std::clamp(p, 1L, std::max(1L, rowCount()));
  };
  oValues->firstPosBlock = []() { return 1L; };
  oValues->lastPosBlock = [this]() { return std::max(1L, rowCount()); };
  oValues->goPosBlock = [this](long p) {
    userMove_ = false;
    nRecno = std::clamp(p, 1L, std::max(1L, rowCount()));
  };
  oValues->sizeCols = true;
  oValues->tabStop = true;
  oValues->cursorMode = gui::cursor::Row;
}

long BrowseArray::rowCount() const { return static_cast<long>(aData.arr().size()); }

Value BrowseArray::element(int n) const {
  if (nRecno < 1 || nRecno > rowCount()) return Value();
  const Value& row = aData.arr()[static_cast<std::size_t>(nRecno - 1)];
  if (!row.IsArray() || n < 1 || n > static_cast<int>(row.arr().size())) return Value();
  return row.arr()[static_cast<std::size_t>(n - 1)];
}

BrowseArray& BrowseArray::create(gui::Part* oParent, gui::Point aPos, gui::Size aSize,
                                 const std::vector<int>& aWidthClm,
                                 const std::vector<PresParams>& aArrPP,
                                 const std::vector<int>& aNumClmn, int nCnt, bool lFlagSort) {
  lCanSort = lFlagSort;
  oValues->tabStop = true;
  oValues->setParent(oParent);
  oValues->setOwner(nullptr);
  oValues->setPosAndSize(aPos, aSize);
  oValues->create();
  const int nSizeY = oValues->currentSize().height;
  const bool mapped = static_cast<int>(aNumClmn.size()) == nCnt;
  for (int i = 1; i <= nCnt; ++i) {
    if (i > static_cast<int>(aArrPP.size()) || aArrPP[i - 1].empty()) continue;
    const PresParams& aPP = aArrPP[i - 1];
    std::string cCap;
    for (const auto& [id, value] : aPP)
      if (id == kPPHeadingCaption) {
        cCap = value.str();
        break;
      }
    const int width = i <= static_cast<int>(aWidthClm.size()) ? aWidthClm[i - 1] : 0;
    // Editing in place needs the edit-field column of the field-editing layer; here the
    // column's data link writes through SetValue and the caller supplies the editing.
    auto column = gui::New<gui::BrowseColumn>(oValues.get(), nullptr, gui::Point{},
                                              gui::Size{width, nSizeY});
    const int element = mapped ? aNumClmn[i - 1] : i;
    column->dataLink = BBlockColumn(element);
    column->headingText = cCap;
    // The toolkit takes width 0 as "fit the contents": an unseen column is made 1 pixel wide
    // and hidden.
    column->width = width > 0 ? width : 1;
    if (width <= 0) column->hide();
    oValues->addColumn(column);
    // A heading sorts by the element its column shows.
    captions_.push_back(GetMultiCap(cCap, column.get(), element));
    column->setSize({column->width, nSizeY});
  }
  oValues->show();
  gui::SetAppFocus(oValues.get());
  oValues->refreshAll();
  return *this;
}

gui::DataLink BrowseArray::BBlockColumn(int n) {
  if (lEditable)
    return [this, n](const std::optional<Value>& v) {
      if (v) return SetValue(n, *v);
      return element(n);
    };
  return [this, n](const std::optional<Value>&) { return element(n); };
}

gui::Slot BrowseArray::BBlockSort(int n) {
  return [this, n](const Value&, const Value&, gui::Part*) { Sort(n); };
}

Value BrowseArray::SetValue(int n, const Value& xValue) {
  if (nRecno < 1 || nRecno > rowCount()) return xValue;
  Value& row = aData.arr()[static_cast<std::size_t>(nRecno - 1)];
  if (!row.IsArray() || n < 1) return xValue;
  if (static_cast<int>(row.arr().size()) < n) row.arr().resize(static_cast<std::size_t>(n));
  row.arr()[static_cast<std::size_t>(n - 1)] = xValue;
  return xValue;
}

std::shared_ptr<gui::Static> BrowseArray::GetMultiCap(const std::string& cCap,
                                                      gui::BrowseColumn* oColumn, int nNumClm) {
  gui::BrowseArea* heading = oColumn->heading();
  if (!heading) return nullptr;
  gui::Size hs = heading->currentSize();
  gui::Size aSize{std::max(0, hs.width - 4), std::max(0, hs.height - 4)};
  auto cap = gui::New<gui::Static>(heading, heading, gui::Point{2, 2}, aSize);
  cap->caption = cCap;
  cap->options = gui::textopt::WordBreak;
  // Opaque, so that the label hides the browse's own heading text beneath it.
  cap->setColorBG(gui::clr::Background);
  if (lCanSort) cap->lbDown = BBlockSort(nNumClm);
  cap->create();
  gui::Static* raw = cap.get();
  // The label covers the whole heading as it grows, else the heading's own text shows beneath
  // it a second time.
  heading->resize = [raw](const Value&, const Value& mp2, gui::Part*) {
    const bool sized = mp2.IsArray() && mp2.arr().size() >= 2;
    const int width = mp2.IsArray() && !mp2.arr().empty() ? static_cast<int>(mp2.arr()[0].num()) : 0;
    const int height = sized ? static_cast<int>(mp2.arr()[1].num()) - 4 : raw->currentSize().height;
    raw->setSize({std::max(0, width - 4), std::max(raw->currentSize().height, height)});
  };
  return cap;
}

// Rows with equal elements keep their order (a stable sort); a second click sorts again.
BrowseArray& BrowseArray::Sort(int n) {
  auto key = [n](const Value& row) -> Value {
    if (!row.IsArray() || n < 1 || n > static_cast<int>(row.arr().size())) return Value();
    return row.arr()[static_cast<std::size_t>(n - 1)];
  };
  auto& rows = aData.arr();
  std::stable_sort(rows.begin(), rows.end(),
                   [&](const Value& a, const Value& b) { return ValueLess(key(a), key(b)); });
  oValues->refreshAll();
  return *this;
}

long BrowseArray::Skip(long nSkip) { return skipRows(nSkip, true); }

long BrowseArray::skipRows(long nSkip, bool audible) {
  long moved;
  if (nLastRec <= 0) return 0;  // no rows: the cursor cannot stand on row 0
  if (nRecno + nSkip < 1) {
    moved = 1 - nRecno;
    if (audible) gui::Ui().Tone(kToneBeforeFirst);
  } else if (nRecno + nSkip > nLastRec) {
    moved = nLastRec - nRecno;
    if (audible) gui::Ui().Tone(kToneAfterLast);
  } else {
    moved = nSkip;
  }
  nRecno += moved;
  return moved;
}

BrowseArray& BrowseArray::Update(Value arrayData) {
  aData = arrayData.IsArray() ? arrayData : Value::Array();
  nLastRec = rowCount();
  return *this;
}

// ---------------------------------------------------------------- coloured browse

XbpColoredBrowse::XbpColoredBrowse(gui::Part* parent, gui::Part* owner, gui::Point pos,
                                   gui::Size size, bool visible)
    : gui::Browse(parent, owner, pos, size, visible) {
  rowRead = [this](int rowPos) { DrawRow(rowPos); };
}

XbpColoredBrowse& XbpColoredBrowse::SetParamColored(int nFG, int nBG, int nCol, const Value& oVal) {
  nColorFG = nFG;
  nColorBG = nBG;
  nSearchCol = nCol;
  oSearchValue = oVal;
  colorRows();
  return *this;
}

bool XbpColoredBrowse::DrawRow(int nRow) {
  if (nSearchCol.IsNil() || !nSearchCol.IsNum()) return true;
  const int col = static_cast<int>(nSearchCol.num());
  if (col < 1 || colCount() < col) return true;
  gui::BrowseColumn* search = getColumn(col);
  if (search->valtype() != oSearchValue.TypeLetter()) return true;
  for (int i = 1; i <= colCount(); ++i) {
    Value v = search->getRow(nRow);
    if (v == oSearchValue) {
      getColumn(i)->dataArea()->setCellColor(nRow, static_cast<int>(nColorFG.num()),
                                             static_cast<int>(nColorBG.num()));
    } else if (v.IsNil() || (v.IsChar() && v.str().find_first_not_of(' ') == std::string::npos) ||
               (v.IsNum() && v.num() == 0)) {
      getColumn(i)->dataArea()->setCellColor(nRow, gui::clr::None, gui::clr::None);
    }
  }
  return true;
}

void XbpColoredBrowse::colorRows() {
  refreshAll();
  if (status()) forceStable();  // each row read is coloured by rowRead
}

}  // namespace tamrel
