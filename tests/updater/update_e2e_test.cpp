// The update from start to finish, every part a real process: corvane-server offers a signed
// archive that holds a Pendrel reporting another version; Pendrel, run from an application
// folder of its own under a private X server, is logged in through its login window, the
// offer is answered Yes as a user would, the new version starts and the old one quits, and
// the new one moves the old program and the archive to the Trash. Damaged or foreign
// archives are refused with the updater's text and the old version keeps running.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>

#include "tests/e2e/host_run.h"
#include "tests/e2e/running_host.h"
#include "tests/e2e/viewer_run.h"
#include "tests/e2e/window_driver.h"
#include "tests/support/child_process.h"
#include "tests/support/service_port.h"
#include "tests/updater/update_fixture.h"
#include "updater/auto_updater.h"
#include "updater/update_signature.h"

namespace pendrel {
namespace {

namespace fs = std::filesystem;
using namespace updatetest;

constexpr const char* newProgram = "pendrel-99.1";
constexpr const char* archiveName = "pendrel-99.1.tar.gz";
constexpr int loginNameX = 210, loginNameY = 24, loginPasswordY = 56, loginButtonY = 130;

// The processes whose program is this file, found through /proc.
std::vector<pid_t> processesRunning(const fs::path& program) {
  std::vector<pid_t> found;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code ignored;
    const fs::path exe = fs::read_symlink(entry.path() / "exe", ignored);
    if (!ignored && exe == program) found.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return found;
}

enum class damage { none, otherKey, truncated, tamperedByte };

class UpdateRun : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = folder_.path / "app";
    fs::create_directories(app_);
    fs::copy_file(PENDREL_HOST_PROGRAM, app_ / "pendrel");
    fs::permissions(app_ / "pendrel", fs::perms::owner_all);
  }
  void TearDown() override {
    for (pid_t pid : processesRunning(app_ / newProgram)) ::kill(pid, SIGTERM);
    driver_.reset();
    host_.stop();
    service_.stop(2000);
  }

  // The archive of the new version, signed by the build's publisher key (or damaged).
  void prepareUpdate(damage how) {
    const fs::path offer = folder_.path / "offer";
    fs::create_directories(offer);
    writeArchive(offer / archiveName, {{newProgram, AE_IFREG, 0755, readText(PENDREL_NEXT_VERSION_PROGRAM)}});
    if (how == damage::otherKey) {
      ASSERT_TRUE(makeUpdateKeyPair(folder_.path / "other").ok);
      ASSERT_TRUE(signUpdateArchive(folder_.path / "other/private.pem", offer / archiveName).ok);
    } else {
      ASSERT_TRUE(signUpdateArchive(PENDREL_UPDATE_TEST_PRIVATE_KEY, offer / archiveName).ok);
    }
    std::string bytes = readText(offer / archiveName);
    if (how == damage::truncated) bytes.resize(bytes.size() / 2);
    if (how == damage::tamperedByte) bytes[bytes.size() / 3] ^= 0x40;
    std::ofstream(offer / archiveName, std::ios::binary | std::ios::trunc) << bytes;
  }

  bool startService() {
    const std::string database = (folder_.path / "corvane.db").string();
    testsupport::childProcess adder;
    const std::string log = (folder_.path / ("service-" + std::to_string(++serviceStarts_) + ".log")).string();
    std::ofstream(folder_.path / "password") << "upd-Pass-1\n";
    // add-user reads the password from standard input.
    const std::string add = std::string(CORVANE_SERVER_PATH) + " add-user upd --database '" + database + "' < '" +
                            (folder_.path / "password").string() + "' >/dev/null 2>&1";
    if (std::system(add.c_str()) != 0) return false;
    if (!service_.start(CORVANE_SERVER_PATH,
                        {"--listen", "127.0.0.1", "--port", "0", "--database", database, "--update",
                         (folder_.path / "offer").string()},
                        {}, log))
      return false;
    // The service checks the offered archive before it listens; a sanitizer build of the
    // program in it is some 60 MB.
    servicePort_ = testsupport::waitForServicePort(log, 60000);
    if (servicePort_ > 0) return true;
    std::ifstream in(log);
    std::cerr << "corvane-server did not start listening; it wrote:\n" << in.rdbuf() << "\n";
    return false;
  }

  // Pendrel from its application folder, logged in through its login window, with the
  // service's offer answered Yes.
  void runPendrelAndAcceptTheOffer() {
    e2e::hostOptions options;
    options.preferences = {{"corvanehost", "127.0.0.1"}, {"corvaneport", std::to_string(servicePort_)}};
    ASSERT_TRUE(host_.start((app_ / "pendrel").string(), options)) << host_.hostOutput();
    driver_ = std::make_unique<e2e::windowDriver>(host_.xServer());
    const std::optional<Window> login = driver_->waitForWindow("Login to Corvane", 10000);
    ASSERT_TRUE(login.has_value()) << host_.hostOutput();
    ASSERT_TRUE(driver_->fill(*login, loginNameX, loginNameY, "upd"));
    ASSERT_TRUE(driver_->click(*login, loginNameX, loginPasswordY));
    ASSERT_TRUE(driver_->type("upd-Pass-1"));
    ASSERT_TRUE(driver_->click(*login, loginNameX, loginButtonY));
    const std::optional<e2e::shownDialog> offer = driver_->waitForDialog("A new version of Pendrel", 15000);
    ASSERT_TRUE(offer.has_value()) << host_.hostOutput();
    EXPECT_NE(offer->text.find(newProgram), std::string::npos) << offer->text;
    ASSERT_TRUE(driver_->answer(*offer, "Return"));
  }

  temporaryFolder folder_;
  fs::path app_;
  testsupport::childProcess service_;
  int servicePort_ = 0;
  int serviceStarts_ = 0;
  e2e::runningHost host_;
  std::unique_ptr<e2e::windowDriver> driver_;
};

TEST_F(UpdateRun, ASignedUpdateStartsTheNewVersionWhichTrashesTheOldOne) {
  prepareUpdate(damage::none);
  ASSERT_TRUE(startService());
  runPendrelAndAcceptTheOffer();
  // The download shows its progress; the old version quits once the new one is started.
  EXPECT_TRUE(driver_->waitForWindow("Auto Updater", 5000).has_value());
  const double deadline = e2e::monotonicMs() + 30000;
  while (host_.hostRunning() && e2e::monotonicMs() < deadline) e2e::pauseMs(50);
  EXPECT_FALSE(host_.hostRunning()) << host_.hostOutput();
  ASSERT_TRUE(fs::exists(app_ / newProgram));
  std::vector<pid_t> running;
  while ((running = processesRunning(app_ / newProgram)).empty() && e2e::monotonicMs() < deadline) e2e::pauseMs(50);
  ASSERT_EQ(running.size(), 1u) << "the new version runs";
  // About five seconds after it starts, the new version clears the old program and the
  // archive into the Trash.
  const fs::path trashFiles = fs::path(host_.folder()) / "data/Trash/files";
  const double trashDeadline = e2e::monotonicMs() + 20000;
  while (fs::exists(app_ / "pendrel") && e2e::monotonicMs() < trashDeadline) e2e::pauseMs(100);
  EXPECT_FALSE(fs::exists(app_ / "pendrel"));
  EXPECT_FALSE(fs::exists(app_ / archiveName));
  size_t trashed = 0;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(trashFiles, error)) trashed += entry.path().filename().string().rfind("pendrel", 0) == 0;
  EXPECT_GE(trashed, 2u) << "the old program and the archive";
  EXPECT_TRUE(fs::exists(fs::path(host_.folder()) / "data/Trash/info"));
}

TEST_F(UpdateRun, DamagedOrForeignArchivesAreRefusedAndTheOldVersionKeepsRunning) {
  struct row {
    damage how;
    const char* what;
  };
  for (row r : {row{damage::otherKey, "signed with another key"}, row{damage::truncated, "truncated"},
                row{damage::tamperedByte, "a byte tampered"}}) {
    SCOPED_TRACE(r.what);
    fs::remove_all(folder_.path / "offer");
    fs::remove(folder_.path / "corvane.db");
    prepareUpdate(r.how);
    ASSERT_TRUE(startService());
    runPendrelAndAcceptTheOffer();
    const std::optional<e2e::shownDialog> refused = driver_->waitForDialog(downloadFailedText, 30000);
    ASSERT_TRUE(refused.has_value()) << host_.hostOutput();
    EXPECT_TRUE(host_.hostRunning());
    EXPECT_FALSE(fs::exists(app_ / newProgram));
    EXPECT_FALSE(fs::exists(app_ / archiveName)) << "the refused archive is deleted";
    EXPECT_TRUE(processesRunning(app_ / newProgram).empty());
    EXPECT_TRUE(fs::exists(app_ / "pendrel"));
    driver_->answer(*refused, "Return");
    driver_.reset();
    host_.stop();
    service_.stop(2000);
  }
}

}  // namespace
}  // namespace pendrel
