/*
 * Runs an outside program while a progress window pulses, and passes the window's stop request on
 * to the program.
 */
#include "ui/programwait.h"

#include "ui/runprogress.h"

namespace tamrel {

namespace {
constexpr int kPulseSquares = 20;
}

os::ProcessResult RunProgramWithProgress(const std::string& title, const std::string& text, const std::string& program,
                                         const std::vector<std::string>& args, const std::string& workFolder) {
  RunProgress progress(title, kPulseSquares);
  progress.SetText(text);
  bool asked = false;
  return os::RunProgram(
      program, args, workFolder, 0, [&progress] { progress.Pulse(); },
      [&progress, &asked] {
        // The request is passed on once: after the first true, `asked` makes later calls answer
        // false.
        if (asked || !progress.StopRequested()) return false;
        asked = true;
        progress.SetText("Прерывание…");
        return true;
      });
}

}  // namespace tamrel
