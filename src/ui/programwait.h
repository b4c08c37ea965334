#pragma once
// A wait on an outside program (a transfer over the network, the update download): a
// progress window in front with the wait's text and "Прервать". Stopping asks the program to
// end and kills it after a short grace; the caller then takes away what it left half done.
#include <string>
#include <vector>

#include "platform/os/process.h"

namespace tamrel {

// Runs the program and waits for it under a progress window titled `title`, `text` in it.
// Headless runs show nothing and ask only the tests' stop request. result.stopped tells a
// stop by the user.
os::ProcessResult RunProgramWithProgress(const std::string& title, const std::string& text, const std::string& program,
                                         const std::vector<std::string>& args, const std::string& workFolder);

}  // namespace tamrel
