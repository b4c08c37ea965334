#pragma once
// Tests only: the "transfer.conf" text a test gives the transfer programs. Their own connection
// and idle limits are hang guards here like any other wait: a TLS handshake with the demo server
// on a loaded machine (or under the sanitizers) may take seconds, so they come from the one scale
// and never from a figure close to a run. No test relies on either limit running out.
#include <string>

#include "platform/os/hang_guard.h"

namespace tamrel::testing {

inline std::string TransferConfText(const std::string& cafile) {
  const std::string seconds = std::to_string(os::HangGuardMs() / 1000);
  return "cafile=" + cafile + "\nconnect_timeout=" + seconds + "\nidle_timeout=" + seconds + "\n";
}

}  // namespace tamrel::testing
