#include "platform/gui/browse.h"

#include <QApplication>
#include <QMouseEvent>
#include <QFile>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include "support/main/temp_folder.h"
#include <QWidget>
#include <cstring>
#include <gtest/gtest.h>

#include "platform/gui/gui_test_util.h"
#include "platform/gui/parts.h"
#include "platform/gui/workarea_source.h"

namespace tamrel::gui {
namespace {

class BrowseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::FreshQueue();
    dlg = std::make_shared<Dialog>(AppDesktop(), nullptr, Point{0, 0}, Size{600, 400});
    ASSERT_TRUE(dlg->create());
  }
  void TearDown() override { dlg->destroy(); }

  std::shared_ptr<Browse> MakeBrowse(Size size = {400, 200}) {
    auto b = std::make_shared<Browse>(dlg->drawingArea(), nullptr, Point{10, 10}, size);
    return b;
  }
  std::shared_ptr<Dialog> dlg;
};

// An array source that counts what the browse asks of it.
struct CountingArray {
  long size;
  long index = 1;
  long reads = 0;
  long skips = 0;
};

std::shared_ptr<Browse> BindCounting(std::shared_ptr<Browse> b, CountingArray& a) {
  BindArraySource(*b, &a.index, [&a]() { return a.size; });
  auto skip = b->skipBlock;
  b->skipBlock = [&a, skip](long n) {
    ++a.skips;
    return skip(n);
  };
  b->addColumn([&a](const std::optional<Value>&) {
    ++a.reads;
    return Value(static_cast<double>(a.index));
  }, "Номер;строки", 80);
  return b;
}

TEST_F(BrowseTest, NavigationKeepsTheSourceOnTheCursorRow) {
  CountingArray a{50};
  auto b = BindCounting(MakeBrowse(), a);
  ASSERT_TRUE(b->create());
  const int rows = b->rowCount();
  ASSERT_GT(rows, 3);
  EXPECT_EQ(b->filledRows(), rows);
  EXPECT_EQ(b->rowPos(), 1);
  EXPECT_EQ(a.index, 1);
  EXPECT_EQ(b->getColumn(1)->getRow(rows).num(), rows);

  b->down();
  EXPECT_EQ(b->rowPos(), 2);
  EXPECT_EQ(a.index, 2);
  b->pageDown();
  EXPECT_EQ(a.index, 2 + rows);
  EXPECT_EQ(b->rowPos(), 2);
  EXPECT_EQ(b->getColumn(1)->getRow(1).num(), 1 + rows);

  // Moving down from the last row shifts the rows by one.
  while (b->rowPos() < rows) b->down();
  long top = static_cast<long>(b->getColumn(1)->getRow(1).num());
  b->down();
  EXPECT_EQ(b->rowPos(), rows);
  EXPECT_EQ(b->getColumn(1)->getRow(1).num(), top + 1);
  EXPECT_EQ(b->getColumn(1)->getRow(rows).num(), a.index);

  b->goBottom();
  EXPECT_EQ(a.index, 50);
  EXPECT_EQ(b->rowPos(), rows);
  EXPECT_EQ(b->getColumn(1)->getRow(rows).num(), 50);
  b->down();  // at the end nothing moves
  EXPECT_EQ(a.index, 50);
  b->goTop();
  EXPECT_EQ(a.index, 1);
  EXPECT_EQ(b->rowPos(), 1);
  b->up();
  EXPECT_EQ(a.index, 1);
  b->pageUp();
  EXPECT_EQ(a.index, 1);
}

TEST_F(BrowseTest, ShortSourcesFillOnlyTheirRows) {
  CountingArray a{3};
  auto b = BindCounting(MakeBrowse(), a);
  ASSERT_TRUE(b->create());
  EXPECT_EQ(b->filledRows(), 3);
  b->pageDown();
  EXPECT_EQ(b->rowPos(), 3);
  EXPECT_EQ(a.index, 3);
  // Rows appended to the source show after refreshAll.
  a.size = 5;
  b->refreshAll();
  EXPECT_EQ(b->filledRows(), 5);
  EXPECT_EQ(a.index, 3);
}

TEST_F(BrowseTest, RowChangeHookAndHighlightSeeTheRowTheyConcern) {
  CountingArray a{30};
  auto b = MakeBrowse();
  BindArraySource(*b, &a.index, [&a]() { return a.size; });

  struct LoggingColumn : BrowseColumn {
    using BrowseColumn::BrowseColumn;
    std::vector<std::string>* log = nullptr;
    long* index = nullptr;
    void hiliteRow(int rowPos, bool on, bool repaint, bool frame) override {
      log->push_back((on ? "on " : "off ") + std::to_string(rowPos) + "@" + std::to_string(*index));
      BrowseColumn::hiliteRow(rowPos, on, repaint, frame);
    }
  };
  std::vector<std::string> log;
  auto col = std::make_shared<LoggingColumn>();
  col->log = &log;
  col->index = &a.index;
  col->dataLink = [&a](const std::optional<Value>&) { return Value(static_cast<double>(a.index)); };
  b->addColumn(col);
  b->addColumn([](const std::optional<Value>&) { return Value("x"); }, "Второй");
  b->beforeRowChange = [&]() { log.push_back("leave " + std::to_string(a.index)); };
  std::vector<long> readAt;
  b->rowRead = [&](int rowPos) { readAt.push_back(rowPos * 1000 + a.index); };
  ASSERT_TRUE(b->create());
  ASSERT_GE(readAt.size(), 2u);
  EXPECT_EQ(readAt[0], 1001);  // row 1 read with the source on element 1
  EXPECT_EQ(readAt[1], 2002);
  log.clear();
  b->down();
  EXPECT_EQ(log, (std::vector<std::string>{"leave 1", "off 1@1", "on 2@2"}));
  log.clear();
  b->right();  // moving between columns leaves the row alone
  EXPECT_EQ(log, (std::vector<std::string>{"off 2@2"}));
  EXPECT_EQ(b->colPos(), 2);
  // Keys move the cursor when no keyboard block is set.
  PostAppEvent(ev::Keyboard, Value(key::Left), Value(), b.get());
  PostAppEvent(ev::Keyboard, Value(key::Down), Value(), b.get());
  DispatchWaitingEvents();
  EXPECT_EQ(b->colPos(), 1);
  EXPECT_EQ(a.index, 3);
}

TEST_F(BrowseTest, ColumnsLieOverTheGridAndFrozenOnesStay) {
  CountingArray a{10};
  auto b = MakeBrowse({300, 200});
  BindArraySource(*b, &a.index, [&a]() { return a.size; });
  for (int i = 0; i < 6; ++i) {
    auto c = b->addColumn([i](const std::optional<Value>&) { return Value(static_cast<double>(i)); },
                          "Колонка;" + std::to_string(i + 1), 80);
    c->footingText = std::to_string(i + 1);
  }
  b->setLeftFrozen(1);
  ASSERT_TRUE(b->create());
  EXPECT_EQ(b->columnX(1), 1);
  EXPECT_EQ(b->columnX(2), 81);
  EXPECT_EQ(b->columnX(6), -1);  // out of sight
  b->lastCol();
  EXPECT_EQ(b->columnX(1), 1);  // frozen
  EXPECT_GT(b->columnX(6), 0);
  EXPECT_EQ(b->columnX(2), -1);
  // Cells of the data area in lower-left coordinates: row 1 is the top row.
  BrowseArea* area = b->getColumn(1)->dataArea();
  Rect r1 = area->cellRect(1);
  Rect r2 = area->cellRect(2);
  EXPECT_EQ(r1.y2, area->currentSize().height);
  EXPECT_EQ(r2.y2, r1.y1);
  EXPECT_EQ(area->cellFromPos({5, r2.y1 + 1}), 2);
  EXPECT_GT(b->headingHeight(), b->footingHeight());

  // Dragging a heading's right edge widens the column; its heading reports the new size.
  b->firstCol();
  b->panHome();
  int resized = 0;
  b->getColumn(2)->heading()->resize = [&](const Value&, const Value& now, Part*) {
    resized = static_cast<int>(now.arr()[0].num());
  };
  QWidget* head = b->getColumn(2)->heading()->widget();
  auto mouse = [&](QEvent::Type t, int x, Qt::MouseButtons buttons) {
    QPointF local(x, 5);
    QMouseEvent e(t, local, head->mapToGlobal(local), t == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                  buttons, Qt::NoModifier);
    QApplication::sendEvent(head, &e);
  };
  mouse(QEvent::MouseButtonPress, 78, Qt::LeftButton);
  mouse(QEvent::MouseMove, 120, Qt::LeftButton);
  mouse(QEvent::MouseButtonRelease, 120, Qt::NoButton);
  DispatchWaitingEvents();
  EXPECT_EQ(b->getColumn(2)->width, 120);
  EXPECT_EQ(b->columnX(3), 81 + 120);
  EXPECT_EQ(resized, 120);
  // Code sizes a column the same way.
  b->getColumn(2)->setSize({60, 10});
  EXPECT_EQ(b->getColumn(2)->width, 60);
  EXPECT_EQ(b->columnX(3), 81 + 60);
  // The columns stand on the horizontal bar that their width calls for.
  ASSERT_TRUE(b->horizontalBarShown());
  EXPECT_EQ(b->getColumn(2)->currentSize().height, b->currentSize().height - 2 - b->horizontalBar()->height());
}

// Columns wider than the browse bring a horizontal scroll bar under them, which reaches the
// last column whole, as a user drags or clicks it; columns that fit have none.
TEST_F(BrowseTest, ColumnsWiderThanTheBrowseAreReachedByTheHorizontalBar) {
  CountingArray a{40};
  const struct {
    const char* name;
    int columns;
    bool bar;
  } cases[] = {{"columns that fit", 3, false}, {"one column too many", 5, true}, {"many columns", 12, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto b = MakeBrowse({380, 200});
    BindArraySource(*b, &a.index, [&a]() { return a.size; });
    for (int i = 0; i < c.columns; ++i)
      b->addColumn([i](const std::optional<Value>&) { return Value(static_cast<double>(i)); },
                   "Графа;" + std::to_string(i + 1), i == 0 ? 60 : 90);
    b->setLeftFrozen(1);
    ASSERT_TRUE(b->create());
    b->show();
    EXPECT_EQ(b->horizontalBarShown(), c.bar);
    auto* bar = qobject_cast<QScrollBar*>(b->horizontalBar());
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->isVisible(), c.bar);
    if (!c.bar) {
      EXPECT_GT(b->columnX(c.columns), 0);
      b->destroy();
      continue;
    }
    // The bar lies under the footing, the rows above it; none of the rows is under it.
    const QRect under = bar->geometry();
    EXPECT_EQ(under.bottom(), b->widget()->height() - 2);
    BrowseArea* area = b->getColumn(2)->dataArea();
    const QPoint areaBottom = area->widget()->mapTo(b->widget(), QPoint(0, area->widget()->height()));
    EXPECT_LE(areaBottom.y(), under.top());
    EXPECT_EQ(b->rowCount(), b->dataHeight() / b->effectiveRowHeight());
    // The last column is cut or out of sight; the bar's end brings it whole, the frozen one stays.
    const int right = b->currentSize().width - 1 - 16;
    EXPECT_TRUE(b->columnX(c.columns) == -1 || b->columnX(c.columns) + 90 > right) << b->columnX(c.columns);
    bar->triggerAction(QAbstractSlider::SliderToMaximum);
    const int x = b->columnX(c.columns);
    ASSERT_GT(x, 0);
    EXPECT_LE(x + b->getColumn(c.columns)->currentWidth(), right);
    EXPECT_EQ(b->getColumn(c.columns)->currentSize().width, b->getColumn(c.columns)->currentWidth());
    EXPECT_EQ(b->columnX(1), 1);
    // One step back shows the column before the first one shown.
    const int first = bar->value();
    bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
    EXPECT_EQ(bar->value(), first - 1);
    EXPECT_GT(b->columnX(first), 0);
    // A move of the cursor by the keys moves the bar with it.
    b->firstCol();
    b->panHome();
    EXPECT_EQ(bar->value(), 1);
    b->lastCol();
    EXPECT_EQ(bar->value(), bar->maximum());
    b->destroy();
  }
}

// What a column shows: its picture, colours from its values or set on one cell, heading lines
// and footing.
TEST_F(BrowseTest, ColumnsShowPicturesColoursHeadingLinesAndFootings) {
  CountingArray a{20};
  auto b = MakeBrowse({400, 200});
  BindArraySource(*b, &a.index, [&a]() { return a.size; });
  auto sum = b->addColumn([&a](const std::optional<Value>&) { return Value(a.index * 1000.5); },
                          "Сумма;на;начало", 150, "999 999.99");
  sum->colorBlock = [](const Value& v) {
    return v.num() > 2500 ? std::pair{clr::None, clr::Red} : std::pair{clr::None, clr::None};
  };
  auto name = b->addColumn([](const std::optional<Value>&) { return Value("x"); }, "Имя", 100);
  name->footingText = "Итого";
  ASSERT_TRUE(b->create());
  EXPECT_EQ(sum->rowText(2), "  2 001.00");
  EXPECT_GT(sum->heading()->currentSize().height, 2 * name->footing()->currentSize().height);
  EXPECT_GT(name->footing()->currentSize().height, 0);
  name->dataArea()->setCellColor(1, clr::None, clr::Yellow);

  ProcessPaintEvents();
  QImage shot = b->widget()->grab().toImage();
  auto colourIn = [&](BrowseArea* area, int rowPos, QColor want) {
    Rect r = area->cellRect(rowPos);
    QPoint origin = area->widget()->mapTo(b->widget(), QPoint(0, 0));
    const int h = area->currentSize().height;
    int n = 0;
    for (int y = h - r.y2 + 1; y < h - r.y1 - 1; ++y)
      for (int x = r.x1 + 1; x < r.x2 - 1; ++x)
        if (shot.pixelColor(origin + QPoint(x, y)) == want) ++n;
    return n;
  };
  const QColor red = ToQColor(clr::Red), yellow = ToQColor(clr::Yellow);
  EXPECT_EQ(colourIn(sum->dataArea(), 2, red), 0);  // 2 001.00: not coloured
  EXPECT_GT(colourIn(sum->dataArea(), 4, red), 20);
  EXPECT_GT(colourIn(name->dataArea(), 1, yellow), 20);
  EXPECT_EQ(colourIn(name->dataArea(), 3, yellow), 0);
}

// The last column the browse shows only in part, and a column narrower than its figures: a
// figure is shown whole or its start with "…", never its end alone (450 000.00 as «000.00»).
TEST_F(BrowseTest, CellsTooNarrowForTheirFiguresShowTheirStartElided) {
  CountingArray a{5};
  auto b = MakeBrowse({260, 200});
  BindArraySource(*b, &a.index, [&a]() { return a.size; });
  auto add = [&](int width) {
    return b->addColumn([&a](const std::optional<Value>&) { return Value(a.index * 150000.0); }, "Сумма", width,
                        "999 999.99");
  };
  BrowseColumn* whole = add(110);
  BrowseColumn* narrow = add(50);
  BrowseColumn* cut = add(110);  // 260 - 2 - 110 - 50 - 16: about 80 of it in sight
  ASSERT_TRUE(b->create());
  ASSERT_GT(cut->dataArea()->currentSize().width, 10);
  ASSERT_LT(cut->dataArea()->currentSize().width, 110);
  EXPECT_EQ(whole->rowText(3), "450 000.00");
  EXPECT_EQ(whole->shownText(3), "450 000.00");
  for (BrowseColumn* c : {narrow, cut}) {
    for (int row = 1; row <= 5; ++row) {
      SCOPED_TRACE(row);
      const QString full = QString::fromStdString(c->rowText(row)).trimmed();
      const QString shown = QString::fromStdString(c->shownText(row));
      if (shown == full) continue;
      ASSERT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
      EXPECT_TRUE(full.startsWith(shown.chopped(1))) << shown.toStdString();
    }
  }
  // Drawn so: each cell shows what shownText says, in the place a right-aligned figure takes.
  ProcessPaintEvents();
  for (BrowseColumn* c : {narrow, cut}) {
    QWidget* w = c->dataArea()->widget();
    const QImage shot = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const int rh = b->effectiveRowHeight();
    for (int row = 2; row <= 4; ++row) {  // row 1 holds the cursor
      SCOPED_TRACE(row);
      const QRect cell(0, (row - 1) * rh, w->width(), rh - 1);  // without the grid line
      QImage want(shot.size(), QImage::Format_RGB32);
      want.fill(Qt::white);
      {
        QPainter p(&want);
        p.setFont(w->font());
        p.setPen(Qt::black);
        p.drawText(QRect(0, (row - 1) * rh, w->width(), rh).adjusted(3, 0, -3, 0), Qt::AlignRight | Qt::AlignVCenter,
                   QString::fromStdString(c->shownText(row)));
      }
      int differ = 0;
      for (int y = cell.top(); y < cell.bottom(); ++y)
        for (int x = 0; x < cell.width() - 1; ++x) differ += shot.pixel(x, y) != want.pixel(x, y);
      EXPECT_EQ(differ, 0);
    }
  }
}

// A press in a cell moves the cursor there and gives the browse the focus, unless an edit
// opened over that column on the press: the edit keeps it.
// A heading the browse's edge cuts shows the start of its lines ended with "…" and holds the
// whole heading as its tooltip; headings shown whole have none.
TEST_F(BrowseTest, HeadingsCutByTheEdgeAreElidedWithTheWholeInTheirTooltip) {
  CountingArray a{3};
  auto b = MakeBrowse({300, 200});
  BindArraySource(*b, &a.index, [&a]() { return a.size; });
  auto add = [&](const std::string& heading, int width) {
    return b->addColumn([&a](const std::optional<Value>&) { return Value(a.index * 1.0); }, heading, width);
  };
  BrowseColumn* whole = add("Код;отчета", 230);
  BrowseColumn* cut = add("Количество;столбцов;цифр", 200);  // some 50 of it in sight
  ASSERT_TRUE(b->create());
  EXPECT_EQ(whole->shownHeading(), (std::vector<std::string>{"Код", "отчета"}));
  EXPECT_TRUE(whole->heading()->widget()->toolTip().isEmpty());
  ASSERT_LT(cut->heading()->currentSize().width, 200);
  const std::vector<std::string> shown = cut->shownHeading();
  ASSERT_EQ(shown.size(), 3u);
  const QFontMetrics fm(cut->heading()->widget()->font());
  bool elided = false;
  for (const std::string& line : shown) {
    EXPECT_LE(fm.horizontalAdvance(QString::fromStdString(line)), cut->heading()->currentSize().width - 4) << line;
    elided = elided || QString::fromStdString(line).endsWith(QChar(0x2026));
  }
  EXPECT_TRUE(elided);
  EXPECT_EQ(cut->heading()->widget()->toolTip(), "Количество столбцов цифр");
  // Moved to the cut column, the browse shows it whole, and its tooltip goes.
  b->lastCol();
  ProcessPaintEvents();
  EXPECT_EQ(cut->shownHeading(), (std::vector<std::string>{"Количество", "столбцов", "цифр"}));
  EXPECT_TRUE(cut->heading()->widget()->toolTip().isEmpty());
}

TEST_F(BrowseTest, PressInACellTakesTheFocusUnlessAnEditOpenedThere) {
  CountingArray a{10};
  auto b = BindCounting(MakeBrowse(), a);
  b->addColumn([](const std::optional<Value>&) { return Value("x"); }, "Второй", 80);
  ASSERT_TRUE(b->create());
  auto other = std::make_shared<PushButton>(dlg->drawingArea(), nullptr, Point{450, 10}, Size{80, 24});
  ASSERT_TRUE(other->create());
  SetAppFocus(other.get());
  DispatchWaitingEvents();

  auto press = [&](int col, int row) {
    BrowseArea* area = b->getColumn(col)->dataArea();
    Rect r = area->cellRect(row);
    PostAppEvent(ev::LbDown, Value::Array({Value(r.x1 + 3.0), Value(r.y1 + 3.0)}), Value(), area);
    DispatchWaitingEvents();
  };
  press(1, 3);
  EXPECT_EQ(b->rowPos(), 3);
  EXPECT_EQ(a.index, 3);
  EXPECT_EQ(AppFocus(), b.get());

  // The second column opens an edit over the pressed cell from its lbDown slot.
  BrowseArea* area2 = b->getColumn(2)->dataArea();
  auto edit = std::make_shared<Sle>(area2, area2, Point{0, 0}, Size{80, 16});
  ASSERT_TRUE(edit->create());
  area2->lbDown = [&](const Value&, const Value&, Part*) { SetAppFocus(edit.get()); };
  press(2, 5);
  EXPECT_EQ(b->rowPos(), 5);
  EXPECT_EQ(b->colPos(), 2);
  EXPECT_EQ(AppFocus(), edit.get());
  // A press in the first column still takes the focus from that edit.
  press(1, 2);
  EXPECT_EQ(AppFocus(), b.get());
  other->destroy();
}

// A DBF file written directly, so that the fixture of 100,000 records costs nothing.
void WriteDbf(const QString& path, int records) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  const int recLen = 1 + 8 + 20;
  QByteArray h(32, '\0');
  h[0] = 0x03;
  h[1] = 124;
  h[2] = 1;
  h[3] = 1;
  std::memcpy(h.data() + 4, &records, 4);
  uint16_t headerLen = 32 + 2 * 32 + 1, rl = recLen;
  std::memcpy(h.data() + 8, &headerLen, 2);
  std::memcpy(h.data() + 10, &rl, 2);
  h[29] = 0x26;  // code page 866
  auto field = [](const char* name, char type, int len, int dec) {
    QByteArray d(32, '\0');
    std::memcpy(d.data(), name, std::strlen(name));
    d[11] = type;
    d[16] = static_cast<char>(len);
    d[17] = static_cast<char>(dec);
    return d;
  };
  f.write(h);
  f.write(field("NUM", 'N', 8, 0));
  f.write(field("NAME", 'C', 20, 0));
  f.write("\r", 1);
  QByteArray rec;
  rec.reserve(recLen * records);
  for (int i = 1; i <= records; ++i) {
    rec += ' ';
    rec += QByteArray::number(i).rightJustified(8, ' ');
    rec += QByteArray("ROW").leftJustified(20, ' ');
  }
  f.write(rec);
  f.write("\x1a", 1);
}

TEST_F(BrowseTest, BigTableOpensAtOnceAndReadsOnlyTheRowsShown) {
  tamrel::testing::TempDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath("BIG.DBF");
  WriteDbf(path, 100000);
  table::Workspace ws;
  table::WorkArea& area = ws.Use(path.toStdString());
  area.GoTop();

  auto b = MakeBrowse({400, 300});
  BindWorkArea(*b, area);
  long reads = 0, skips = 0;
  auto skip = b->skipBlock;
  b->skipBlock = [&](long n) {
    ++skips;
    return skip(n);
  };
  auto num = FieldLink(area, "NUM");
  b->addColumn([&](const std::optional<Value>& v) {
    ++reads;
    return num(v);
  }, "Номер", 100);
  b->addColumn(FieldLink(area, "name"), "Имя", 150);

  ASSERT_TRUE(b->create());
  const int rows = b->rowCount();
  EXPECT_EQ(reads, rows);
  EXPECT_LE(skips, 2 * rows + 2);
  EXPECT_EQ(area.RecNo(), 1);

  reads = 0;
  skips = 0;
  for (int i = 0; i < 10; ++i) b->pageDown();
  EXPECT_EQ(area.RecNo(), 1 + 10 * rows);
  EXPECT_LE(reads, 10 * rows);
  b->goBottom();
  EXPECT_EQ(area.RecNo(), 100000);
  EXPECT_EQ(b->getColumn(1)->getRow(b->rowPos()).num(), 100000);
  EXPECT_EQ(b->getColumn(2)->rowText(1), "ROW" + std::string(17, ' '));
  EXPECT_LE(reads, 11 * rows + 1);
  b->destroy();
}

TEST_F(BrowseTest, SkipperStopsAtTheEnds) {
  tamrel::testing::TempDir dir;
  const QString path = dir.filePath("SMALL.DBF");
  WriteDbf(path, 5);
  table::Workspace ws;
  table::WorkArea& area = ws.Use(path.toStdString());
  area.GoTop();
  EXPECT_EQ(DbSkipper(area, -3), 0);
  EXPECT_EQ(DbSkipper(area, 3), 3);
  EXPECT_EQ(area.RecNo(), 4);
  EXPECT_EQ(DbSkipper(area, 10), 1);
  EXPECT_EQ(area.RecNo(), 5);
  EXPECT_FALSE(area.Eof());
  EXPECT_EQ(DbSkipper(area, -10), -4);
  EXPECT_EQ(area.RecNo(), 1);
  area.GoTo(99);  // the phantom record
  EXPECT_EQ(DbSkipper(area, -1), -1);
  EXPECT_EQ(area.RecNo(), 5);
}

}  // namespace
}  // namespace tamrel::gui
