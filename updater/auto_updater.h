#pragma once
// The updater: takes an update the rendezvous service offers, writes the download beside the
// running program, checks the publisher's signature, unpacks the archive itself into a
// staging folder and moves the new program into place with one rename, starts it and quits.
// At the next launch the new version moves the old program and the archive to the Trash.
//
// The download has two parts: the archive, then a part named "RSRC!!!" that holds the
// publisher's signature (kept as the archive's name + ".sig"). Names from the service are
// only ever plain file names inside the application folder.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "foundation/preferences.h"
#include "platform/ticks.h"
#include "shell/toolkit/responder.h"
#include "updater/update_unpack.h"

namespace pendrel {

inline constexpr const char* secondPartName = "RSRC!!!";
inline constexpr const char* downloadFailedText = "File didn't download properly";
inline constexpr const char* unpackTooSlowText = "File didn't unstuff in less then 5 seconds";
inline constexpr const char* cancelUpdateQuestion = "Are you sure you want to cancel this update?";
inline constexpr const char* oldVersionMissingText = "Couldn't find old version to move to trash.";
inline constexpr const char* trashMissingText = "Couldn't find trash folder.";
inline constexpr const char* trashMoveFailedText = "Error moving old application to trash.";
// Ticks the new program waits at its first launch for the old one to finish quitting, and
// the old one waits for the new program to appear.
inline constexpr uint32_t updateWaitTicks = 300;

// What the updater shows while it downloads: the "Auto Updater" window, or nothing in tests.
class updateProgressView {
 public:
  virtual ~updateProgressView() = default;
  virtual void showProgress(const std::string& name, uint64_t size) = 0;
  virtual void updateProgress(uint64_t bytesRead, uint64_t size) = 0;
  virtual void hideProgress() = 0;
};

using archiveUnpacker = std::function<unpackResult(const std::filesystem::path& archive,
                                                   const std::filesystem::path& staging, const std::atomic<bool>* cancel)>;

struct updaterServices {
  dialogResponder& dialogs;
  appPreferences& prefs;
  const tickClock& clock;
  std::filesystem::path applicationFolder = {};  // holds the running program
  std::string currentApplicationName = {};       // the running program's file name
  std::filesystem::path trashFolder = {};        // the user's Trash
  std::string publisherKey = {};                 // PEM; empty accepts nothing
  std::string preferencesFileName = {};
  // Starts the new program (argument vector, no shell); false when it could not be started.
  std::function<bool(const std::filesystem::path& program)> launch = {};
  // Quits the running program the way the Quit menu item does.
  std::function<void()> quit = {};
  // Closes the service connection after a cancelled download.
  std::function<void()> closeServiceStream = {};
  updateProgressView* view = nullptr;
  archiveUnpacker unpack = {};  // empty: unpackUpdateArchive with its limits
  // Sleeps while the updater waits without handling events; tests shorten it.
  std::function<void(int milliseconds)> pause = {};
};

class autoUpdater {
 public:
  explicit autoUpdater(updaterServices services);
  ~autoUpdater();
  autoUpdater(const autoUpdater&) = delete;
  autoUpdater& operator=(const autoUpdater&) = delete;

  // The service offers an update (or, with the second part's name, announces the signature
  // part). Asks the user the service's question; true when the service should start sending.
  bool offerReceived(const std::string& question, const std::string& fileName, const std::string& secondFileName,
                     uint64_t size);
  void setUpdateFileNames(const std::string& archive, const std::string& newApplication,
                          const std::string& currentApplication);
  bool createUpdateFile(const std::string& name, uint64_t size);
  // A piece of the download; count 0 ends the current part. After the signature part has
  // ended, installPending() is true and the driver runs updateApplication().
  void addBytesToUpdateFile(const uint8_t* bytes, uint32_t count);
  bool installPending() const { return installPending_; }
  // Checks, unpacks, launches and quits; false (after telling the user) when it stopped.
  bool updateApplication();
  // At every launch.
  void testUpdaterStartup();
  // The progress window's Cancel.
  void cancelClicked();
  bool moveFileToUserTrash(const std::string& name);

  bool downloading() const { return descriptor_ >= 0; }
  uint64_t totalBytesRead() const { return totalBytesRead_; }
  uint64_t totalFileSize() const { return totalFileSize_; }
  std::filesystem::path archivePath() const { return services_.applicationFolder / compressedArchiveName_; }
  std::filesystem::path signaturePath() const { return archivePath().string() + ".sig"; }

 private:
  enum class part { none, archive, signature };
  void closeUpdateFile();
  void failDownload();
  void removeDownload();
  bool openPart(const std::filesystem::path& file);
  bool signatureHolds();
  bool unpackNewApplication();
  void waitTicks(uint32_t ticks, const std::function<bool()>& done);
  std::filesystem::path programToLaunch() const;

  updaterServices services_;
  std::string compressedArchiveName_, nextVersionApplicationName_, currentApplicationName_;
  int descriptor_ = -1;
  part writing_ = part::none;
  bool refused_ = false;
  bool installPending_ = false;
  uint64_t totalFileSize_ = 0, totalBytesRead_ = 0, partBytes_ = 0;
};

}  // namespace pendrel
