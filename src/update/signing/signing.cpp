/*
 * Ties an update archive to a signed text description and checks one against the other. For
 * signing, BuildManifest unpacks and hashes the archive, FormatManifest turns the result into text
 * and SignText signs those bytes. For checking, VerifyUpdateArchive gets the manifest through
 * ReadSignedManifest, then compares size, hash and entry list with the archive.
 * VerifyUnpackedFiles repeats the comparison on disk, so it belongs after unpacking. The only
 * state kept between calls is the result of the libsodium initialisation.
 */
#include "update/signing/signing.h"

#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <sstream>

#include "platform/os/archive.h"
#include "platform/os/paths.h"

namespace tamrel::update {

namespace {

// sodium_init() returns 0 the first time and 1 when the library is already initialised, so both
// count as ready. The static keeps the first answer, a failure included, for the life of the
// process.
bool SodiumReady() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

std::string Hex(const unsigned char* bytes, std::size_t n) {
  // sodium_bin2hex also writes a terminating null, hence the extra byte, which is dropped again
  // below. A 32-byte digest gives 64 characters, the length ParseManifest insists on.
  std::string out(n * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), bytes, n);
  out.pop_back();
  return out;
}

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string Beside(const std::string& archivePath, const std::string& ext) {
  std::string folder = os::FolderOf(archivePath);
  std::string stem = os::StemOf(os::FileNameOf(archivePath));
  std::string wanted = os::JoinPath(folder, stem + ext);
  return os::ResolveOrSame(wanted);
}

}  // namespace

long UpdateArchiveNumber(std::string_view fileName, bool eightChars) {
  std::string name(fileName);
  // The shortest name that can pass is one base character plus the four of ".ZIP".
  if (name.size() < 5) return 0;
  if (Upper(name.substr(name.size() - 4)) != ".ZIP") return 0;
  std::string base = name.substr(0, name.size() - 4);
  if (eightChars && base.size() != 8) return 0;
  if (base.empty() || base[0] != 'O') return 0;
  long number = 0;
  // Reading stops at the first character that is not a digit: "O12A.ZIP" gives 12, and "OABC.ZIP"
  // gives 0, which callers take as no update.
  for (std::size_t i = 1; i < base.size() && std::isdigit(static_cast<unsigned char>(base[i])); ++i) {
    // Tested before the multiplication, so the value never exceeds 99999999 * 10 + 9 = 999999999
    // and fits even a 32-bit long. Leading zeros do not count towards this limit.
    if (number > 99999999) return 0;  // absurdly long: no update of ours
    number = number * 10 + (base[i] - '0');
  }
  return number;
}

std::string NewestUpdateArchive(const std::vector<std::string>& paths, bool eightChars) {
  std::string best;
  long bestNumber = 0;
  for (const std::string& p : paths) {
    long n = UpdateArchiveNumber(os::FileNameOf(p), eightChars);
    if (n <= 0) continue;
    // Numbers decide, not spelling. "O7.ZIP" and "O0000007.ZIP" both give 7, and the path
    // comparison then makes the answer independent of the order of the list.
    if (n > bestNumber || (n == bestNumber && p > best)) {
      best = p;
      bestNumber = n;
    }
  }
  return best;
}

std::string FormatManifest(const Manifest& m) {
  std::ostringstream out;
  out << "TAMREL-UPDATE 1\n"
      << "archive " << m.archive << "\n"
      << "version " << m.version << "\n"
      << "size " << m.size << "\n"
      << "sha256 " << m.sha256 << "\n";
  // The name goes last because it may contain spaces; ParseManifest takes everything after the
  // second space as the name. The signature covers this text byte for byte, so a change of layout
  // invalidates signatures made over the old one.
  for (const ManifestEntry& e : m.entries) out << "entry " << e.sha256 << " " << e.size << " " << e.name << "\n";
  return out.str();
}

bool ParseManifest(std::string_view text, Manifest& out) {
  // Cleared first, so nothing from an earlier parse survives. After a false return the object may
  // be partly filled and must not be used.
  out = Manifest();
  std::istringstream in{std::string(text)};
  std::string line;
  if (!std::getline(in, line) || line != "TAMREL-UPDATE 1") return false;
  bool haveArchive = false, haveVersion = false, haveSize = false, haveHash = false;
  // std::stol and std::stoll throw on text without a number and on values out of range; the catch
  // turns both into an ordinary refusal.
  try {
    while (std::getline(in, line)) {
      if (line.empty()) continue;
      std::size_t sp = line.find(' ');
      if (sp == std::string::npos) return false;
      std::string key = line.substr(0, sp), rest = line.substr(sp + 1);
      if (key == "archive") {
        out.archive = rest;
        haveArchive = true;
      } else if (key == "version") {
        out.version = std::stol(rest);
        haveVersion = true;
      } else if (key == "size") {
        out.size = std::stoll(rest);
        haveSize = true;
      } else if (key == "sha256") {
        out.sha256 = rest;
        haveHash = rest.size() == 64;
      } else if (key == "entry") {
        // For "<hash> 4 WED/a b.txt", a is the space before 4 and b the one after it, which gives
        // size 4 and name "WED/a b.txt".
        std::size_t a = rest.find(' ');
        if (a == std::string::npos) return false;
        std::size_t b = rest.find(' ', a + 1);
        if (b == std::string::npos) return false;
        ManifestEntry e;
        e.sha256 = rest.substr(0, a);
        e.size = std::stoll(rest.substr(a + 1, b - a - 1));
        e.name = rest.substr(b + 1);
        if (e.sha256.size() != 64 || e.name.empty()) return false;
        out.entries.push_back(std::move(e));
      } else {
        // An unknown key refuses the whole manifest, so a new kind of line cannot be added without
        // programs that have this parser rejecting the text.
        return false;
      }
    }
  } catch (...) {
    return false;
  }
  return haveArchive && haveVersion && haveSize && haveHash;
}

std::string FileSha256(const std::string& path) {
  if (!SodiumReady()) return {};
  std::FILE* f = std::fopen(os::ResolveOrSame(path).c_str(), "rb");
  if (!f) return {};
  crypto_hash_sha256_state st;
  crypto_hash_sha256_init(&st);
  unsigned char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) crypto_hash_sha256_update(&st, buf, n);
  // fread returns 0 both at the end of the file and on a read error. Without this check, the hash
  // of a file read only in part would pass for the hash of the whole.
  bool bad = std::ferror(f);
  std::fclose(f);
  if (bad) return {};
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&st, digest);
  return Hex(digest, sizeof digest);
}

std::string ManifestPathOf(const std::string& archivePath) { return Beside(archivePath, ".manifest"); }
std::string SignaturePathOf(const std::string& archivePath) { return Beside(archivePath, ".sig"); }

bool BuildManifest(const std::string& archivePath, Manifest& out, std::string* error) {
  out = Manifest();
  out.archive = os::FileNameOf(archivePath);
  out.version = UpdateArchiveNumber(out.archive, false);
  std::string stem = os::StemOf(out.archive);
  os::ArchiveLimits limits;
  // The limit names the archive's own stem as the top folder, the same rule VerifyUpdateArchive
  // applies later, so a package laid out otherwise is refused before it is signed.
  limits.topFolder = stem;
  os::ArchiveResult r = os::UnpackArchive(archivePath, limits);
  if (!r.ok) {
    if (error) *error = r.error;
    return false;
  }
  for (const std::string& rel : r.files) {
    std::string path = os::JoinPath(r.folder, rel);
    ManifestEntry e;
    e.name = rel;
    e.size = os::FileSize(path).value_or(-1);
    e.sha256 = FileSha256(path);
    out.entries.push_back(std::move(e));
  }
  // The unpacked copy may go only after the loop, which measures and hashes the files in it.
  os::RemoveFolderTree(r.folder);
  out.size = os::FileSize(archivePath).value_or(-1);
  out.sha256 = FileSha256(archivePath);
  return out.size >= 0 && !out.sha256.empty();
}

std::string SignText(std::string_view text, const unsigned char secretKey[kSecretKeyBytes]) {
  if (!SodiumReady()) return {};
  // An Ed25519 signature is 64 bytes, so the result is 128 hex characters; it is empty when
  // libsodium did not initialise.
  unsigned char sig[crypto_sign_BYTES];
  crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(text.data()), text.size(), secretKey);
  return Hex(sig, sizeof sig);
}

bool VerifyText(std::string_view text, std::string_view signatureHex,
                const unsigned char publicKey[kPublicKeyBytes]) {
  if (!SodiumReady()) return false;
  std::string hex(signatureHex);
  while (!hex.empty() && std::isspace(static_cast<unsigned char>(hex.back()))) hex.pop_back();
  unsigned char sig[crypto_sign_BYTES];
  std::size_t len = 0;
  // Null for the ignore set and the end pointer makes any non-hex character an error, and text
  // longer than the buffer fails too. A short one decodes without error, so the length is compared
  // as well: 126 digits give 63 bytes and are refused.
  if (sodium_hex2bin(sig, sizeof sig, hex.data(), hex.size(), nullptr, &len, nullptr) != 0 ||
      len != sizeof sig)
    return false;
  return crypto_sign_verify_detached(sig, reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                                     publicKey) == 0;
}

bool ReadSignedManifest(const std::string& archivePath, const unsigned char publicKey[kPublicKeyBytes], Manifest& out,
                        std::string* error, std::string* manifestText, std::string* signature) {
  const std::string name = os::FileNameOf(archivePath);
  auto fail = [&](std::string text) {
    if (error) *error = std::move(text);
    return false;
  };
  auto manifestBytes = os::ReadFile(ManifestPathOf(archivePath));
  auto sigBytes = os::ReadFile(SignaturePathOf(archivePath));
  if (!manifestBytes || !sigBytes)
    return fail("Обновление " + name + " не подписано (нет описи или подписи).");
  // Checked before parsing, so ParseManifest sees only text the key has signed.
  if (!VerifyText(*manifestBytes, *sigBytes, publicKey))
    return fail("Подпись обновления " + name + " неверна.");
  if (!ParseManifest(*manifestBytes, out)) return fail("Опись обновления " + name + " не читается.");
  const long number = UpdateArchiveNumber(name, false);
  // A valid signature only shows that the manifest was signed, not for which file. The set for
  // O0000007 copied to O0000009.ZIP fails here on the name and on 7 against 9. Letter case is
  // ignored in the name comparison.
  if (Upper(out.archive) != Upper(name) || out.version != number || number <= 0)
    return fail("Опись подписана для другого обновления (" + out.archive + "), а не для " + name + ".");
  // The raw text and signature are handed out only on success; after a failure the caller's
  // strings keep their former contents.
  if (manifestText) *manifestText = *manifestBytes;
  if (signature) *signature = *sigBytes;
  return true;
}

Verification VerifyUpdateArchive(const std::string& archivePath,
                                 const unsigned char publicKey[kPublicKeyBytes]) {
  Verification v;
  std::string name = os::FileNameOf(archivePath);
  auto fail = [&](std::string text) {
    v.ok = false;
    v.error = std::move(text);
    return v;
  };
  if (!ReadSignedManifest(archivePath, publicKey, v.manifest, &v.error, &v.manifestText, &v.signature))
    return fail(v.error);
  const Manifest& m = v.manifest;
  // A size other than the signed one is said as such (a manifest may declare more than any
  // update can be): only an archive of the signed size has its checksum compared.
  const long long size = os::FileSize(archivePath).value_or(-1);
  if (size != m.size)
    return fail("Обновление " + name + " повреждено: размер архива (" + std::to_string(size) +
                " байт) не совпадает с подписанной описью (" + std::to_string(m.size) + " байт).");
  if (FileSha256(archivePath) != m.sha256)
    return fail("Обновление " + name + " повреждено: контрольная сумма не совпадает с описью.");
  os::ArchiveResult list = os::ListArchive(archivePath);
  if (!list.ok) return fail(list.error);
  std::map<std::string, long long> inArchive, inManifest;
  for (const os::ArchiveEntry& e : list.entries)
    if (e.kind != os::ArchiveEntryKind::Folder) inArchive[e.name] = e.size;
  for (const ManifestEntry& e : m.entries) inManifest[e.name] = e.size;
  for (const auto& [entry, entrySize] : inArchive) {
    auto it = inManifest.find(entry);
    // A negative size in the listing skips the size comparison, but the name must still be in the
    // manifest.
    if (it == inManifest.end() || (entrySize >= 0 && entrySize != it->second))
      return fail("Обновление " + name + ": файл " + entry + " не указан в описи.");
  }
  // The loop has shown that each archive name is in the manifest, so equal counts mean equal sets.
  // An archive with a and b against a manifest with a, b and c passes the loop and stops here, 2
  // against 3.
  if (inArchive.size() != inManifest.size())
    return fail("Обновление " + name + ": в архиве нет файлов, указанных в описи.");
  // Every entry judged before the archive goes anywhere: a signed archive with a parent path,
  // a link or a file beside its top folder is refused at the download, not at the installer.
  os::ArchiveLimits limits;
  limits.topFolder = os::StemOf(name);
  os::ArchiveResult judged = os::CheckArchive(archivePath, limits);
  if (!judged.ok) return fail(judged.error);
  v.ok = true;
  return v;
}

bool VerifyUnpackedFiles(const Manifest& m, const std::string& folder, const std::vector<std::string>& files,
                         std::string* error) {
  // Holds pointers into m.entries, which stay valid because m is not changed during the call.
  std::map<std::string, const ManifestEntry*> wanted;
  for (const ManifestEntry& e : m.entries) wanted[e.name] = &e;
  for (const std::string& rel : files) {
    auto it = wanted.find(rel);
    std::string path = os::JoinPath(folder, rel);
    // The order matters: the lookup result is tested before it is dereferenced, and the size is
    // compared before the costlier hash.
    if (it == wanted.end() || os::FileSize(path).value_or(-1) != it->second->size ||
        FileSha256(path) != it->second->sha256) {
      if (error) *error = "Файл " + rel + " обновления " + m.archive + " не совпадает с описью.";
      return false;
    }
    // Each match is crossed off, so what remains after the loop was never unpacked. A path given
    // twice in files fails the second time.
    wanted.erase(it);
  }
  if (!wanted.empty()) {
    if (error) *error = "Файл " + wanted.begin()->first + " обновления " + m.archive + " не распакован.";
    return false;
  }
  return true;
}

}  // namespace tamrel::update
