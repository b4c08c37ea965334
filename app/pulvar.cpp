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

long long SignedSize(const std::string& archiveName, const std::string& manifestPath, const std::string& signaturePath) {
  const auto text = tamrel::os::ReadFile(manifestPath);
  const auto signature = tamrel::os::ReadFile(signaturePath);
  if (!text || !signature) return -1;
  if (!tamrel::update::VerifyText(*text, *signature, tamrel::update::TrustedUpdateKey())) return -1;
  tamrel::update::Manifest m;
  if (!tamrel::update::ParseManifest(*text, m) || AsciiUpper(m.archive) != AsciiUpper(archiveName)) return -1;
  return m.size;
}

}  // namespace

int main(int argc, char** argv) {
  tamrel::transfer::StopOnTerminate();
  return tamrel::transfer::RunPulvar(std::vector<std::string>(argv + 1, argv + argc), SignedSize);
}
