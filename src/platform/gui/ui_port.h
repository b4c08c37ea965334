#pragma once
// Everything that asks or tells the user goes through one port: the Qt port shows real
// dialogs, the scripted port (tests) answers from queues, records every text and title and
// waits zero seconds. `Ui()` is the port in use; tests replace it with `ScopedUi`.
#include <deque>
#include <optional>
#include <string>
#include <vector>

class QPrinter;
class QWidget;

namespace tamrel::gui {

class Part;

enum class MsgIcon { None, Information, Warning, Critical, Question };
enum class ConfirmButtons { YesNo, OkCancel };

// The check-error box: a caption, a message, two labelled values, a rule line shown in red,
// an error number (shown when > 0), "OK" and optionally "Отмена".
struct CheckErrorBox {
  std::string caption;
  std::string message;
  std::string label1, value1;
  std::string label2, value2;
  std::string rule;
  int errorNumber = 0;
  bool withCancel = false;
};

struct FileFilter {
  std::string name;      // "Таблицы"
  std::string patterns;  // "*.dbf *.DBF"
};

class UiPort {
 public:
  virtual ~UiPort() = default;

  // A message with an OK button. A CR (13) in the text breaks the line.
  virtual void Message(const std::string& text, const std::string& title = "",
                       MsgIcon icon = MsgIcon::None) = 0;
  // A question: true for Yes (or OK). `defaultYes` preselects Yes/OK, else No/Cancel.
  virtual bool Confirm(const std::string& text, const std::string& title = "",
                       ConfirmButtons buttons = ConfirmButtons::YesNo, bool defaultYes = true,
                       MsgIcon icon = MsgIcon::Question) = 0;
  // A notice without a title bar on a background scheme (see the timed information box),
  // shown for `seconds` (0: until a key is pressed); blocks the caller meanwhile.
  virtual void TimedInfo(const std::string& text, int colorScheme, double seconds) = 0;
  // 1 for "OK", 2 for "Отмена".
  virtual int CheckError(const CheckErrorBox& box) = 0;
  // File and folder choosers: the chosen path, or nothing when cancelled.
  virtual std::optional<std::string> OpenFileName(const std::string& title,
                                                  const std::string& folder,
                                                  const std::vector<FileFilter>& filters = {}) = 0;
  virtual std::optional<std::string> SaveFileName(const std::string& title,
                                                  const std::string& folder,
                                                  const std::string& defaultName = "",
                                                  const std::vector<FileFilter>& filters = {}) = 0;
  virtual std::optional<std::string> ChooseFolder(const std::string& title,
                                                  const std::string& folder) = 0;
  // The printer set-up dialog; false when cancelled.
  virtual bool PrinterSetup(QPrinter& printer) = 0;
  // A tone of `hz` for `hundredths` of a second.
  virtual void Tone(int hz, int hundredths = 10) = 0;
  // Waits, keeping windows painted (hundredths of a second).
  virtual void Sleep(int hundredths) = 0;
  // Waits up to `seconds` for a key (0: without limit); the key code, or 0 when none came.
  virtual int WaitKey(double seconds) = 0;

  // Told of each step of long work by the progress bars (caption, position in minimum..maximum);
  // a dialog port has the bar itself on the screen.
  virtual void Progress(const std::string& caption, double current, double minimum, double maximum) {
    (void)caption, (void)current, (void)minimum, (void)maximum;
  }
  // One line of a protocol that long work writes (the lines of a check protocol, a summary).
  virtual void Protocol(const std::string& line) { (void)line; }
  // A choice dialog with a list (a period kind, a report, a line) asks a port that answers
  // choices itself (ChoosesRows) for the 1-based row to take (0: none, the choice cancelled);
  // nothing lets the dialog be shown and the user choose.
  virtual bool ChoosesRows() const { return false; }
  virtual std::optional<int> ChooseRow(const std::string& title, const std::vector<std::string>& rows,
                                       int current) {
    (void)title, (void)rows, (void)current;
    return std::nullopt;
  }
  // False for a port that answers without a screen: a dialog that is no list choice is
  // closed as soon as it is shown.
  virtual bool ShowsDialogs() const { return true; }
};

// The full name a save dialog proposes, the same for every port: the folder (whether or not
// it ends with a separator) and the name joined by exactly one separator; either alone when
// the other is empty.
std::string ProposedSavePath(const std::string& folder, const std::string& defaultName);

// The port in use (a QtUi made on first use unless one was set).
UiPort& Ui();

// The box or dialog of Qt's own that holds the keys: Qt's active modal widget, or a box shown
// without modality over a running work's window (see WorkInputScope). Null when there is none.
QWidget* ActiveBox();
// Sets the port in use; returns the previous one (nullptr for the built-in Qt port).
UiPort* SetUi(UiPort* port);

// Real dialogs on Qt Widgets; they are owned by the current application window.
class QtUi : public UiPort {
 public:
  void Message(const std::string& text, const std::string& title, MsgIcon icon) override;
  bool Confirm(const std::string& text, const std::string& title, ConfirmButtons buttons,
               bool defaultYes, MsgIcon icon) override;
  void TimedInfo(const std::string& text, int colorScheme, double seconds) override;
  int CheckError(const CheckErrorBox& box) override;
  std::optional<std::string> OpenFileName(const std::string& title, const std::string& folder,
                                          const std::vector<FileFilter>& filters) override;
  std::optional<std::string> SaveFileName(const std::string& title, const std::string& folder,
                                          const std::string& defaultName,
                                          const std::vector<FileFilter>& filters) override;
  std::optional<std::string> ChooseFolder(const std::string& title,
                                          const std::string& folder) override;
  bool PrinterSetup(QPrinter& printer) override;
  void Tone(int hz, int hundredths) override;
  void Sleep(int hundredths) override;
  int WaitKey(double seconds) override;
};

// The port for tests: answers from queues, records everything, never waits.
class ScriptedUi : public UiPort {
 public:
  struct Entry {
    std::string kind;   // "message", "confirm", "info", "checkerror", "open", "save", "folder",
                        // "printer", "tone", "sleep", "waitkey", "progress", "protocol", "choose"
    std::string text;
    std::string title;
    int number = 0;     // icon, colour scheme, tone frequency, wait time…
    double seconds = 0;
  };

  // Answers, taken in order; when a queue is empty the defaults below apply.
  std::deque<bool> confirmAnswers;            // default: `defaultConfirm`
  std::deque<int> checkErrorAnswers;          // default: 1
  std::deque<std::optional<std::string>> fileAnswers;    // open and save; default: cancelled
  std::deque<std::optional<std::string>> folderAnswers;  // default: cancelled
  std::deque<bool> printerAnswers;            // default: true
  std::deque<int> keyAnswers;                 // WaitKey; default: 0
  std::deque<int> rowAnswers;                 // ChooseRow; default: the dialog is shown
  bool defaultConfirm = true;
  bool showDialogs = true;

  std::vector<Entry> log;
  // Texts of the entries of one kind, in order ("message", "confirm"…).
  std::vector<std::string> texts(const std::string& kind) const;
  std::vector<std::string> titles(const std::string& kind) const;
  bool anyTextContains(const std::string& part) const;
  void clear() { log.clear(); }

  void Message(const std::string& text, const std::string& title, MsgIcon icon) override;
  bool Confirm(const std::string& text, const std::string& title, ConfirmButtons buttons,
               bool defaultYes, MsgIcon icon) override;
  void TimedInfo(const std::string& text, int colorScheme, double seconds) override;
  int CheckError(const CheckErrorBox& box) override;
  std::optional<std::string> OpenFileName(const std::string& title, const std::string& folder,
                                          const std::vector<FileFilter>& filters) override;
  std::optional<std::string> SaveFileName(const std::string& title, const std::string& folder,
                                          const std::string& defaultName,
                                          const std::vector<FileFilter>& filters) override;
  std::optional<std::string> ChooseFolder(const std::string& title,
                                          const std::string& folder) override;
  bool PrinterSetup(QPrinter& printer) override;
  void Tone(int hz, int hundredths) override;
  void Sleep(int hundredths) override;
  int WaitKey(double seconds) override;
  void Progress(const std::string& caption, double current, double minimum, double maximum) override;
  void Protocol(const std::string& line) override;
  std::optional<int> ChooseRow(const std::string& title, const std::vector<std::string>& rows,
                               int current) override;
  bool ChoosesRows() const override { return !rowAnswers.empty(); }
  bool ShowsDialogs() const override { return showDialogs; }
};

// Installs a port for the life of the object (tests).
class ScopedUi {
 public:
  explicit ScopedUi(UiPort& port) : previous_(SetUi(&port)) {}
  ~ScopedUi() { SetUi(previous_); }
  ScopedUi(const ScopedUi&) = delete;
  ScopedUi& operator=(const ScopedUi&) = delete;

 private:
  UiPort* previous_;
};

}  // namespace tamrel::gui
