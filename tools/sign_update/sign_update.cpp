// sign_update: makes an update key pair and signs update archives.
//   sign_update keygen SECRET_KEY_FILE PUBLIC_KEY_SOURCE
//       a key pair (kept when SECRET_KEY_FILE exists; mode 0600) and the C++ source of the
//       public key that the programs compile in
//   sign_update sign SECRET_KEY_FILE ARCHIVE
//       writes "<base>.manifest" and "<base>.sig" beside ARCHIVE
//   sign_update pack SECRET_KEY_FILE FOLDER ARCHIVE
//       packs FOLDER (entries under its own name) into ARCHIVE, then signs it
#include <sodium.h>
#include <sys/stat.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "platform/os/archive.h"
#include "platform/os/paths.h"
#include "update/signing/signing.h"

namespace {

using namespace tamrel;

std::string Hex(const unsigned char* b, std::size_t n) {
  // Each byte becomes two digits, and sodium_bin2hex adds a closing NUL that pop_back removes: 32
  // bytes need a buffer of 65 and leave 64 characters.
  std::string out(n * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), b, n);
  out.pop_back();
  return out;
}

// On false, sk may hold partly decoded bytes, so callers must not use it; Keygen then fills it
// anew and Sign stops.
bool LoadSecret(const std::string& path, unsigned char sk[update::kSecretKeyBytes]) {
  auto text = os::ReadFile(path);
  if (!text) return false;
  std::string hex = *text;
  while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r')) hex.pop_back();
  std::size_t len = 0;
  // With no ignore set and no end pointer, any character that is not a hex digit fails the
  // decoding, as does text too long for sk. Text that is too short still decodes, which is why len
  // is compared too.
  return sodium_hex2bin(sk, update::kSecretKeyBytes, hex.data(), hex.size(), nullptr, &len, nullptr) == 0 &&
         len == update::kSecretKeyBytes;
}

int Keygen(const std::string& secretPath, const std::string& sourcePath) {
  unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
  if (LoadSecret(secretPath, sk)) {
    // The libsodium secret key carries its public key, so the source can be made again from the
    // secret file alone.
    crypto_sign_ed25519_sk_to_pk(pk, sk);
  } else {
    crypto_sign_keypair(pk, sk);
    os::MakeFolders(os::FolderOf(secretPath));
    // The key is written under a temporary name first, so a failed write leaves secretPath
    // untouched.
    std::string tmp = secretPath + ".tmp";
    std::FILE* f = std::fopen(tmp.c_str(), "wb");
    // The comma operator prints the message and then yields 1 as the exit code.
    if (!f) return std::cerr << "cannot write " << secretPath << "\n", 1;
    chmod(tmp.c_str(), 0600);
    std::string hex = Hex(sk, sizeof sk) + "\n";
    bool ok = std::fwrite(hex.data(), 1, hex.size(), f) == hex.size();
    // fclose stands first so that the file is closed even after a short write; it also reports
    // errors in flushing buffered data.
    ok = std::fclose(f) == 0 && ok;
    if (!ok || !os::ReplaceFile(tmp, secretPath)) return std::cerr << "cannot write " << secretPath << "\n", 1;
  }
  std::string src =
      "// Made by sign_update keygen: the public key of signed updates.\n"
      "#include \"update/signing/signing.h\"\n\n"
      "namespace tamrel::update {\n\nconst unsigned char* TrustedUpdateKey() {\n"
      "  static const unsigned char key[kPublicKeyBytes] = {";
  // Bytes are written as decimal numbers: 7 and 200 give "7, 200".
  for (std::size_t i = 0; i < sizeof pk; ++i) src += (i ? ", " : "") + std::to_string(pk[i]);
  src += "};\n  return key;\n}\n\n}  // namespace tamrel::update\n";
  auto old = os::ReadFile(sourcePath);
  if (old && *old == src) return 0;  // unchanged: no rebuild
  os::MakeFolders(os::FolderOf(sourcePath));
  std::string error;
  if (!os::WriteFileSafe(sourcePath, src, &error)) return std::cerr << error << "\n", 1;
  return 0;
}

int Sign(const std::string& secretPath, const std::string& archive) {
  unsigned char sk[update::kSecretKeyBytes];
  if (!LoadSecret(secretPath, sk)) return std::cerr << "no secret key in " << secretPath << "\n", 1;
  update::Manifest m;
  std::string error;
  if (!update::BuildManifest(archive, m, &error)) return std::cerr << archive << ": " << error << "\n", 1;
  if (m.version <= 0) return std::cerr << archive << ": not an update archive name\n", 1;
  std::string text = update::FormatManifest(m);
  std::string folder = os::FolderOf(archive), stem = os::StemOf(os::FileNameOf(archive));
  // The signature covers exactly the text stored in the manifest, so editing that file afterwards
  // invalidates it. If the manifest cannot be written, no signature is attempted.
  if (!os::WriteFileSafe(os::JoinPath(folder, stem + ".manifest"), text, &error) ||
      !os::WriteFileSafe(os::JoinPath(folder, stem + ".sig"), update::SignText(text, sk) + "\n", &error))
    return std::cerr << error << "\n", 1;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A result of 1 means already initialised, so only negative values are failures.
  if (sodium_init() < 0) return 1;
  std::string cmd = argc > 1 ? argv[1] : "";
  if (cmd == "keygen" && argc == 4) return Keygen(argv[2], argv[3]);
  if (cmd == "sign" && argc == 4) return Sign(argv[2], argv[3]);
  if (cmd == "pack" && argc == 5) {
    std::string error;
    tamrel::os::MakeFolders(tamrel::os::FolderOf(argv[4]));
    if (!tamrel::os::PackFolder(argv[3], argv[4], &error)) return std::cerr << error << "\n", 1;
    // Signing comes last because the manifest is built from the finished archive.
    return Sign(argv[2], argv[4]);
  }
  std::cerr << "usage: sign_update keygen SECRET SOURCE | sign SECRET ARCHIVE | pack SECRET FOLDER ARCHIVE\n";
  return 2;
}
