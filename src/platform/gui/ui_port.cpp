#include "platform/gui/ui_port.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QFontMetrics>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QListView>
#include <QLocale>
#include <QSplitter>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSpacerItem>
#include <QStyle>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

#include "platform/gui/events.h"
#include "platform/gui/fonts.h"
#include "platform/gui/geometry.h"
#include "platform/gui/internal.h"
#include "platform/gui/part.h"
#include "platform/gui/parts.h"
#include "platform/os/paths.h"

namespace tamrel::gui {

namespace {
UiPort* g_port = nullptr;

QString Text(const std::string& s) {
  QString t = QString::fromStdString(s);
  t.replace("\r\n", "\n");
  t.replace('\r', '\n');
  return t;
}

QWidget* DialogParent() {
  Part* w = AppWindow();
  if (w && w->widget()) return w->widget()->window();
  return QApplication::activeWindow();
}

// The keys go back, after a box, to the widget that had them: a box opened from a dialog
// leaves that dialog taking keys, not the main window.
class KeepFocus {
 public:
  KeepFocus() : widget_(QApplication::focusWidget()) {}
  ~KeepFocus() {
    if (!widget_ || !widget_->isVisible() || !widget_->isEnabled()) return;
    widget_->window()->activateWindow();
    widget_->setFocus(Qt::OtherFocusReason);
  }
  KeepFocus(const KeepFocus&) = delete;
  KeepFocus& operator=(const KeepFocus&) = delete;

 private:
  QPointer<QWidget> widget_;
};

// A box without a title of its own (none, or blanks only) bears the title of the program's window.
QString BoxTitle(const std::string& title) {
  if (!QString::fromStdString(title).trimmed().isEmpty()) return QString::fromStdString(title);
  for (QWidget* top : QApplication::topLevelWidgets())
    if (auto* p = Part::FromWidget(top); p && p->kind() == PartKind::Dialog && static_cast<Dialog*>(p)->hasMenuBar())
      return top->windowTitle().section(':', 0, 0);  // the program's name, without its long subtitle
  QWidget* parent = DialogParent();
  return parent ? parent->windowTitle() : QString();
}

QString FilterText(const std::vector<FileFilter>& filters) {
  QStringList parts;
  for (const auto& f : filters)
    parts << QString::fromStdString(f.name) + " (" + QString::fromStdString(f.patterns) + ")";
  return parts.join(";;");
}

// Ends a local loop on the first key press anywhere in the program.
class KeyWatcher : public QObject {
 public:
  explicit KeyWatcher(QEventLoop& loop) : loop_(loop) {}
  int key = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::KeyPress) {
      key = KeyCodeFromQt(*static_cast<QKeyEvent*>(e));
      if (key) {
        loop_.quit();
        return true;
      }
    }
    return false;
  }

 private:
  QEventLoop& loop_;
};

int WaitForKeyOrTime(double seconds) {
  EnsureApplication();
  QEventLoop loop;
  KeyWatcher watcher(loop);
  qApp->installEventFilter(&watcher);
  QTimer timer;
  timer.setSingleShot(true);
  QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
  if (seconds > 0) timer.start(static_cast<int>(seconds * 1000));
  loop.exec();
  qApp->removeEventFilter(&watcher);
  return watcher.key;
}

// A text taller or wider than this share of the screen scrolls inside its box.
constexpr double kTextShare = 0.6;

bool TextFitsBox(const QString& text, const QFont& font) {
  const Size room = DesktopSize();
  QFontMetrics fm(font);
  // Wrapped at the width it is judged by: a long line that wraps still fits.
  const int wrap = static_cast<int>(room.width * kTextShare);
  const QRect r = fm.boundingRect(QRect(0, 0, wrap, 100000), Qt::TextWordWrap, text);
  return r.height() <= room.height * kTextShare && r.width() <= room.width * kTextShare;
}

// A box is at least as wide as its title needs, so the window manager does not cut the title
// short ("Установка обн… ний с сервера") over a one-line text; the close and menu buttons of
// the title bar take the room added to the title's own width.
constexpr int kTitleBarButtons = 140;

int TitleWidth(const QString& title) {
  QFont bold = QApplication::font();  // title bars are drawn in a bold face as a rule
  bold.setBold(true);
  return QFontMetrics(bold).horizontalAdvance(title) + kTitleBarButtons;
}

void RoomForTitle(QMessageBox& box) {
  auto* grid = qobject_cast<QGridLayout*>(box.layout());
  if (!grid || box.windowTitle().isEmpty()) return;
  const int need = std::min(TitleWidth(box.windowTitle()), static_cast<int>(DesktopSize().width * kTextShare));
  grid->addItem(new QSpacerItem(need, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                grid->columnCount());
}

// The boxes shown by RunBox without Qt's modality, innermost last.
std::vector<QPointer<QDialog>>& RunBoxes() {
  static std::vector<QPointer<QDialog>> boxes;
  return boxes;
}

// Shows a box and waits for its answer. Over the window a running work takes its stop through
// (see WorkInputScope) the box blocks nothing: Qt's modality would drop a click on that window's
// stop button, which is then taken once the box is answered. The box stays above that window
// (its transient parent) and the program's other windows are disabled by the run already.
int RunBox(QDialog& box) {
  Part* work = WorkInputWindow();
  QWidget* workWindow = work && work->widget() ? work->widget()->window() : nullptr;
  if (!WorkTakesInput() || !workWindow || box.parentWidget() != workWindow) return box.exec();
  box.setWindowModality(Qt::NonModal);
  QEventLoop loop;
  QObject::connect(&box, &QDialog::finished, &loop, &QEventLoop::quit);
  RunBoxes().push_back(&box);
  box.show();
  detail::BringToFront(&box);
  if (box.isVisible()) loop.exec();
  RunBoxes().pop_back();
  return box.result();
}

QStyle::StandardPixmap ToPixmap(MsgIcon icon) {
  switch (icon) {
    case MsgIcon::Warning: return QStyle::SP_MessageBoxWarning;
    case MsgIcon::Critical: return QStyle::SP_MessageBoxCritical;
    case MsgIcon::Question: return QStyle::SP_MessageBoxQuestion;
    default: return QStyle::SP_MessageBoxInformation;
  }
}

// A message box for a long text: the text scrolls inside a box that fits the screen, the
// buttons stay in sight. Returns the index of the button pressed (`escape` for Escape or
// the close box).
int ShowLongText(const QString& title, const QString& text, MsgIcon icon, const QStringList& buttons, int defaultButton,
                 int escape) {
  QDialog dlg(DialogParent());
  dlg.setWindowTitle(title);
  dlg.setFont(FontFromCompoundName("10.Helv"));
  auto* lay = new QVBoxLayout(&dlg);
  auto* row = new QHBoxLayout();
  if (icon != MsgIcon::None) {
    auto* pic = new QLabel();
    pic->setPixmap(dlg.style()->standardIcon(ToPixmap(icon)).pixmap(32, 32));
    pic->setAlignment(Qt::AlignTop);
    row->addWidget(pic);
  }
  auto* pane = new QPlainTextEdit();
  pane->setReadOnly(true);
  pane->setPlainText(text);
  pane->setFocusPolicy(Qt::NoFocus);
  row->addWidget(pane, 1);
  lay->addLayout(row);
  auto* box = new QDialogButtonBox();
  int chosen = escape;
  for (int i = 0; i < buttons.size(); ++i) {
    QPushButton* b = box->addButton(buttons[i], QDialogButtonBox::ActionRole);
    QObject::connect(b, &QPushButton::clicked, &dlg, [&dlg, &chosen, i]() {
      chosen = i;
      dlg.accept();
    });
    if (i == defaultButton) {
      b->setDefault(true);
      b->setFocus();
    }
  }
  lay->addWidget(box);
  const Size room = DesktopSize();
  QFontMetrics fm(dlg.font());
  const QRect need = fm.boundingRect(QRect(0, 0, room.width * 3 / 4, 100000), Qt::TextWordWrap, text);
  // As tall as the text needs, up to three quarters of the screen; beyond that it scrolls.
  dlg.resize(std::min(room.width * 9 / 10, std::max({480, need.width() + 120, TitleWidth(title)})),
             std::min(room.height * 3 / 4, std::max(200, need.height() + 140)));
  if (RunBox(dlg) != QDialog::Accepted) return escape;
  return chosen;
}

QMessageBox::Icon ToQtIcon(MsgIcon icon) {
  switch (icon) {
    case MsgIcon::Information: return QMessageBox::Information;
    case MsgIcon::Warning: return QMessageBox::Warning;
    case MsgIcon::Critical: return QMessageBox::Critical;
    case MsgIcon::Question: return QMessageBox::Question;
    default: return QMessageBox::NoIcon;
  }
}
}  // namespace

std::string ProposedSavePath(const std::string& folder, const std::string& defaultName) {
  return os::JoinPath(folder, defaultName);
}

QWidget* ActiveBox() {
  const auto& boxes = RunBoxes();
  if (!boxes.empty() && boxes.back() && boxes.back()->isVisible()) return boxes.back();
  return QApplication::activeModalWidget();
}

UiPort& Ui() {
  if (g_port) return *g_port;
  static QtUi qt;
  return qt;
}

UiPort* SetUi(UiPort* port) {
  UiPort* old = g_port;
  g_port = port;
  return old;
}

// ---------------------------------------------------------------- Qt

void QtUi::Message(const std::string& text, const std::string& title, MsgIcon icon) {
  KeepFocus keep;
  EnsureApplication();
  CloseOpenPopups();  // a box under an open pop-up could not be answered
  if (!TextFitsBox(Text(text), FontFromCompoundName("10.Helv"))) {
    ShowLongText(BoxTitle(title), Text(text), icon, {"OK"}, 0, 0);
    return;
  }
  QMessageBox box(ToQtIcon(icon), BoxTitle(title), Text(text), QMessageBox::Ok, DialogParent());
  box.setFont(FontFromCompoundName("10.Helv"));
  RoomForTitle(box);
  RunBox(box);
}

bool QtUi::Confirm(const std::string& text, const std::string& title, ConfirmButtons buttons, bool defaultYes,
                   MsgIcon icon) {
  KeepFocus keep;
  EnsureApplication();
  CloseOpenPopups();
  if (!TextFitsBox(Text(text), FontFromCompoundName("10.Helv"))) {
    const QStringList names = buttons == ConfirmButtons::YesNo ? QStringList{"Да", "Нет"} : QStringList{"OK", "Отмена"};
    return ShowLongText(BoxTitle(title), Text(text), icon, names, defaultYes ? 0 : 1, 1) == 0;
  }
  QMessageBox box(ToQtIcon(icon), BoxTitle(title), Text(text), QMessageBox::NoButton, DialogParent());
  box.setFont(FontFromCompoundName("10.Helv"));
  QPushButton* yes;
  QPushButton* no;
  if (buttons == ConfirmButtons::YesNo) {
    yes = box.addButton("Да", QMessageBox::YesRole);
    no = box.addButton("Нет", QMessageBox::NoRole);
  } else {
    yes = box.addButton("OK", QMessageBox::AcceptRole);
    no = box.addButton("Отмена", QMessageBox::RejectRole);
  }
  box.setDefaultButton(defaultYes ? yes : no);
  box.setEscapeButton(no);
  RoomForTitle(box);
  RunBox(box);
  return box.clickedButton() == yes;
}

void QtUi::TimedInfo(const std::string& text, int colorScheme, double seconds) {
  EnsureApplication();
  QColor bg(200, 200, 200);
  switch (colorScheme) {
    case 2: bg = QColor(175, 235, 245); break;
    case 3: bg = QColor(175, 245, 220); break;
    case 4: bg = QColor(200, 0, 0); break;
    case 5: bg = QColor(0, 0, 102); break;
    case 6: bg = QColor(241, 239, 224); break;
    default: break;
  }
  QString t = Text(text);
  t.replace(';', '\n');
  QWidget win(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  win.setWindowTitle("Информация");
  win.setFont(FontFromCompoundName("10.Helv"));
  QPalette pal = win.palette();
  pal.setColor(QPalette::Window, bg);
  win.setPalette(pal);
  win.setAutoFillBackground(true);
  win.resize(300, 150);
  Size ref = DesktopSize();
  QPoint origin(0, 0);
  if (Part* app = AppWindow(); app && app->widget()) {
    ref = app->currentSize();
    origin = app->widget()->window()->geometry().topLeft();
  }
  win.move(origin.x() + (ref.width - 300) / 2, origin.y() + (ref.height - 150) / 2);
  auto* frame = new QGroupBox(&win);
  frame->setGeometry(15, 15, 265, 120);
  auto* label = new QLabel(t, &win);
  label->setGeometry(20, 150 - 20 - 80, 250, 80);  // lower-left (20, 20)
  label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  label->setWordWrap(true);
  win.show();
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  WaitForKeyOrTime(seconds);
}

int QtUi::CheckError(const CheckErrorBox& b) {
  KeepFocus keep;
  EnsureApplication();
  QDialog dlg(DialogParent());
  dlg.setWindowTitle(QString::fromStdString(b.caption));
  dlg.setFont(FontFromCompoundName("10.Helv"));
  auto* lay = new QVBoxLayout(&dlg);
  auto* msg = new QLabel(Text(b.message));
  msg->setWordWrap(true);
  lay->addWidget(msg);
  auto* v1 = new QLabel(QString::fromStdString(b.label1) + "  " + QString::fromStdString(b.value1));
  auto* v2 = new QLabel(QString::fromStdString(b.label2) + "  " + QString::fromStdString(b.value2));
  lay->addWidget(v1);
  lay->addWidget(v2);
  auto* rule = new QLabel(Text(b.rule));
  rule->setWordWrap(true);
  rule->setStyleSheet("color: red");
  lay->addWidget(rule);
  if (b.errorNumber > 0) lay->addWidget(new QLabel(QString::number(b.errorNumber)));
  auto* row = new QHBoxLayout();
  auto* ok = new QPushButton("OK");
  row->addWidget(ok);
  QObject::connect(ok, &QPushButton::clicked, &dlg, [&dlg]() { dlg.done(1); });
  if (b.withCancel) {
    auto* cancel = new QPushButton("Отмена");
    row->addWidget(cancel);
    QObject::connect(cancel, &QPushButton::clicked, &dlg, [&dlg]() { dlg.done(2); });
  }
  lay->addLayout(row);
  ok->setDefault(true);
  int r = RunBox(dlg);
  return r == 2 ? 2 : 1;
}

namespace {
constexpr int kFileDialogWidth = 1000;
constexpr int kFileDialogHeight = 600;

// A size as the program writes it: bytes below a kilobyte, then "кБ", "МБ"… with one decimal.
QString RussianFileSize(qint64 bytes) {
  const QLocale ru(QLocale::Russian, QLocale::Russia);
  if (bytes < 1024) return ru.toString(bytes) + " байт";
  return ru.formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat);
}

// Qt's file model writes sizes and dates in the locale of the system ("12.06 KiB", "12/18/26
// 9:00 AM"), which is rarely a Russian one where the program runs: the dialog's columns show
// them as the rest of the program does.
class RussianFileColumns : public QIdentityProxyModel {
 public:
  using QIdentityProxyModel::QIdentityProxyModel;
  QVariant data(const QModelIndex& index, int role) const override {
    if (role == Qt::DisplayRole && (index.column() == 1 || index.column() == 3))
      if (auto* files = qobject_cast<QFileSystemModel*>(sourceModel())) {
        const QModelIndex source = mapToSource(index);
        if (index.column() == 3) {
          const QDateTime when = files->lastModified(source);
          return when.isValid() ? QLocale(QLocale::Russian, QLocale::Russia).toString(when, "dd.MM.yyyy hh:mm") : QString();
        }
        return files->isDir(source) ? QString() : RussianFileSize(files->size(source));
      }
    return QIdentityProxyModel::data(index, role);
  }
};

// The places beside the folders ("Компьютер", the home folder) are shown whole.
void WidenSidebar(QFileDialog& dlg) {
  auto* side = dlg.findChild<QListView*>("sidebar");
  auto* split = dlg.findChild<QSplitter*>("splitter");
  if (!side || !split || !side->model() || split->count() < 2) return;
  const QFontMetrics fm(side->font());
  int need = 0;
  for (int r = 0; r < side->model()->rowCount(); ++r)
    need = std::max(need, fm.horizontalAdvance(side->model()->index(r, 0).data().toString()));
  need += side->iconSize().width() + 2 * side->frameWidth() + side->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 24;
  QList<int> sizes = split->sizes();
  const int total = std::max(dlg.width(), sizes.value(0) + sizes.value(1));
  if (sizes.value(0) >= need) return;
  sizes[0] = need;
  sizes[1] = std::max(200, total - need);
  side->setMinimumWidth(need);
  split->setSizes(sizes);
}

// Qt's own file dialog opens at its smallest, where names and dates are cut short («Mic…eet»,
// «18 Dec…»): open it as large as the smallest screen allows, in the detail view, with the name
// column taking the room the other columns' contents leave.
std::optional<std::string> RunFileDialog(QFileDialog& dlg) {
  dlg.setOption(QFileDialog::DontUseNativeDialog, true);
  dlg.setViewMode(QFileDialog::Detail);
  QSize size(kFileDialogWidth, kFileDialogHeight);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect room = screen->availableGeometry();
    size = size.boundedTo(QSize(room.width() - 40, room.height() - 60));
  }
  dlg.resize(size);
  dlg.setProxyModel(new RussianFileColumns(&dlg));
  WidenSidebar(dlg);
  if (auto* tree = dlg.findChild<QTreeView*>("treeView")) {
    QHeaderView* header = tree->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int i = 1; i < header->count(); ++i) header->setSectionResizeMode(i, QHeaderView::ResizeToContents);
  }
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return std::nullopt;
  const QString f = dlg.selectedFiles().first();
  if (f.isEmpty()) return std::nullopt;
  return f.toStdString();
}
}  // namespace

std::optional<std::string> QtUi::OpenFileName(const std::string& title, const std::string& folder,
                                              const std::vector<FileFilter>& filters) {
  KeepFocus keep;
  EnsureApplication();
  QFileDialog dlg(DialogParent(), QString::fromStdString(title), QString::fromStdString(folder), FilterText(filters));
  dlg.setFileMode(QFileDialog::ExistingFile);
  return RunFileDialog(dlg);
}

std::optional<std::string> QtUi::SaveFileName(const std::string& title, const std::string& folder,
                                              const std::string& defaultName,
                                              const std::vector<FileFilter>& filters) {
  KeepFocus keep;
  EnsureApplication();
  const QString proposed = QString::fromStdString(ProposedSavePath(folder, defaultName));
  QFileDialog dlg(DialogParent(), QString::fromStdString(title), QString(), FilterText(filters));
  dlg.setAcceptMode(QFileDialog::AcceptSave);
  // The dialog is put in the proposed folder and given the bare name: a full path handed to its
  // name field keeps whatever of it the dialog does not take for the folder (a leading "/"),
  // and Return would then save that outside the folder shown.
  if (defaultName.empty()) {
    if (!proposed.isEmpty()) dlg.setDirectory(proposed);
  } else {
    const QFileInfo info(proposed);
    if (proposed.contains('/')) dlg.setDirectory(info.absolutePath());
    dlg.selectFile(info.fileName());
  }
  return RunFileDialog(dlg);
}

std::optional<std::string> QtUi::ChooseFolder(const std::string& title, const std::string& folder) {
  KeepFocus keep;
  EnsureApplication();
  QFileDialog dlg(DialogParent(), QString::fromStdString(title), QString::fromStdString(folder));
  dlg.setFileMode(QFileDialog::Directory);
  dlg.setOption(QFileDialog::ShowDirsOnly, true);
  return RunFileDialog(dlg);
}

bool QtUi::PrinterSetup(QPrinter& printer) {
  EnsureApplication();
  QPrintDialog dlg(&printer, DialogParent());
  return dlg.exec() == QDialog::Accepted;
}

void QtUi::Tone(int, int) {
  // The desktop offers one beep; its pitch is the desktop's.
  QApplication::beep();
}

void QtUi::Sleep(int hundredths) {
  if (hundredths <= 0) return;
  EnsureApplication();
  QEventLoop loop;
  QTimer::singleShot(hundredths * 10, &loop, &QEventLoop::quit);
  loop.exec(WorkTakesInput() ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
}

int QtUi::WaitKey(double seconds) { return WaitForKeyOrTime(seconds); }

// ---------------------------------------------------------------- scripted

std::vector<std::string> ScriptedUi::texts(const std::string& kind) const {
  std::vector<std::string> out;
  for (const auto& e : log)
    if (e.kind == kind) out.push_back(e.text);
  return out;
}

std::vector<std::string> ScriptedUi::titles(const std::string& kind) const {
  std::vector<std::string> out;
  for (const auto& e : log)
    if (e.kind == kind) out.push_back(e.title);
  return out;
}

bool ScriptedUi::anyTextContains(const std::string& part) const {
  return std::any_of(log.begin(), log.end(), [&](const Entry& e) { return e.text.find(part) != std::string::npos; });
}

void ScriptedUi::Message(const std::string& text, const std::string& title, MsgIcon icon) {
  log.push_back({"message", text, title, static_cast<int>(icon), 0});
}

bool ScriptedUi::Confirm(const std::string& text, const std::string& title, ConfirmButtons buttons, bool defaultYes,
                         MsgIcon) {
  log.push_back({"confirm", text, title, (buttons == ConfirmButtons::YesNo ? 0 : 1) + (defaultYes ? 0 : 2), 0});
  if (confirmAnswers.empty()) return defaultConfirm;
  bool a = confirmAnswers.front();
  confirmAnswers.pop_front();
  return a;
}

void ScriptedUi::TimedInfo(const std::string& text, int colorScheme, double seconds) {
  log.push_back({"info", text, "", colorScheme, seconds});
}

int ScriptedUi::CheckError(const CheckErrorBox& box) {
  std::string text = box.message + "\n" + box.label1 + " " + box.value1 + "\n" + box.label2 + " " + box.value2 +
                     "\n" + box.rule;
  log.push_back({"checkerror", text, box.caption, box.errorNumber, 0});
  if (checkErrorAnswers.empty()) return 1;
  int a = checkErrorAnswers.front();
  checkErrorAnswers.pop_front();
  return a;
}

std::optional<std::string> ScriptedUi::OpenFileName(const std::string& title, const std::string& folder,
                                                    const std::vector<FileFilter>&) {
  log.push_back({"open", folder, title, 0, 0});
  if (fileAnswers.empty()) return std::nullopt;
  auto a = fileAnswers.front();
  fileAnswers.pop_front();
  return a;
}

std::optional<std::string> ScriptedUi::SaveFileName(const std::string& title, const std::string& folder,
                                                    const std::string& defaultName, const std::vector<FileFilter>&) {
  log.push_back({"save", ProposedSavePath(folder, defaultName), title, 0, 0});
  if (fileAnswers.empty()) return std::nullopt;
  auto a = fileAnswers.front();
  fileAnswers.pop_front();
  return a;
}

std::optional<std::string> ScriptedUi::ChooseFolder(const std::string& title, const std::string& folder) {
  log.push_back({"folder", folder, title, 0, 0});
  if (folderAnswers.empty()) return std::nullopt;
  auto a = folderAnswers.front();
  folderAnswers.pop_front();
  return a;
}

bool ScriptedUi::PrinterSetup(QPrinter&) {
  log.push_back({"printer", "", "", 0, 0});
  if (printerAnswers.empty()) return true;
  bool a = printerAnswers.front();
  printerAnswers.pop_front();
  return a;
}

void ScriptedUi::Tone(int hz, int hundredths) { log.push_back({"tone", "", "", hz, hundredths / 100.0}); }

void ScriptedUi::Sleep(int hundredths) { log.push_back({"sleep", "", "", hundredths, hundredths / 100.0}); }

int ScriptedUi::WaitKey(double seconds) {
  log.push_back({"waitkey", "", "", 0, seconds});
  if (keyAnswers.empty()) return 0;
  int k = keyAnswers.front();
  keyAnswers.pop_front();
  return k;
}

void ScriptedUi::Progress(const std::string& caption, double current, double minimum, double maximum) {
  log.push_back({"progress", caption, "", static_cast<int>(maximum - minimum), current});
}

void ScriptedUi::Protocol(const std::string& line) { log.push_back({"protocol", line, "", 0, 0}); }

std::optional<int> ScriptedUi::ChooseRow(const std::string& title, const std::vector<std::string>&, int) {
  // Without answers the dialog is shown and the test drives it; nothing is recorded then.
  if (rowAnswers.empty()) return std::nullopt;
  const int a = rowAnswers.front();
  rowAnswers.pop_front();
  log.push_back({"choose", "", title, a, 0});
  return a;
}

}  // namespace tamrel::gui
