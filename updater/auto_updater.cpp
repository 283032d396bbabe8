/*
 * Takes an offered update from download to launch, then clears away the old version when the new
 * one first starts. An accepted offer fixes the names and opens the archive part. Byte pieces fill
 * it until a zero count ends it, and the signature part follows the same way. Once that part ends,
 * installPending_ is set and updateApplication() checks the signature, unpacks, records the names
 * in the preferences, launches and quits. Those preferences carry the state across the restart to
 * testUpdaterStartup(). A refusal, failure or cancel sets refused_, which drops later bytes until
 * new names are accepted.
 */
#include "updater/auto_updater.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "updater/update_names.h"
#include "updater/update_signature.h"
#include "updater/user_trash.h"

namespace pendrel {

namespace fs = std::filesystem;

namespace {

// A fresh string of lowercase letters, so a trashed item never clashes with one already there.
std::string uniqueLowercase() {
  // The remainder lies between 0 and 25, so each letter stays within 'a' to 'z': a draw of 27
  // leaves 1 and gives 'b'.
  std::random_device source;
  std::string letters(8, 'a');
  for (char& letter : letters) letter = static_cast<char>('a' + source() % 26);
  return letters;
}

// A file that is already gone gives false instead of an exception, so callers can clear leftovers
// without testing for them first.
bool removeQuietly(const fs::path& file) {
  std::error_code ignored;
  return fs::remove(file, ignored);
}

}  // namespace

// Fills in unpack and pause when they are empty, because later code calls both without a test. The
// view and the launch, quit and stream callbacks may stay empty and are tested where they are
// used.
autoUpdater::autoUpdater(updaterServices services) : services_(std::move(services)) {
  if (!services_.unpack) {
    services_.unpack = [](const fs::path& archive, const fs::path& staging, const std::atomic<bool>* cancel) {
      return unpackUpdateArchive(archive, staging, {}, cancel);
    };
  }
  if (!services_.pause) services_.pause = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
}

autoUpdater::~autoUpdater() { closeUpdateFile(); }

bool autoUpdater::offerReceived(const std::string& question, const std::string& fileName,
                                const std::string& secondFileName, uint64_t size) {
  // The signature part belongs to an offer the user has already accepted, so it asks nothing and
  // keeps the names set then.
  if (fileName == secondPartName) return createUpdateFile(fileName, size);
  if (!services_.dialogs.askyesno(question)) return false;
  setUpdateFileNames(fileName, secondFileName, services_.currentApplicationName);
  return createUpdateFile(fileName, size);
}

// An archive named like the running program must be refused, because openPart() deletes whatever
// bears that name before it writes. The new program may share the running one's name;
// updateApplication() handles that case.
void autoUpdater::setUpdateFileNames(const std::string& archive, const std::string& newApplication,
                                     const std::string& currentApplication) {
  // Every name the service gives must stay a plain name inside the application folder.
  refused_ = !isPlainFileName(archive) || !isPlainFileName(newApplication) || archive == newApplication ||
             archive == currentApplication;
  compressedArchiveName_ = refused_ ? "" : archive;
  nextVersionApplicationName_ = refused_ ? "" : newApplication;
  currentApplicationName_ = currentApplication;
  installPending_ = false;
}

bool autoUpdater::openPart(const fs::path& file) {
  // Closing also resets writing_ to none, so the caller sets the part after this returns. The old
  // file has to go first, or O_EXCL would make the open fail on a leftover from an earlier
  // download.
  closeUpdateFile();
  removeQuietly(file);
  // Never through a link someone left in the folder, and never an existing file.
  descriptor_ = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  return descriptor_ >= 0;
}

bool autoUpdater::createUpdateFile(const std::string& name, uint64_t size) {
  if (refused_ || compressedArchiveName_.empty()) {
    services_.dialogs.askok(downloadFailedText);
    refused_ = true;
    return false;
  }
  if (name == secondPartName) {
    // The signature may start only when the archive part has ended and its file is still there.
    if (writing_ != part::none || !fs::exists(archivePath())) {
      failDownload();
      return false;
    }
    if (!openPart(signaturePath())) {
      failDownload();
      return false;
    }
    writing_ = part::signature;
    partBytes_ = 0;
    return true;
  }
  // A signature left from an earlier download must not be paired with the new archive.
  removeQuietly(signaturePath());
  if (size > largestUpdateArchive || !openPart(archivePath())) {
    failDownload();
    return false;
  }
  writing_ = part::archive;
  partBytes_ = 0;
  totalFileSize_ = size;
  totalBytesRead_ = 0;
  installPending_ = false;
  if (services_.view) services_.view->showProgress(compressedArchiveName_, size);
  return true;
}

// Appends one piece to the open part. With an announced size of 1000, pieces of 600 and 400 fit
// and a zero count then closes the archive; one more byte before that would make 1001 and fail the
// download. Pieces that come after a failure are dropped without another dialog.
void autoUpdater::addBytesToUpdateFile(const uint8_t* bytes, uint32_t count) {
  if (refused_ || writing_ == part::none) return;
  if (count == 0) {
    // closeUpdateFile() resets writing_, so the ended part is remembered first; partBytes_
    // survives the close for the length check.
    const part ended = writing_;
    closeUpdateFile();
    // The archive must have arrived whole before its signature is worth waiting for.
    if (ended == part::archive && partBytes_ != totalFileSize_) failDownload();
    if (ended == part::signature) installPending_ = true;
    return;
  }
  const uint64_t limit = writing_ == part::archive ? totalFileSize_ : updateSignatureSize;
  if (partBytes_ + count > limit) {
    failDownload();
    return;
  }
  // write() may take less than it was given: if 1000 of 4096 bytes go out, the next call starts at
  // offset 1000 with 3096 left.
  size_t done = 0;
  while (done < count) {
    const ssize_t wrote = ::write(descriptor_, bytes + done, count - done);
    if (wrote <= 0) {
      failDownload();  // a full disk or a vanished folder: nothing of the update stays
      return;
    }
    done += static_cast<size_t>(wrote);
  }
  partBytes_ += count;
  if (writing_ == part::archive) {
    totalBytesRead_ += count;
    if (services_.view) services_.view->updateProgress(totalBytesRead_, totalFileSize_);
  }
}

// Can be called repeatedly: the -1 keeps a second call from closing a descriptor number that has
// since been reused.
void autoUpdater::closeUpdateFile() {
  if (descriptor_ >= 0) ::close(descriptor_);
  descriptor_ = -1;
  writing_ = part::none;
}

void autoUpdater::removeDownload() {
  closeUpdateFile();
  // With an empty name archivePath() would mean the application folder itself, so nothing is
  // removed then.
  if (!compressedArchiveName_.empty()) {
    removeQuietly(archivePath());
    removeQuietly(signaturePath());
  }
}

void autoUpdater::failDownload() {
  removeDownload();
  refused_ = true;
  installPending_ = false;
  if (services_.view) services_.view->hideProgress();
  services_.dialogs.askok(downloadFailedText);
}

// Ends the download like failDownload() but without the failure message, as the user chose it. The
// files are gone and refused_ is set before the service stream is closed.
void autoUpdater::cancelClicked() {
  if (!services_.dialogs.askyesno(cancelUpdateQuestion)) return;
  removeDownload();
  refused_ = true;
  installPending_ = false;
  if (services_.view) services_.view->hideProgress();
  if (services_.closeServiceStream) services_.closeServiceStream();
}

bool autoUpdater::signatureHolds() {
  std::vector<uint8_t> signature;
  return readWholeFile(signaturePath(), updateSignatureSize, signature) &&
         verifyUpdateSignature(archivePath(), signature, services_.publisherKey);
}

// Tests done() before each 10 ms pause, so finished work returns at once. The unsigned subtraction
// survives a wrap of a 32-bit tick count: from 4294967290 to 4 counts as 10 ticks.
void autoUpdater::waitTicks(uint32_t ticks, const std::function<bool()>& done) {
  const uint32_t start = services_.clock.tickCount();
  while (!done() && services_.clock.tickCount() - start < ticks) services_.pause(10);
}

// Unpacks on a worker so the wait for the new program is a real wait with a real bound; the
// new program appears by one rename once everything is unpacked, or not at all.
bool autoUpdater::unpackNewApplication() {
  // Staging sits inside the application folder so the later rename stays on one file system, which
  // a rename needs. The process id and random letters keep separate attempts apart.
  const fs::path staging =
      services_.applicationFolder / (".pendrel-update-" + std::to_string(getpid()) + "-" + uniqueLowercase());
  // The worker uses these locals by reference, so each way out must join it before they go out of
  // scope.
  std::atomic<bool> cancel{false}, finished{false};
  unpackResult result;
  std::thread worker([&] {
    result = services_.unpack(archivePath(), staging, &cancel);
    finished = true;
  });
  waitTicks(updateWaitTicks, [&] { return finished.load(); });
  if (!finished) {
    // Cancelling is a request, and join() waits until the unpacker returns, which can outlast the
    // tick limit. Staging is removed after that, when the worker can no longer write into it.
    cancel = true;
    worker.join();
    std::error_code ignored;
    fs::remove_all(staging, ignored);
    services_.dialogs.askok(unpackTooSlowText);
    return false;
  }
  worker.join();
  const fs::path unpacked = staging / nextVersionApplicationName_;
  std::error_code error;
  // exists() follows links, so a link in the program's place has to be ruled out separately.
  const bool holdsProgram = result.ok && !fs::is_symlink(unpacked, error) && fs::exists(unpacked, error);
  if (holdsProgram) fs::rename(unpacked, services_.applicationFolder / nextVersionApplicationName_, error);
  fs::remove_all(staging, error);
  if (!holdsProgram || error) {
    removeDownload();  // a refused archive is deleted, and nothing of it stays
    services_.dialogs.askok(downloadFailedText);
    return false;
  }
  return true;
}

// When the new program is a folder, the file to start is "pendrel" inside it; otherwise the path
// itself is started.
fs::path autoUpdater::programToLaunch() const {
  const fs::path program = services_.applicationFolder / nextVersionApplicationName_;
  std::error_code error;
  return fs::is_directory(program, error) ? program / "pendrel" : program;
}

bool autoUpdater::updateApplication() {
  // Cleared first, so one finished signature part leads to one install attempt.
  installPending_ = false;
  std::error_code error;
  if (refused_ || compressedArchiveName_.empty() || !fs::is_regular_file(archivePath(), error)) {
    services_.dialogs.askok(downloadFailedText);
    return false;
  }
  // The signature is checked before anything is unpacked, and a download that fails the check is
  // deleted.
  if (!signatureHolds()) {
    removeDownload();
    services_.dialogs.askok(downloadFailedText);
    return false;
  }
  // The same name as the running program means the new one replaces it in place.
  const bool replacesItself = nextVersionApplicationName_ == services_.currentApplicationName;
  if ((replacesItself || !fs::exists(services_.applicationFolder / nextVersionApplicationName_, error)) &&
      !unpackNewApplication())
    return false;
  if (services_.view) services_.view->hideProgress();
  appPreferences& prefs = services_.prefs;
  // Written to disk before the launch, because the new program's testUpdaterStartup() reads these
  // values to learn what to move to the Trash.
  prefs.setPref("currentapplicationname", services_.currentApplicationName.c_str());
  prefs.setPref("currentcompressionname", compressedArchiveName_.c_str());
  prefs.setPref("isfirstlaunchnewversion", 1);
  prefs.savePrefsToFile(services_.preferencesFileName.c_str());
  prefs.dontSavePrefsFile();
  if (!services_.launch || !services_.launch(programToLaunch())) {
    services_.dialogs.askok(downloadFailedText);
    return false;
  }
  // Quits only after the launch succeeded, so a failed start leaves the user with the running
  // program.
  if (services_.quit) services_.quit();
  return true;
}

// Does nothing unless the first-launch flag is present and not 0, so ordinary launches skip the
// wait.
void autoUpdater::testUpdaterStartup() {
  appPreferences& prefs = services_.prefs;
  if (!prefs.prefExists("isfirstlaunchnewversion") || prefs.getPref("isfirstlaunchnewversion", static_cast<int32_t*>(nullptr)) == 0)
    return;
  char oldName[prefTextSize], archiveName[prefTextSize];
  prefs.getPref("currentapplicationname", oldName);
  // The old program may still be quitting.
  waitTicks(updateWaitTicks, [] { return false; });
  // The store keeps an empty text as the number 0.
  auto named = [](const char* text) { return *text && std::strcmp(text, "0") != 0; };
  // An equal name means the update replaced the program in place, and moving it would trash the
  // program now running.
  if (named(oldName) && services_.currentApplicationName != oldName) moveFileToUserTrash(oldName);
  prefs.getPref("currentcompressionname", archiveName);
  if (named(archiveName)) {
    // Must match how signaturePath() builds the name: "new.zip" gives "new.zip.sig". It is tested
    // for existence first, since moveFileToUserTrash() shows a dialog for a missing item.
    const std::string signatureName = std::string(archiveName) + ".sig";
    moveFileToUserTrash(archiveName);
    if (isPlainFileName(signatureName) && fs::exists(services_.applicationFolder / signatureName))
      moveFileToUserTrash(signatureName);
  }
  prefs.setPref("currentapplicationname", "");
  prefs.setPref("isfirstlaunchnewversion", 0);
}

bool autoUpdater::moveFileToUserTrash(const std::string& name) {
  std::error_code error;
  const fs::path item = services_.applicationFolder / name;
  // symlink_status() looks at the link itself, so a link whose target is gone still counts as
  // present and can be moved.
  if (!isPlainFileName(name) || !fs::exists(fs::symlink_status(item, error))) {
    services_.dialogs.askok(oldVersionMissingText);
    return false;
  }
  // The letters are joined straight to the name, so "Old" may become "Oldqwertyui", and the item
  // goes to the Trash from that path.
  const fs::path renamed = services_.applicationFolder / (name + uniqueLowercase());
  fs::rename(item, renamed, error);
  if (error) {
    services_.dialogs.askok(trashMoveFailedText);
    return false;
  }
  if (services_.trashFolder.empty()) {
    services_.dialogs.askok(trashMissingText);
    return false;
  }
  if (!moveToTrash(renamed, services_.trashFolder).ok) {
    services_.dialogs.askok(trashMoveFailedText);
    return false;
  }
  return true;
}

}  // namespace pendrel
