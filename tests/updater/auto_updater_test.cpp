// The whole update as the service drives it: offer, two-part download, signature, unpack,
// launch and quit; then the next launch's clean-up. Every way it can fail leaves the running
// version, its folder and its preferences as they were.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <optional>

#include "foundation/reporting.h"
#include "tests/updater/update_fixture.h"
#include "updater/auto_updater.h"
#include "updater/update_signature.h"

namespace pendrel {
namespace {

using namespace updatetest;

// Keeps what the updater last reported so that a test can check it afterwards. The updater holds a
// plain pointer to it, so it must outlive the updater.
class recordingView final : public updateProgressView {
 public:
  void showProgress(const std::string& name, uint64_t size) override { shown = name + " " + std::to_string(size); }
  void updateProgress(uint64_t read, uint64_t) override { lastRead = read; }
  void hideProgress() override { hidden = true; }
  std::string shown;
  uint64_t lastRead = 0;
  bool hidden = false;
};

class AutoUpdater : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = folder_.path / "app";
    fs::create_directories(app_);
    { std::FILE* f = std::fopen((app_ / "pendrel").c_str(), "w"); std::fputs("old program", f); std::fclose(f); }
    // The updater is given the public key from "keys". The pair in "other" is there to sign
    // archives that it must refuse. Both pairs must exist before makeArchive signs and makeUpdater
    // reads the public key.
    ASSERT_TRUE(makeUpdateKeyPair(folder_.path / "keys").ok);
    ASSERT_TRUE(makeUpdateKeyPair(folder_.path / "other").ok);
    prefs_.setFolders(folder_.path / "prefs", {});
    fs::create_directories(folder_.path / "prefs");
    makeArchive({{"pendrel-0.2", AE_IFREG, 0755, "new program"}});
    makeUpdater();
  }

  // Replaces the updater with a new one, so a loop can start each case without the state of the
  // last. With no unpack function given, the updater does its own unpacking.
  void makeUpdater(archiveUnpacker unpack = {}) {
    updaterServices services{dialogs_, prefs_, clock_};
    services.applicationFolder = app_;
    services.currentApplicationName = "pendrel";
    services.trashFolder = folder_.path / "data/Trash";
    services.publisherKey = readText(folder_.path / "keys/public.pem");
    services.preferencesFileName = "PendrelPrefs.txt";
    // Records the path and reports success; no program is started.
    services.launch = [this](const fs::path& program) {
      launched = program;
      return true;
    };
    services.quit = [this] { quitCalled = true; };
    services.closeServiceStream = [this] { streamClosed = true; };
    services.view = &view_;
    services.unpack = std::move(unpack);
    // Waiting advances the test's clock instead of the wall clock.
    services.pause = [this](int) {
      // The unpacking runs beside the wait and needs real time to get on. With the clock step
      // alone, the waiting time would be used up before the unpacker had done its work.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      clock_.advance(1);
    };
    updater_ = std::make_unique<autoUpdater>(std::move(services));
  }

  // Builds and signs outside app_, so the snapshots of that folder see only what the updater puts
  // there. Both files are kept in memory, from where download() sends them.
  void makeArchive(const std::vector<member>& members, const char* signer = "keys") {
    const fs::path built = folder_.path / "offer.tar.gz";
    writeArchive(built, members);
    ASSERT_TRUE(signUpdateArchive(folder_.path / signer / "private.pem", built).ok);
    archiveBytes_ = readText(built);
    signatureBytes_ = readText(built.string() + ".sig");
  }

  // What the service sends after the user said yes: the archive in pieces, its end, the
  // second part with the signature, and its end.
  void download(const std::string& archive, const std::string& signature, bool withSecondPart = true) {
    // The answer has to be in place first, because offerReceived asks the question before it
    // returns.
    dialogs_.answerYes();
    // The announced size comes from archiveBytes_ and not from the archive argument, so a test can
    // deliver fewer bytes than were promised.
    ASSERT_TRUE(updater_->offerReceived("A new version is here. Update?", "pendrel-0.2.tar.gz", "pendrel-0.2",
                                        archiveBytes_.size()));
    // An archive of 2300 bytes would go out as 1000, 1000 and 300.
    for (size_t at = 0; at < archive.size(); at += 1000) {
      const size_t piece = std::min<size_t>(1000, archive.size() - at);
      updater_->addBytesToUpdateFile(reinterpret_cast<const uint8_t*>(archive.data() + at), piece);
    }
    // A null pointer with length 0 marks the end of a part.
    updater_->addBytesToUpdateFile(nullptr, 0);
    if (!withSecondPart) return;
    // The signature is announced like an offer but with no question and no program name. It can be
    // turned down when the first part has already failed; callers see that through
    // installPending().
    if (!updater_->offerReceived("", secondPartName, "", signature.size())) return;
    updater_->addBytesToUpdateFile(reinterpret_cast<const uint8_t*>(signature.data()), signature.size());
    updater_->addBytesToUpdateFile(nullptr, 0);
  }

  // The folder as it was before the offer, but for what a refused update may leave.
  void expectNothingChanged(const std::map<std::string, std::string>& before, const char* why) {
    // An exact comparison: even a leftover archive fails it. The damaged-download test allows that
    // file and so makes its own checks.
    EXPECT_EQ(snapshot(app_), before) << why;
    EXPECT_FALSE(launched) << why;
    EXPECT_FALSE(quitCalled) << why;
    // This entry is what makes the next launch clean up, so a failed update must not leave it.
    EXPECT_FALSE(prefs_.prefExists("isfirstlaunchnewversion")) << why;
  }

  temporaryFolder folder_;
  fs::path app_;
  manualTickClock clock_;
  collectingReporter report_;
  appPreferences prefs_{report_, clock_};
  scriptedResponder dialogs_;
  recordingView view_;
  // Declared after the folder, clock, preferences, dialogs and view it uses, so it is destroyed
  // before them.
  std::unique_ptr<autoUpdater> updater_;
  std::string archiveBytes_, signatureBytes_;
  std::optional<fs::path> launched;
  bool quitCalled = false;
  bool streamClosed = false;
};

TEST_F(AutoUpdater, ASignedArchiveIsUnpackedLaunchedAndTheOldVersionQuits) {
  download(archiveBytes_, signatureBytes_);
  EXPECT_EQ(view_.shown, "pendrel-0.2.tar.gz " + std::to_string(archiveBytes_.size()));
  // Still the size of the archive although the signature arrived after it: the second part must
  // not disturb the progress shown.
  EXPECT_EQ(view_.lastRead, archiveBytes_.size());
  ASSERT_TRUE(updater_->installPending());
  ASSERT_TRUE(updater_->updateApplication()) << (dialogs_.shown.empty() ? "" : dialogs_.shown.back());
  EXPECT_EQ(readText(app_ / "pendrel-0.2"), "new program");
  // The old program stays beside the new one; moving it away is left to the next launch.
  EXPECT_EQ(readText(app_ / "pendrel"), "old program");
  ASSERT_TRUE(launched);
  EXPECT_EQ(*launched, app_ / "pendrel-0.2");
  EXPECT_TRUE(quitCalled);
  char text[prefTextSize];
  EXPECT_STREQ(prefs_.getPref("currentapplicationname", text), "pendrel");
  EXPECT_STREQ(prefs_.getPref("currentcompressionname", text), "pendrel-0.2.tar.gz");
  // The cast picks the overload that returns a number instead of the one that fills a text buffer.
  EXPECT_EQ(prefs_.getPref("isfirstlaunchnewversion", static_cast<int32_t*>(nullptr)), 1);
  EXPECT_TRUE(fs::exists(folder_.path / "prefs/PendrelPrefs.txt"));
  // From here on nothing saves over the hand-over.
  prefs_.setPref("isfirstlaunchnewversion", 0);
  const auto saved = readText(folder_.path / "prefs/PendrelPrefs.txt");
  prefs_.savePrefsToFile("PendrelPrefs.txt");
  EXPECT_EQ(readText(folder_.path / "prefs/PendrelPrefs.txt"), saved);
  // No working folder of the unpacking may remain.
  for (const auto& [path, kind] : snapshot(app_)) EXPECT_EQ(path.find(".pendrel-update-"), std::string::npos) << path;
}

TEST_F(AutoUpdater, ADamagedOrForeignDownloadIsRefusedDeletedAndNothingStarts) {
  std::string tampered = archiveBytes_;
  tampered[tampered.size() / 2] ^= 1;
  const std::string truncated = archiveBytes_.substr(0, archiveBytes_.size() - 10);
  // An empty archive text stands for whatever archiveBytes_ holds once make has run.
  struct bad {
    const char* what;
    std::function<void()> make;
    std::string archive;
    bool secondPart = true;
  };
  // The last two archives are signed with the accepted key, so the signature is not what stops
  // them: one has a member whose path leads out of the folder, the other lacks the offered
  // pendrel-0.2.
  const bad cases[] = {
      {"signed with another key", [&] { makeArchive({{"pendrel-0.2", AE_IFREG, 0755, "new program"}}, "other"); }, ""},
      {"a byte tampered", [] {}, tampered},
      {"truncated", [] {}, truncated},
      {"no signature part", [] {}, "", false},
      {"unsigned hostile archive",
       [&] { makeArchive({{"../pendrel", AE_IFREG, 0755, "evil"}, {"pendrel-0.2", AE_IFREG, 0755, "x"}}); }, ""},
      {"archive without the new program", [&] { makeArchive({{"something-else", AE_IFREG, 0755, "x"}}); }, ""},
  };
  for (const bad& c : cases) {
    makeUpdater();
    c.make();
    const auto before = snapshot(app_);
    dialogs_.shown.clear();
    download(c.archive.empty() ? archiveBytes_ : c.archive, signatureBytes_, c.secondPart);
    // A refusal can come at the end of the download or during the install. Without a signature
    // part nothing is pending, yet updateApplication() is still called, to check that it refuses
    // as well.
    if (updater_->installPending() || !c.secondPart) {
      EXPECT_FALSE(updater_->updateApplication()) << c.what;
    }
    ASSERT_FALSE(dialogs_.shown.empty()) << c.what;
    EXPECT_EQ(dialogs_.shown.back(), downloadFailedText) << c.what;
    EXPECT_FALSE(fs::exists(app_ / "pendrel-0.2")) << c.what;
    // This is where "../pendrel" would land if it were unpacked relative to app_.
    EXPECT_FALSE(fs::exists(folder_.path / "pendrel")) << c.what;
    const auto after = snapshot(app_);
    // The downloaded archive may remain in the folder, but no other new path.
    for (const auto& [path, kind] : after) EXPECT_TRUE(before.count(path) || path == "pendrel-0.2.tar.gz") << c.what << ": " << path;
    EXPECT_FALSE(launched) << c.what;
    EXPECT_FALSE(quitCalled) << c.what;
  }
}

TEST_F(AutoUpdater, NamesThatLeaveTheApplicationFolderAreRefusedBeforeAnythingIsWritten) {
  // Either name is refused if it is empty, absolute or climbs out with "..". The last pair would
  // put the archive over the running program, "pendrel".
  const std::pair<std::string, std::string> names[] = {
      {"../pendrel-0.2.tar.gz", "pendrel-0.2"}, {"pendrel-0.2.tar.gz", "../pendrel-0.2"}, {"", "pendrel-0.2"},
      {"/tmp/x.tar.gz", "pendrel-0.2"},         {"pendrel-0.2.tar.gz", "/usr/bin/x"},   {"..", "pendrel-0.2"},
      {"pendrel-0.2.tar.gz", ""},               {"pendrel", "pendrel-0.2"},
  };
  for (const auto& [archive, program] : names) {
    makeUpdater();
    // Takes in the parent of app_ too, so a file written one level up is noticed.
    const auto before = snapshot(folder_.path);
    dialogs_.shown.clear();
    dialogs_.answerYes();
    EXPECT_FALSE(updater_->offerReceived("Update?", archive, program, 100)) << archive << " " << program;
    // Bytes that still arrive after a refused offer must be dropped without creating a file.
    const uint8_t bytes[10] = {};
    updater_->addBytesToUpdateFile(bytes, sizeof bytes);
    updater_->addBytesToUpdateFile(nullptr, 0);
    EXPECT_FALSE(updater_->installPending());
    ASSERT_FALSE(dialogs_.shown.empty());
    EXPECT_EQ(dialogs_.shown.back(), downloadFailedText);
    expectNothingChanged(snapshot(app_), archive.c_str());
    EXPECT_EQ(snapshot(folder_.path), before) << archive << " " << program;
  }
}

TEST_F(AutoUpdater, ADeclinedOfferWritesNothing) {
  const auto before = snapshot(app_);
  dialogs_.answerNo();
  // False means that no download follows; not even an empty archive file may appear.
  EXPECT_FALSE(updater_->offerReceived("Update?", "pendrel-0.2.tar.gz", "pendrel-0.2", 100));
  expectNothingChanged(before, "declined");
}

TEST_F(AutoUpdater, CancelRemovesThePartialDownloadAndClosesTheServiceStream) {
  const auto before = snapshot(app_);
  dialogs_.answerYes();
  ASSERT_TRUE(updater_->offerReceived("Update?", "pendrel-0.2.tar.gz", "pendrel-0.2", archiveBytes_.size()));
  updater_->addBytesToUpdateFile(reinterpret_cast<const uint8_t*>(archiveBytes_.data()), 50);
  // This second yes answers the question that cancelClicked() asks.
  dialogs_.answerYes();
  updater_->cancelClicked();
  EXPECT_EQ(dialogs_.shown.back(), cancelUpdateQuestion);
  EXPECT_TRUE(streamClosed);
  EXPECT_TRUE(view_.hidden);
  // Bytes already on their way when the user cancels must not bring the deleted file back.
  updater_->addBytesToUpdateFile(reinterpret_cast<const uint8_t*>(archiveBytes_.data() + 50), 50);
  expectNothingChanged(before, "cancelled");
}

TEST_F(AutoUpdater, AWriteErrorEndsTheDownloadAndLeavesNothing) {
  const auto before = snapshot(app_);
  // A file-size limit stands for a full disk: writes past it fail with EFBIG.
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  // By default SIGXFSZ ends the process. Ignoring it before the limit is set turns the signal into
  // a failed write that the updater can handle.
  signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  // Lowers the soft limit alone; with the hard limit untouched, the old value can be set again.
  small.rlim_cur = 100;
  setrlimit(RLIMIT_FSIZE, &small);
  download(archiveBytes_, signatureBytes_);
  // The limit holds for the whole test process, so it is lifted before the checks, whose output
  // may go to a file.
  setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_FALSE(updater_->installPending());
  EXPECT_EQ(dialogs_.shown.back(), downloadFailedText);
  expectNothingChanged(before, "write error");
}

TEST_F(AutoUpdater, AnUnpackSlowerThanFiveSecondsLeavesTheOldVersionRunning) {
  // This unpacker ends only when told to, so the updater has to give up waiting and also set the
  // cancel flag.
  makeUpdater([](const fs::path& archive, const fs::path& staging, const std::atomic<bool>* cancel) {
    while (!cancel->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return unpackResult{false, "cancelled"};
  });
  download(archiveBytes_, signatureBytes_);
  const uint32_t start = clock_.tickCount();
  EXPECT_FALSE(updater_->updateApplication());
  // pause() moves the clock one tick per call, so this measures the wait without spending five
  // seconds of ticks in real waiting. The unsigned difference stays right even if the counter
  // wraps.
  EXPECT_GE(clock_.tickCount() - start, updateWaitTicks);
  EXPECT_EQ(dialogs_.shown.back(), unpackTooSlowText);
  EXPECT_FALSE(fs::exists(app_ / "pendrel-0.2"));
  EXPECT_FALSE(launched);
  for (const auto& [path, kind] : snapshot(app_)) EXPECT_EQ(path.find(".pendrel-update-"), std::string::npos) << path;
}

TEST_F(AutoUpdater, TheNextLaunchMovesTheOldProgramAndTheArchiveToTheTrash) {
  struct row {
    const char* running;
    bool oldProgramTrashed;
  };
  // In the second row the running program bears the recorded old name, as when the new version was
  // not the one started. It must not move itself to the trash, though the archive still goes.
  for (row r : {row{"pendrel-0.2", true}, row{"pendrel", false}}) {
    { std::FILE* f = std::fopen((app_ / "pendrel").c_str(), "w"); std::fputs("old program", f); std::fclose(f); }
    { std::FILE* f = std::fopen((app_ / "pendrel-0.2.tar.gz").c_str(), "w"); std::fputs("archive", f); std::fclose(f); }
    { std::FILE* f = std::fopen((app_ / "pendrel-0.2.tar.gz.sig").c_str(), "w"); std::fputs("sig", f); std::fclose(f); }
    // The same three entries that a successful updateApplication() leaves behind.
    prefs_.setPref("currentapplicationname", "pendrel");
    prefs_.setPref("currentcompressionname", "pendrel-0.2.tar.gz");
    prefs_.setPref("isfirstlaunchnewversion", 1);
    updaterServices services{dialogs_, prefs_, clock_};
    services.applicationFolder = app_;
    services.currentApplicationName = r.running;
    services.trashFolder = folder_.path / "data/Trash";
    // Nothing works beside this wait, so moving the clock is enough.
    services.pause = [this](int) { clock_.advance(1); };
    autoUpdater next(std::move(services));
    const uint32_t start = clock_.tickCount();
    next.testUpdaterStartup();
    EXPECT_GE(clock_.tickCount() - start, updateWaitTicks) << "waits for the old version to quit";
    EXPECT_EQ(fs::exists(app_ / "pendrel"), !r.oldProgramTrashed) << r.running;
    EXPECT_FALSE(fs::exists(app_ / "pendrel-0.2.tar.gz")) << r.running;
    EXPECT_FALSE(fs::exists(app_ / "pendrel-0.2.tar.gz.sig")) << r.running;
    size_t trashed = 0, infos = 0;
    for (const auto& entry : fs::directory_iterator(folder_.path / "data/Trash/files")) {
      (void)entry;
      ++trashed;
    }
    for (const auto& entry : fs::directory_iterator(folder_.path / "data/Trash/info")) {
      (void)entry;
      ++infos;
    }
    // The trash keeps a description in "info" for each item in "files", so the counts must match.
    EXPECT_EQ(trashed, infos);
    EXPECT_EQ(prefs_.getPref("isfirstlaunchnewversion", static_cast<int32_t*>(nullptr)), 0);
    char text[prefTextSize];
    EXPECT_STREQ(prefs_.getPref("currentapplicationname", text), "0") << "the store's form of the empty text";
    std::error_code ignored;
    // Empties the trash so that the second row counts its own items alone. The error code keeps a
    // failed removal from throwing.
    fs::remove_all(folder_.path / "data/Trash", ignored);
  }
  // The clean-up must run without showing the user a single dialog.
  EXPECT_TRUE(dialogs_.shown.empty()) << dialogs_.shown.front();
}

}  // namespace
}  // namespace pendrel
