// The publisher's signature: made by the tool, checked by the program, and by openssl too.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "tests/updater/update_fixture.h"
#include "updater/update_signature.h"

namespace pendrel {
namespace {

using namespace updatetest;

// Each test starts with an archive signed by the "keys" pair and a second pair, "other", that has
// signed nothing. The signature lies beside the archive under the same name plus ".sig".
class UpdateSignature : public ::testing::Test {
 protected:
  // The keys and the archive must both exist before signing. A failed ASSERT here keeps the test
  // body from running on a half-made setup.
  void SetUp() override {
    ASSERT_TRUE(makeUpdateKeyPair(folder_.path / "keys").ok);
    ASSERT_TRUE(makeUpdateKeyPair(folder_.path / "other").ok);
    archive_ = folder_.path / "pendrel-0.2.tar.gz";
    writeArchive(archive_, {{"pendrel-0.2", AE_IFREG, 0755, "#!/bin/sh\necho new\n"}});
    ASSERT_TRUE(signUpdateArchive(folder_.path / "keys/private.pem", archive_).ok);
  }
  // Reads the file anew on each call, so a test can alter its copy without touching the signature
  // on disk.
  std::vector<uint8_t> signature() {
    std::vector<uint8_t> bytes;
    readWholeFile(archive_.string() + ".sig", 1000, bytes);
    return bytes;
  }
  std::string key(const char* which) { return readText(folder_.path / which / "public.pem"); }

  temporaryFolder folder_;
  fs::path archive_;
};

TEST_F(UpdateSignature, TheKeyPairIsPrivateAndTheSignatureIsSixtyFourRawBytes) {
  struct stat info {};
  ASSERT_EQ(stat((folder_.path / "keys/private.pem").c_str(), &info), 0);
  // The mask drops the file type bits from st_mode; 0600 leaves the private key readable and
  // writable by its owner alone.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(signature().size(), updateSignatureSize);
  EXPECT_TRUE(verifyUpdateSignature(archive_, signature(), key("keys")));
}

// The cases that alter the key or the signature come first, while the archive is intact. Then the
// archive itself is rewritten, restored and at last removed, so each refusal has a single cause.
TEST_F(UpdateSignature, AnythingButTheSignedArchiveUnderTheRightKeyFails) {
  EXPECT_FALSE(verifyUpdateSignature(archive_, signature(), key("other"))) << "another key";
  EXPECT_FALSE(verifyUpdateSignature(archive_, signature(), "")) << "no key";
  EXPECT_FALSE(verifyUpdateSignature(archive_, signature(), "not a key")) << "no PEM";
  auto shortSignature = signature();
  shortSignature.pop_back();
  EXPECT_FALSE(verifyUpdateSignature(archive_, shortSignature, key("keys"))) << "63 bytes";
  auto flipped = signature();
  // Flipping one bit keeps the length at 64, so the refusal can't come from a size check as in the
  // 63-byte case.
  flipped[10] ^= 1;
  EXPECT_FALSE(verifyUpdateSignature(archive_, flipped, key("keys"))) << "signature changed";

  const auto original = readText(archive_);
  // The temporary stream closes at the end of the statement, so the bytes are on file before the
  // next check. Truncating matters for the shorter version, which must not keep the old last byte.
  auto write = [&](const std::string& bytes) { std::ofstream(archive_, std::ios::binary | std::ios::trunc) << bytes; };
  std::string tampered = original;
  tampered[tampered.size() / 2] ^= 0x20;
  write(tampered);
  EXPECT_FALSE(verifyUpdateSignature(archive_, signature(), key("keys"))) << "a byte changed";
  write(original.substr(0, original.size() - 1));
  EXPECT_FALSE(verifyUpdateSignature(archive_, signature(), key("keys"))) << "truncated";
  // With the original bytes back the same signature holds again, which shows that the refusals
  // above came from the contents and not from rewriting the file.
  write(original);
  EXPECT_TRUE(verifyUpdateSignature(archive_, signature(), key("keys")));
  fs::remove(archive_);
  EXPECT_FALSE(verifyUpdateSignature(archive_, signature(), key("keys"))) << "missing";
}

TEST_F(UpdateSignature, TheToolsSignatureVerifiesWithTheOpensslCommandLine) {
  if (std::system("command -v openssl >/dev/null 2>&1") != 0) GTEST_SKIP() << "no openssl command here";
  // With -rawin openssl takes the archive itself as the message, not a digest made beforehand.
  const std::string command = "openssl pkeyutl -verify -pubin -inkey '" + (folder_.path / "keys/public.pem").string() +
                              "' -rawin -in '" + archive_.string() + "' -sigfile '" + archive_.string() +
                              ".sig' >/dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0);
  // The same command with the other public key must fail; otherwise the success above could mean
  // that openssl had checked nothing.
  const std::string wrongKey = "openssl pkeyutl -verify -pubin -inkey '" + (folder_.path / "other/public.pem").string() +
                               "' -rawin -in '" + archive_.string() + "' -sigfile '" + archive_.string() +
                               ".sig' >/dev/null 2>&1";
  EXPECT_NE(std::system(wrongKey.c_str()), 0);
}

// The exit status tells the outcomes apart: 0 for success, 2 for a command the tool doesn't know,
// 1 when a well-formed sign command can't be carried out.
TEST(SignUpdateTool, AnswersHelpAndRefusesWrongUse) {
  EXPECT_EQ(std::system(PENDREL_SIGN_UPDATE_PROGRAM " --help >/dev/null"), 0);
  // system returns a wait status, not the exit code, so a nonzero code has to be taken out with
  // WEXITSTATUS before it is compared.
  EXPECT_EQ(WEXITSTATUS(std::system(PENDREL_SIGN_UPDATE_PROGRAM " frobnicate 2>/dev/null")), 2);
  temporaryFolder folder;
  const std::string keygen = std::string(PENDREL_SIGN_UPDATE_PROGRAM) + " keygen '" + folder.path.string() + "/k'";
  ASSERT_EQ(std::system(keygen.c_str()), 0);
  writeArchive(folder.path / "a.tar.gz", {{"x", AE_IFREG, 0644, "x"}});
  const std::string sign = std::string(PENDREL_SIGN_UPDATE_PROGRAM) + " sign '" + folder.path.string() +
                           "/k/private.pem' '" + folder.path.string() + "/a.tar.gz'";
  ASSERT_EQ(std::system(sign.c_str()), 0);
  EXPECT_EQ(fs::file_size(folder.path / "a.tar.gz.sig"), updateSignatureSize);
  // A public key where the private one belongs: the arguments are in order, so the status is 1 and
  // not 2.
  const std::string wrongKey = std::string(PENDREL_SIGN_UPDATE_PROGRAM) + " sign '" + folder.path.string() +
                               "/k/public.pem' '" + folder.path.string() + "/a.tar.gz' 2>/dev/null";
  EXPECT_EQ(WEXITSTATUS(std::system(wrongKey.c_str())), 1);
}

}  // namespace
}  // namespace pendrel
