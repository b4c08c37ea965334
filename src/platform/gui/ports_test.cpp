#include <QDir>
#include <QFileInfo>
#include <QFontInfo>
#include <QFontMetrics>
#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QListView>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QHeaderView>
#include <QTreeView>
#include <QMessageBox>
#include <QTimer>
#include <QPainter>
#include <QPrinter>
#include "support/main/temp_folder.h"
#include <QWidget>
#include <array>
#include <map>
#include <gtest/gtest.h>

#include "platform/gui/bitmaps.h"
#include "platform/gui/fonts.h"
#include "platform/gui/gui_test_util.h"
#include "platform/gui/parts.h"
#include "platform/gui/print_port.h"
#include "platform/gui/testing.h"
#include "platform/gui/ui_port.h"

namespace tamrel::gui {
namespace {

class PortsTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::FreshQueue(); }
};

TEST_F(PortsTest, ScriptedPortRecordsAndAnswersWithoutWaiting) {
  ScriptedUi ui;
  ScopedUi scope(ui);
  ui.confirmAnswers = {false};
  Ui().Message("Не выбрано подразделение!", "Внимание", MsgIcon::Warning);
  EXPECT_FALSE(Ui().Confirm("Удалить форму?", "Внимание", ConfirmButtons::YesNo, false));
  EXPECT_TRUE(Ui().Confirm("Продолжить?"));  // queue empty: the default answer
  Ui().TimedInfo("Копирую;a.dbf", 6, 0.5);
  Ui().Tone(500, 10);
  EXPECT_EQ(Ui().OpenFileName("Файл", "/tmp"), std::nullopt);
  ui.folderAnswers = {std::string("/media/usb")};
  EXPECT_EQ(Ui().ChooseFolder("Папка", "/"), std::optional<std::string>("/media/usb"));
  ui.checkErrorAnswers = {2};
  CheckErrorBox box;
  box.caption = "Ошибка";
  box.message = "Не сходится";
  box.withCancel = true;
  EXPECT_EQ(Ui().CheckError(box), 2);

  EXPECT_EQ(ui.texts("message"), (std::vector<std::string>{"Не выбрано подразделение!"}));
  EXPECT_EQ(ui.titles("message"), (std::vector<std::string>{"Внимание"}));
  EXPECT_EQ(ui.texts("confirm"), (std::vector<std::string>{"Удалить форму?", "Продолжить?"}));
  EXPECT_EQ(ui.texts("info"), (std::vector<std::string>{"Копирую;a.dbf"}));
  ASSERT_EQ(ui.log.size(), 8u);
  EXPECT_EQ(ui.log[3].number, 6);
  EXPECT_DOUBLE_EQ(ui.log[3].seconds, 0.5);
  EXPECT_EQ(ui.log[4].kind, "tone");
  EXPECT_EQ(ui.log[4].number, 500);
  EXPECT_TRUE(ui.anyTextContains("сходится"));
}

TEST_F(PortsTest, TheQtPortIsTheDefault) {
  ScriptedUi ui;
  {
    ScopedUi scope(ui);
    EXPECT_EQ(&Ui(), &ui);
  }
  EXPECT_NE(dynamic_cast<QtUi*>(&Ui()), nullptr);
}

TEST_F(PortsTest, TheQtPortShowsRealBoxes) {
  QtUi qt;
  QString seenText, seenTitle;
  // Reads the box that is on screen and answers it with the button of the given text.
  auto answer = [&](const QString& button) {
    QTimer::singleShot(0, [&, button]() {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      seenText = box->text();
      seenTitle = box->windowTitle();
      for (QAbstractButton* b : box->buttons())
        if (b->text() == button) b->click();
    });
  };
  answer("OK");
  qt.Message("Первая строка\rвторая", "Внимание", MsgIcon::Warning);
  EXPECT_EQ(seenText, QString::fromUtf8("Первая строка\nвторая"));
  EXPECT_EQ(seenTitle, QString::fromUtf8("Внимание"));
  answer("Нет");
  EXPECT_FALSE(qt.Confirm("Удалить?", "Вопрос", ConfirmButtons::YesNo, true, MsgIcon::Question));
  answer("OK");
  EXPECT_TRUE(qt.Confirm("Продолжить?", "Вопрос", ConfirmButtons::OkCancel, false, MsgIcon::Question));
  EXPECT_EQ(seenText, QString::fromUtf8("Продолжить?"));
}

// A box without a title bears the program's name; a long line is still a small box, not the
// scrolling window that only a text too long for the screen needs.
TEST_F(PortsTest, BoxesBearTheProgramsNameAndFitTheirText) {
  SetDesktopSizeForTests({1366, 768});
  auto main = std::make_shared<Dialog>(AppDesktop(), nullptr, Point{0, 0}, Size{800, 600});
  main->title = "Тамрел: отчетность учреждений";
  main->menuBar();
  ASSERT_TRUE(main->create());
  QtUi qt;
  QString title;
  bool small = false;
  QTimer::singleShot(0, [&]() {
    QWidget* box = QApplication::activeModalWidget();
    ASSERT_NE(box, nullptr);
    title = box->windowTitle();
    small = qobject_cast<QMessageBox*>(box) != nullptr;
    static_cast<QDialog*>(box)->done(0);
  });
  qt.Message("Копирование окончено. Записано отчетов - 37 в папку /media/user/STICK/Отчеты за третий квартал "
             "две тысячи двадцать шестого года/",
             "", MsgIcon::None);
  EXPECT_EQ(title, QString::fromUtf8("Тамрел"));
  EXPECT_TRUE(small);
  // A question whose title is blanks only (the full check's, the new check formulas') too.
  title.clear();
  QTimer::singleShot(0, [&]() {
    QWidget* box = QApplication::activeModalWidget();
    ASSERT_NE(box, nullptr);
    title = box->windowTitle();
    static_cast<QDialog*>(box)->done(0);
  });
  qt.Confirm("Принимаем с диска /media/user/STICK/\r\rновые проверочные формулы из МО ?", "    ",
             ConfirmButtons::YesNo, false, MsgIcon::Question);
  EXPECT_EQ(title, QString::fromUtf8("Тамрел"));
  main->destroy();
  SetDesktopSizeForTests({0, 0});
}

// A one-line box is as wide as its title, so the title bar shows it whole; a question too.
TEST_F(PortsTest, BoxesAreAsWideAsTheirTitles) {
  SetDesktopSizeForTests({1366, 768});
  QtUi qt;
  const QString title = QString::fromUtf8("Установка обновлений с сервера");
  QFont bold = QApplication::font();
  bold.setBold(true);
  const int need = QFontMetrics(bold).horizontalAdvance(title);
  std::vector<int> widths;
  QTimer poll;
  poll.setInterval(10);
  QObject::connect(&poll, &QTimer::timeout, [&]() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    widths.push_back(box->width());
    box->done(0);
  });
  poll.start();
  qt.Message("Обновление на сервере не найдено.", title.toStdString(), MsgIcon::None);
  qt.Confirm("Да?", title.toStdString(), ConfirmButtons::YesNo, true, MsgIcon::Question);
  poll.stop();
  ASSERT_EQ(widths.size(), 2u);
  for (int w : widths) EXPECT_GE(w, need + 100) << "title needs " << need;
  SetDesktopSizeForTests({0, 0});
}

// The file choosers open large enough to read: the list in detail, the size, type and date columns
// as wide as what they show and the name column wide enough for a book's name («Mic…eet» and
// «18 Dec…» were what Qt's smallest dialog showed).
TEST_F(PortsTest, FileChoosersShowNamesAndDatesWhole) {
  tamrel::testing::TempDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString name = QString::fromUtf8("Microsoft Excel Worksheet 0503730.xlsx");
  {
    QFile f(dir.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  ASSERT_TRUE(QDir(dir.path()).mkdir(QString::fromUtf8("Отчеты за третий квартал")));  // for the folder chooser
  QtUi qt;
  for (int which = 0; which < 3; ++which) {
    bool seen = false;
    int polls = 0;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&]() {
      auto* fd = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!fd) return;
      auto* tree = fd->findChild<QTreeView*>("treeView");
      ASSERT_NE(tree, nullptr);
      const QModelIndex root = tree->rootIndex();
      QHeaderView* header = tree->header();
      const QFontMetrics fm(tree->font());
      auto widest = [&](int column) {
        int w = 0;
        for (int r = 0; r < tree->model()->rowCount(root); ++r)
          w = std::max(w, fm.horizontalAdvance(tree->model()->index(r, column, root).data().toString()));
        return w;
      };
      auto fits = [&] {
        for (int i = 0; i < header->count(); ++i)
          if (!header->isSectionHidden(i) && header->sectionSize(i) < widest(i)) return false;
        return true;
      };
      // The listing is read by a thread of Qt's and the columns follow it a moment later; a hang
      // guard only, far above any machine's run.
      if ((tree->model()->rowCount(root) == 0 || !fits()) && ++polls < 1500) return;
      seen = true;
      EXPECT_EQ(fd->viewMode(), QFileDialog::Detail);
      EXPECT_GE(fd->width(), 700) << which;
      EXPECT_GT(tree->model()->rowCount(root), 0) << which;
      for (int i = 0; i < header->count(); ++i)
        if (!header->isSectionHidden(i)) { EXPECT_GE(header->sectionSize(i), widest(i)) << which << " " << i; }
      fd->reject();
    });
    poll.start();
    if (which == 0) { EXPECT_EQ(qt.OpenFileName("Файл", dir.path().toStdString(), {}), std::nullopt); }
    if (which == 1) { EXPECT_EQ(qt.SaveFileName("Сохранить", dir.path().toStdString(), "new.xlsx", {}), std::nullopt); }
    if (which == 2) { EXPECT_EQ(qt.ChooseFolder("Папка", dir.path().toStdString()), std::nullopt); }
    poll.stop();
    EXPECT_TRUE(seen) << which;
  }
}

// The save dialog as the exports call it: a folder that ends with its separator and a bare
// name. Accepted as proposed, the chosen file is the name in the folder the dialog shows, the
// very path the scripted port proposes; the name field holds the bare name («/NO_….XML» there
// used to be saved at the root).
TEST_F(PortsTest, TheSaveDialogAcceptedSavesInTheFolderShown) {
  tamrel::testing::TempDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string folder = QDir(dir.path()).canonicalPath().toStdString() + "/XML_EXPORT/12343";
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
  const std::string name = "NO_BOUCHR1_0000_0000_7701234567770101001_20261001_ABC.XML";
  const std::string want = folder + "/" + name;
  QtUi qt;
  for (const std::string& given : {folder + "/", folder}) {
    SCOPED_TRACE(given);
    EXPECT_EQ(ProposedSavePath(given, name), want);
    ScriptedUi scripted;
    scripted.SaveFileName("", given, name, {});
    EXPECT_EQ(scripted.texts("save"), std::vector<std::string>{want});
    QString shownFolder, shownName;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&]() {
      auto* fd = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!fd) return;
      poll.stop();
      shownFolder = fd->directory().absolutePath();
      if (auto* edit = fd->findChild<QLineEdit*>("fileNameEdit")) shownName = edit->text();
      static_cast<QDialog*>(fd)->accept();
    });
    poll.start();
    const std::optional<std::string> chosen = qt.SaveFileName("", given, name, {{"*.xml", "*.xml"}});
    poll.stop();
    EXPECT_EQ(shownFolder.toStdString(), folder);
    EXPECT_EQ(shownName.toStdString(), name);
    EXPECT_EQ(chosen, std::optional<std::string>(want));
  }
  // No folder: the name alone; no name: the folder alone.
  EXPECT_EQ(ProposedSavePath("", "a.txt"), "a.txt");
  EXPECT_EQ(ProposedSavePath("/r/FK_EXPORT/", ""), "/r/FK_EXPORT/");
}

// Qt's file dialog as the program speaks: file types, sizes and dates in Russian (not «Excel
// 2007 spreadsheet», «1.46 KiB», «12/18/26»), the places beside the folders («Компьютер») whole,
// and a save dialog's proposed name kept.
TEST_F(PortsTest, FileChoosersSpeakRussianAndShowThePlacesWhole) {
  ASSERT_TRUE(LoadQtTranslations());
  tamrel::testing::TempDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString book = QString::fromUtf8("Баланс 0503730.xlsx");
  {
    QFile f(dir.filePath(book));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(1500, 'x'));
  }
  QtUi qt;
  for (int which = 0; which < 2; ++which) {
    SCOPED_TRACE(which);
    std::map<int, QString> shown;
    QStringList places;
    bool placesWhole = false;
    QString proposed;
    int polls = 0;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&]() {
      auto* fd = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!fd) return;
      auto* tree = fd->findChild<QTreeView*>("treeView");
      auto* side = fd->findChild<QListView*>("sidebar");
      ASSERT_NE(tree, nullptr);
      ASSERT_NE(side, nullptr);
      const QModelIndex root = tree->rootIndex();
      int row = -1;
      for (int r = 0; r < tree->model()->rowCount(root); ++r)
        if (tree->model()->index(r, 0, root).data().toString() == book) row = r;
      // The listing is read by a thread of Qt's; a hang guard only, far above any machine's run.
      if ((row < 0 || tree->model()->index(row, 2, root).data().toString().isEmpty()) && ++polls < 1500) return;
      poll.stop();
      for (int c = 1; c <= 3 && row >= 0; ++c) shown[c] = tree->model()->index(row, c, root).data().toString();
      const QFontMetrics fm(side->font());
      placesWhole = side->model()->rowCount() > 0;
      for (int r = 0; r < side->model()->rowCount(); ++r) {
        const QModelIndex i = side->model()->index(r, 0);
        places << i.data().toString();
        if (side->visualRect(i).right() < 0 ||
            fm.horizontalAdvance(i.data().toString()) + side->iconSize().width() > side->viewport()->width())
          placesWhole = false;
      }
      if (auto* edit = fd->findChild<QLineEdit*>("fileNameEdit")) proposed = edit->text();
      fd->reject();
    });
    poll.start();
    if (which == 0) { EXPECT_EQ(qt.OpenFileName("Файл", dir.path().toStdString(), {}), std::nullopt); }
    if (which == 1) { EXPECT_EQ(qt.SaveFileName("Сохранить", dir.path().toStdString(), "new.xlsx", {}), std::nullopt); }
    poll.stop();
    EXPECT_EQ(shown[1], QString::fromUtf8("1,5 кБ"));
    // The type's words are the host's MIME database's (an office suite installed words them its
    // own way): the column shows that database's text, and that text is Russian.
    const QString type = QMimeDatabase().mimeTypeForFile(QFileInfo(dir.filePath(book))).comment();
    EXPECT_EQ(shown[2], type);
    EXPECT_TRUE(type.contains(QRegularExpression(QString::fromUtf8("[А-Яа-яЁё]")))) << type.toStdString();
    EXPECT_TRUE(QRegularExpression("^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d$").match(shown[3]).hasMatch())
        << shown[3].toStdString();
    EXPECT_TRUE(places.contains(QString::fromUtf8("Компьютер"))) << places.join(", ").toStdString();
    EXPECT_TRUE(placesWhole) << places.join(", ").toStdString();
    if (which == 1) { EXPECT_EQ(proposed, QString("new.xlsx")); }
  }
}

TEST_F(PortsTest, TheQtPortShowsTheTimedBoxUntilAKey) {
  QtUi qt;
  QString seenText;
  bool frameless = false;
  // Reads the box on screen and presses a key, which ends it (no time limit given); again on
  // every turn of the loop, since the box first paints and only then waits for the key.
  QTimer presser;
  QObject::connect(&presser, &QTimer::timeout, [&]() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (!w->isVisible() || w->windowTitle() != QString::fromUtf8("Информация")) continue;
      frameless = w->windowFlags().testFlag(Qt::FramelessWindowHint);
      if (auto* label = w->findChild<QLabel*>()) seenText = label->text();
      QKeyEvent key(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
      QApplication::sendEvent(w, &key);
    }
  });
  presser.start(0);
  qt.TimedInfo("Копирую;a.dbf", 6, 0);
  presser.stop();
  EXPECT_EQ(seenText, QString::fromUtf8("Копирую\na.dbf"));
  EXPECT_TRUE(frameless);
}

TEST_F(PortsTest, FontsComeFromOneTable) {
  struct Case {
    const char* name;
    const char* family;
    int pixels;
    bool bold;
  } cases[] = {
      {"10.Helv", "DejaVu Sans", 13, false},     {"8.Helv", "DejaVu Sans", 11, false},
      {"30.Helv.normal", "DejaVu Sans", 40, false}, {"12.Arial Cyr.bold", "DejaVu Sans", 16, true},
      {"Courier New", "DejaVu Sans Mono", 13, false}, {"9.Courier", "DejaVu Sans Mono", 12, false},
      {"", "DejaVu Sans", 13, false},
  };
  for (const auto& c : cases) {
    QFont f = FontFromCompoundName(c.name);
    EXPECT_EQ(f.family(), c.family) << c.name;
    EXPECT_EQ(QFontInfo(f).family(), c.family) << c.name;  // installed, so metrics are the same everywhere
    EXPECT_EQ(f.pixelSize(), c.pixels) << c.name;
    EXPECT_EQ(f.bold(), c.bold) << c.name;
  }
  EXPECT_EQ(PrinterFontFromCompoundName("10.Courier New").pointSize(), 10);
}

TEST_F(PortsTest, PagesUseTenthsOfMillimetresFromTheBottomLeft) {
  EXPECT_DOUBLE_EQ(TenthMmToPixels(254, 96), 96);
  EXPECT_DOUBLE_EQ(PixelsToTenthMm(300, 300), 254);

  // The same drawing code on an image: an A4-like page at 96 dpi.
  QImage page(794, 1123, QImage::Format_RGB32);
  page.setDotsPerMeterX(3780);
  page.setDotsPerMeterY(3780);
  page.fill(Qt::white);
  PrintPort port;
  port.setDevice(&page);
  ASSERT_TRUE(port.begin());
  Size size = port.pageSize();
  EXPECT_NEAR(size.width, 2100, 5);
  EXPECT_NEAR(size.height, 2970, 5);
  port.setFont("12.Courier New");
  Size ext = port.textExtent("ИТОГО");
  EXPECT_GT(ext.width, 100);
  EXPECT_GT(ext.height, 30);
  // A line of text with its baseline 20 mm above the bottom edge, 10 mm from the left.
  port.stringAt({100, 200}, "ИТОГО");
  ASSERT_TRUE(port.end());
  const double px = 96.0 / 254.0;
  int baseline = static_cast<int>(page.height() - 200 * px);
  int left = static_cast<int>(100 * px);
  auto dark = [&](int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = std::max(0, y0); y < std::min(page.height(), y1); ++y)
      for (int x = std::max(0, x0); x < std::min(page.width(), x1); ++x)
        if (qGray(page.pixel(x, y)) < 128) ++n;
    return n;
  };
  EXPECT_GT(dark(left, baseline - 20, left + 80, baseline), 20);  // the letters stand on it
  EXPECT_EQ(dark(0, 0, page.width(), baseline - 40), 0);           // nothing higher up
  EXPECT_EQ(dark(0, baseline + 8, page.width(), page.height()), 0);
  EXPECT_EQ(dark(0, 0, left - 2, page.height()), 0);
}

TEST_F(PortsTest, PrintsToPdf) {
  tamrel::testing::TempDir dir;
  const QString file = dir.filePath("page.pdf");
  PrintPort port;
  port.setPdfFile(file.toStdString());
  port.setOrientation(Orientation::Landscape);
  ASSERT_TRUE(port.hasPrinter());
  ASSERT_TRUE(port.begin("Протокол"));
  EXPECT_GT(port.pageSize().width, port.pageSize().height);
  port.setFont("10.Courier New");
  port.stringAt({100, 1000}, "Протокол проверки");
  ASSERT_TRUE(port.newPage());
  port.stringAt({100, 1000}, "Вторая страница");
  ASSERT_TRUE(port.end());
  EXPECT_EQ(port.pageCount(), 2);
  EXPECT_EQ(port.orientation(), Orientation::Landscape);
  EXPECT_NEAR(port.paperSize().width, 2970, 2);  // A4 across
  EXPECT_NEAR(port.paperSize().height, 2100, 2);
  QFile pdf(file);
  ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
  QByteArray data = pdf.readAll();
  EXPECT_TRUE(data.startsWith("%PDF"));
  EXPECT_EQ(data.count("/Type /Page\n") + data.count("/Type /Page\r") + data.count("/Type /Page "), 2);
}

// Where a PDF's page content puts the start of each text, in points from the page's
// lower-left corner: a small reader of the content streams (matrices, q/Q, BT, Tm, Td, Tj).
std::vector<QPointF> PdfTextOrigins(const QByteArray& pdf) {
  using M = std::array<double, 6>;
  auto mul = [](const M& a, const M& b) {
    return M{a[0] * b[0] + a[1] * b[2], a[0] * b[1] + a[1] * b[3], a[2] * b[0] + a[3] * b[2],
             a[2] * b[1] + a[3] * b[3], a[4] * b[0] + a[5] * b[2] + b[4], a[4] * b[1] + a[5] * b[3] + b[5]};
  };
  const M one{1, 0, 0, 1, 0, 0};
  std::vector<QPointF> origins;
  qsizetype at = 0;
  while ((at = pdf.indexOf("stream", at)) >= 0) {
    if (at >= 3 && pdf.mid(at - 3, 3) == "end") {
      at += 6;
      continue;
    }
    qsizetype start = at + 6;
    while (start < pdf.size() && (pdf[start] == '\r' || pdf[start] == '\n')) ++start;
    qsizetype stop = pdf.indexOf("endstream", start);
    if (stop < 0) break;
    at = stop + 9;
    const qsizetype dict = pdf.lastIndexOf(" obj", start);
    if (dict < 0 || !pdf.mid(dict, start - dict).contains("/FlateDecode")) continue;
    QByteArray packed = pdf.mid(start, stop - start);
    QByteArray sized(4, '\0');
    sized[1] = 0x10;  // a size hint of 1 MB for qUncompress
    QByteArray content = qUncompress(sized + packed);
    if (!content.contains(" Tj")) continue;
    M ctm = one, tm = one, tlm = one;
    std::vector<M> saved;
    std::vector<double> nums;
    bool fresh = false;  // the first glyph run of a text object not yet seen
    for (const QByteArray& tok : content.simplified().split(' ')) {
      bool ok = false;
      double v = tok.toDouble(&ok);
      if (ok) {
        nums.push_back(v);
        continue;
      }
      auto last = [&](int n) {
        M m = one;
        if (static_cast<int>(nums.size()) >= n)
          for (int i = 0; i < n; ++i) m[i + (n == 2 ? 4 : 0)] = nums[nums.size() - n + i];
        return m;
      };
      if (tok == "q") saved.push_back(ctm);
      else if (tok == "Q" && !saved.empty()) ctm = saved.back(), saved.pop_back();
      else if (tok == "cm") ctm = mul(last(6), ctm);
      else if (tok == "BT") tm = tlm = one, fresh = true;
      else if (tok == "Tm") tm = tlm = last(6);
      else if (tok == "Td") tm = tlm = mul(last(2), tlm);
      else if (tok == "Tj" && fresh) {
        M page = mul(tm, ctm);
        origins.emplace_back(page[4], page[5]);
        fresh = false;
      }
      if (!tok.startsWith('<')) nums.clear();
    }
  }
  return origins;
}

TEST_F(PortsTest, PdfTextStandsWhereTheBottomLeftCoordinatesPutIt) {
  tamrel::testing::TempDir dir;
  const QString file = dir.filePath("place.pdf");
  PrintPort port;
  port.setPdfFile(file.toStdString());
  ASSERT_TRUE(port.begin("Место"));
  port.setFont("10.Courier New");
  port.stringAt({100, 1000}, "Итого");     // 10 mm from the left, baseline 100 mm up
  port.stringAt({1500, 200}, "Подпись");   // 150 mm across, 20 mm up
  ASSERT_TRUE(port.end());
  QFile pdf(file);
  ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
  std::vector<QPointF> at = PdfTextOrigins(pdf.readAll());
  ASSERT_EQ(at.size(), 2u);
  // The origin is the lower-left corner of the printable area.
  const QPageLayout layout = port.printer()->pageLayout();
  const QRectF paint = layout.paintRect(QPageLayout::Point);
  const double left = paint.left(), bottom = layout.fullRect(QPageLayout::Point).height() - paint.bottom();
  const double pt = 72.0 / 254.0;  // points per 0.1 mm
  EXPECT_NEAR(at[0].x(), left + 100 * pt, 0.5);
  EXPECT_NEAR(at[0].y(), bottom + 1000 * pt, 0.5);
  EXPECT_NEAR(at[1].x(), left + 1500 * pt, 0.5);
  EXPECT_NEAR(at[1].y(), bottom + 200 * pt, 0.5);
}

TEST_F(PortsTest, TestsCanSendEveryPrintToPdf) {
  tamrel::testing::TempDir dir;
  const std::string file = dir.filePath("all.pdf").toStdString();
  SetPrintOutputForTests(file);
  {
    PrintPort port;
    EXPECT_TRUE(port.hasPrinter());
    ASSERT_TRUE(port.begin());
    port.stringAt({100, 100}, "x");
    ASSERT_TRUE(port.end());
  }
  SetPrintOutputForTests("");
  EXPECT_GT(QFileInfo(QString::fromStdString(file)).size(), 100);
  // The set-up dialog goes through the UI port.
  ScriptedUi ui;
  ScopedUi scope(ui);
  ui.printerAnswers = {false};
  PrintPort port;
  EXPECT_FALSE(port.setup());
  EXPECT_EQ(ui.log.back().kind, "printer");
}

TEST_F(PortsTest, EveryBitmapRendersWithItsSizeAndInk) {
  for (const BitmapInfo& b : BitmapTable()) {
    QPixmap pm = LoadBitmap(b.id);
    ASSERT_EQ(pm.size(), QSize(b.size.width, b.size.height)) << b.id;
    QImage img = pm.toImage();
    // Something is drawn: more than one colour.
    QRgb first = img.pixel(0, 0);
    bool varied = false;
    for (int y = 0; y < img.height() && !varied; y += 2)
      for (int x = 0; x < img.width() && !varied; x += 2) varied = img.pixel(x, y) != first;
    EXPECT_TRUE(varied) << b.id;
  }
  EXPECT_EQ(FindBitmap(2212)->label, "Пересчитать");
  EXPECT_EQ(LoadBitmap(9999).size(), QSize(32, 32));  // unknown: a placeholder
}

// Shows every bitmap resource in one window; with TAMREL_WRITE_BITMAPS set to a path the
// window's picture is saved there (docs/bitmaps.png is made this way).
TEST_F(PortsTest, BitmapSheet) {
  const auto& table = BitmapTable();
  auto dlg = std::make_shared<Dialog>(AppDesktop(), nullptr, Point{0, 0}, Size{1220, 1000});
  dlg->title = "Картинки";
  ASSERT_TRUE(dlg->create());
  Part* area = dlg->drawingArea();
  const int areaH = area->currentSize().height;
  int x = 10, y = areaH - 10, rowH = 0;
  std::vector<std::shared_ptr<Part>> keep;
  for (const BitmapInfo& b : table) {
    if (b.size.width > 600) continue;  // the background goes behind, scaled
    int w = b.size.width + 6, h = b.size.height + 22;
    if (x + w > 1200) {
      x = 10;
      y -= rowH + 6;
      rowH = 0;
    }
    auto pic = std::make_shared<Static>(area, nullptr, Point{x, y - h + 16}, Size{b.size.width, b.size.height});
    pic->type = stat::Bitmap;
    pic->bitmap = b.id;
    ASSERT_TRUE(pic->create());
    auto label = std::make_shared<Static>(area, nullptr, Point{x, y - h}, Size{std::max(40, b.size.width), 14});
    label->caption = std::to_string(b.id);
    label->options = textopt::Center;
    label->setFontCompoundName("8.Helv");
    ASSERT_TRUE(label->create());
    keep.push_back(pic);
    keep.push_back(label);
    x += std::max(w, 46) + 6;
    rowH = std::max(rowH, h);
  }
  QPixmap shot = dlg->widget()->grab();
  EXPECT_FALSE(shot.isNull());
  if (const char* out = std::getenv("TAMREL_WRITE_BITMAPS"); out && *out) {
    QImage img = shot.toImage();
    // The background picture, scaled, below the sheet.
    QPixmap bg = LoadBitmap(4241).scaledToWidth(510, Qt::SmoothTransformation);
    QImage sheet(img.width(), img.height() + bg.height() + 10, QImage::Format_RGB32);
    sheet.fill(Qt::white);
    QPainter p(&sheet);
    p.drawImage(0, 0, img);
    p.drawPixmap(10, img.height() + 5, bg);
    p.end();
    EXPECT_TRUE(sheet.save(QString::fromLocal8Bit(out)));
  }
  dlg->destroy();
}

// Qt's own dialogs speak Russian: the translations Qt is installed with are loaded.
TEST(QtTexts, QtsOwnTextsAreRussian) {
  ASSERT_TRUE(LoadQtTranslations()) << "qtbase_ru.qm not found (scripts/install-deps installs it)";
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QString::fromUtf8("Отмена"));
  EXPECT_TRUE(LoadQtTranslations());  // a second call changes nothing
}

}  // namespace
}  // namespace tamrel::gui

namespace tamrel::gui {
namespace {

// A headless print's file name taken by a link, a dangling one too, is passed over: the
// printer opens its file by name and would create the link's target wherever it points.
TEST_F(PortsTest, APrintFileNameTakenByALinkIsPassedOver) {
  tamrel::testing::TempDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string out = dir.path().toStdString() + "/OUT/", outside = dir.path().toStdString() + "/outside.pdf";
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(out)));
  ASSERT_TRUE(QFile::link(QString::fromStdString(outside), QString::fromStdString(out + "print1.pdf")));
  SetPrintToPdfFolder(out);
  {
    PrintPort port;
    EXPECT_EQ(port.printerName(), out + "print2.pdf");
  }
  SetPrintToPdfFolder("");
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(outside)));
}

}  // namespace
}  // namespace tamrel::gui
