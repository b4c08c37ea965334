// Pulvar: see transfer/programs.h. The archive's bound comes from its signed manifest,
// verified with the key compiled in here as in the program and the installer.
#include <cctype>
#include <string>
#include <vector>

#include "platform/os/paths.h"
#include "transfer/ftps.h"
#include "transfer/programs.h"
#include "update/signing/signing.h"

namespace {

std::string AsciiUpper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

tamrel::transfer::SignedUpdate SignedSize(const std::string& archiveName, const std::string& manifestPath,
                                          const std::string& signaturePath) {
  tamrel::transfer::SignedUpdate out;
  const auto text = tamrel::os::ReadFile(manifestPath);
  const auto signature = tamrel::os::ReadFile(signaturePath);
  if (!text || !signature) return out;
  if (!tamrel::update::VerifyText(*text, *signature, tamrel::update::TrustedUpdateKey())) return out;
  tamrel::update::Manifest m;
  if (!tamrel::update::ParseManifest(*text, m) || AsciiUpper(m.archive) != AsciiUpper(archiveName)) return out;
  out.size = m.size;
  out.version = m.version;
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  tamrel::transfer::StopOnTerminate();
  return tamrel::transfer::RunPulvar(std::vector<std::string>(argv + 1, argv + argc), SignedSize);
}
