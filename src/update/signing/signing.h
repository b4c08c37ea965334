#pragma once
// Signed updates: an update archive travels with a manifest (its name, version, size and
// hash, and every file entry with its size and hash) and a detached Ed25519 signature over
// the manifest, "<base>.manifest" and "<base>.sig" beside the archive. Both programs verify
// with the key compiled into them before they act on an archive.
#include <string>
#include <string_view>
#include <vector>

namespace tamrel::update {

inline constexpr std::size_t kPublicKeyBytes = 32;
inline constexpr std::size_t kSecretKeyBytes = 64;

// The number of an update archive's file name: "O" (capital), the number read from the
// digits that follow, a ZIP extension in any case. 0 when the name is not an update
// archive. eightChars: the base name must be exactly 8 characters (the main program's
// rule); the installer takes any length. One rule, so "O100.ZIP" is newer than "O99.ZIP".
long UpdateArchiveNumber(std::string_view fileName, bool eightChars);
// Of a list of paths, the update archive with the greatest number (the greater path on a
// tie); empty when none is one.
std::string NewestUpdateArchive(const std::vector<std::string>& paths, bool eightChars);

struct ManifestEntry {
  std::string name;  // as stored in the archive, '/' separators
  long long size = 0;
  std::string sha256;  // lower-case hex
};

struct Manifest {
  std::string archive;  // file name of the archive
  long version = 0;     // the archive name's number
  long long size = 0;
  std::string sha256;
  std::vector<ManifestEntry> entries;  // files only
};

std::string FormatManifest(const Manifest& m);
bool ParseManifest(std::string_view text, Manifest& out);

// SHA-256 of a file as lower-case hex; empty when it cannot be read.
std::string FileSha256(const std::string& path);

// "<folder>/<base>.manifest" and "<base>.sig" beside an archive (found whatever their
// letter case; the lower-case spelling when missing).
std::string ManifestPathOf(const std::string& archivePath);
std::string SignaturePathOf(const std::string& archivePath);

// Builds the manifest of an archive (it is unpacked into a temporary folder to hash its
// files). False with a Russian error when the archive is refused or unreadable.
bool BuildManifest(const std::string& archivePath, Manifest& out, std::string* error);

// The signature as hex text over the manifest's bytes.
std::string SignText(std::string_view text, const unsigned char secretKey[kSecretKeyBytes]);
bool VerifyText(std::string_view text, std::string_view signatureHex,
                const unsigned char publicKey[kPublicKeyBytes]);

struct Verification {
  bool ok = false;
  std::string error;  // Russian, names the archive
  Manifest manifest;
  std::string manifestText, signature;  // as read and checked: a record of the installation keeps them
};

// The manifest beside an archive, its signature checked and made for that archive's name and
// version (the archive's own bytes not read). False with a Russian *error.
bool ReadSignedManifest(const std::string& archivePath, const unsigned char publicKey[kPublicKeyBytes], Manifest& out,
                        std::string* error = nullptr, std::string* manifestText = nullptr,
                        std::string* signature = nullptr);
// Everything that can be checked before unpacking: signature, archive name and version,
// size, hash, and the archive's file entries against the manifest's.
Verification VerifyUpdateArchive(const std::string& archivePath,
                                 const unsigned char publicKey[kPublicKeyBytes]);
// After unpacking: every written file (relative to folder) is in the manifest with its
// size and hash, and every manifest entry was written.
bool VerifyUnpackedFiles(const Manifest& m, const std::string& folder,
                         const std::vector<std::string>& files, std::string* error);

// The key the programs trust (made by the build; see tools/sign_update).
const unsigned char* TrustedUpdateKey();

}  // namespace tamrel::update
