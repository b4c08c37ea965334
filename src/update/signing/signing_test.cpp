/*
 * Exercises the archive name rule and the whole path from packing to verification. Key pairs are
 * generated on the spot, so the outcome does not depend on the key built into the programs. The
 * second test signs a small package, sees it accepted, and then changes one thing at a time (the
 * key, the archive's name, the declared size, an unpacked file), expecting a refusal each time.
 */
#include "update/signing/signing.h"

#include <gtest/gtest.h>

#include "support/main/temp_folder.h"
#include <sodium.h>

#include "platform/os/archive.h"
#include "platform/os/paths.h"

namespace {

using namespace tamrel;

TEST(UpdateArchiveName, OneRuleForBothPrograms) {
  // The two numbers are the results expected with the eight-character rule on and off.
  // "O0000000.ZIP" gives 0 in both, the same answer as a name that is no update archive.
  struct Case {
    const char* name;
    long eight, any;
  } cases[] = {{"O0000125.ZIP", 125, 125}, {"O0000125.zip", 125, 125}, {"o0000125.ZIP", 0, 0},
               {"O000125.ZIP", 0, 125},    {"O00001250.ZIP", 0, 1250},  {"O0000000.ZIP", 0, 0},
               {"O0000125.RAR", 0, 0},     {"O99.ZIP", 0, 99},          {"O100.ZIP", 0, 100},
               {"OABCDEFG.ZIP", 0, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(update::UpdateArchiveNumber(c.name, true), c.eight) << c.name;
    EXPECT_EQ(update::UpdateArchiveNumber(c.name, false), c.any) << c.name;
  }
  // Compared as text, "O99.ZIP" would come after "O100.ZIP"; the expected answer shows that the
  // numbers decide.
  EXPECT_EQ(update::NewestUpdateArchive({"/a/O99.ZIP", "/a/O100.ZIP", "/a/x.zip"}, false), "/a/O100.ZIP");
  EXPECT_EQ(update::NewestUpdateArchive({"/a/O0000125.ZIP", "/a/O0000126.zip"}, true), "/a/O0000126.zip");
  // The base "O99" has three characters, so under the eight-character rule the list holds no
  // update.
  EXPECT_EQ(update::NewestUpdateArchive({"/a/O99.ZIP"}, true), "");
}

TEST(UpdateSignature, SignedManifestVerifiesAndAnyChangeFails) {
  ASSERT_GE(sodium_init(), 0);
  unsigned char pk[update::kPublicKeyBytes], sk[update::kSecretKeyBytes], otherPk[update::kPublicKeyBytes],
      otherSk[update::kSecretKeyBytes];
  crypto_sign_keypair(pk, sk);
  crypto_sign_keypair(otherPk, otherSk);
  std::string dir = tamrel::testing::TempFolder("signing");
  // The folder carries the archive's stem because BuildManifest accepts only that name as the top
  // folder.
  os::MakeFolders(os::JoinPath(dir, "O0000007/WED"));
  os::WriteFileSafe(os::JoinPath(dir, "O0000007/OB_LIST.txt"), "news");
  os::WriteFileSafe(os::JoinPath(dir, "O0000007/WED/a.txt"), "a");
  std::string zip = os::JoinPath(dir, "O0000007.ZIP");
  ASSERT_TRUE(os::PackFolder(os::JoinPath(dir, "O0000007"), zip));
  update::Manifest m;
  ASSERT_TRUE(update::BuildManifest(zip, m, nullptr));
  EXPECT_EQ(m.version, 7);
  // Only the two files count; the WED folder gets no entry.
  EXPECT_EQ(m.entries.size(), 2u);
  std::string text = update::FormatManifest(m);
  update::Manifest back;
  ASSERT_TRUE(update::ParseManifest(text, back));
  // The text must survive the round trip byte for byte, since the signature is made over these
  // bytes.
  EXPECT_EQ(update::FormatManifest(back), text);
  os::WriteFileSafe(os::JoinPath(dir, "O0000007.manifest"), text);
  os::WriteFileSafe(os::JoinPath(dir, "O0000007.sig"), update::SignText(text, sk));

  EXPECT_TRUE(update::VerifyUpdateArchive(zip, pk).ok) << update::VerifyUpdateArchive(zip, pk).error;
  EXPECT_FALSE(update::VerifyUpdateArchive(zip, otherPk).ok);
  // The same signed set under another name (an older update passed off as newer).
  std::string renamed = os::JoinPath(dir, "O0000009.ZIP");
  // Manifest and signature are copied along unchanged, so the signature still verifies and the
  // refusal comes from the name and number check, 7 against 9.
  os::CopyFileSafe(zip, renamed);
  os::CopyFileSafe(os::JoinPath(dir, "O0000007.manifest"), os::JoinPath(dir, "O0000009.manifest"));
  os::CopyFileSafe(os::JoinPath(dir, "O0000007.sig"), os::JoinPath(dir, "O0000009.sig"));
  EXPECT_FALSE(update::VerifyUpdateArchive(renamed, pk).ok);
  // A signed manifest declaring another size (50 TB) is a size mismatch, not a checksum one.
  {
    update::Manifest huge = m;
    // 50 * 2^40 is 54975581388800 bytes, beyond a 32-bit integer, hence the LL. The altered
    // manifest is signed anew below; otherwise the check would stop at the signature and never
    // reach the size.
    huge.size = 50LL << 40;
    const std::string hugeText = update::FormatManifest(huge);
    os::WriteFileSafe(os::JoinPath(dir, "O0000007.manifest"), hugeText);
    os::WriteFileSafe(os::JoinPath(dir, "O0000007.sig"), update::SignText(hugeText, sk));
    const update::Verification v = update::VerifyUpdateArchive(zip, pk);
    EXPECT_FALSE(v.ok);
    EXPECT_NE(v.error.find("размер архива (" + std::to_string(m.size) + " байт) не совпадает с подписанной описью (" +
                           std::to_string(50LL << 40) + " байт)"),
              std::string::npos)
        << v.error;
    os::WriteFileSafe(os::JoinPath(dir, "O0000007.manifest"), text);
    os::WriteFileSafe(os::JoinPath(dir, "O0000007.sig"), update::SignText(text, sk));
  }

  // Unpacked files against the manifest.
  os::ArchiveLimits limits;
  limits.topFolder = "O0000007";
  os::ArchiveResult r = os::UnpackArchive(zip, limits, dir);
  ASSERT_TRUE(r.ok);
  std::string error;
  EXPECT_TRUE(update::VerifyUnpackedFiles(m, r.folder, r.files, &error)) << error;
  // The new text has 7 bytes while the packed files have 4 and 1, so the check fails whichever
  // file comes first in the list.
  os::WriteFileSafe(os::JoinPath(r.folder, r.files[0]), "changed");
  EXPECT_FALSE(update::VerifyUnpackedFiles(m, r.folder, r.files, &error));
  os::RemoveFolderTree(dir);
}

}  // namespace
