#pragma once
// The viewer's side of the host's file manager (channel 5): listings of the host's shared
// folder, a download into a local file and an upload from one, paced by the channel's
// allowance of unacknowledged messages. Every message of the host is acknowledged once used.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "channels/file_messages.h"

namespace pendrel {

class viewerSession;

enum class downloadState { idle, receiving, done, failed };
enum class uploadState {
  idle,
  checkingName,  // asked whether the name is free (15)
  nameTaken,     // the host answered 9: the name exists or cannot be used; choose another
  sending,       // announced (6) and sending pieces
  done,          // the end marker went out (a later 9 still turns it into failed)
  failed,        // stopped by the host, or the local file could not be read
};

class viewerFiles {
 public:
  explicit viewerFiles(viewerSession& session);
  ~viewerFiles();
  viewerFiles(const viewerFiles&) = delete;
  viewerFiles& operator=(const viewerFiles&) = delete;

  // ---- requests
  int listDefault();
  int listParent();
  int listUp(int32_t levels);
  int openEntry(int32_t index);
  // Asks for the listed file at index, to be written to localFile (through a ".part" file
  // beside it, renamed when the whole file arrived).
  bool download(int32_t index, const std::filesystem::path& localFile);
  // Sends localFile as remoteName: asks first whether the name is free when checkName, else
  // announces it at once (an existing file of that name is replaced).
  bool upload(const std::filesystem::path& localFile, const std::string& remoteName, bool checkName = true);
  int pause(bool paused);
  int cancelDownload();
  int cancelUpload();
  int deleteUpload();
  // Any channel-5 message, as built by the caller (for tests of the host's handling).
  int sendRaw(const uint8_t* data, int32_t length);
  // Sends upload pieces while the channel allows; called by the session's poll.
  void poll();
  // The channel-5 handler.
  void fileCallBack(const uint8_t* data, int32_t length);

  // ---- state
  const directoryListing& listing() const { return *listing_; }
  int32_t listingsReceived() const { return listingsReceived_; }
  bool hostSupportsFileManager() const { return supportsFileManager_; }
  downloadState download() const { return downloadState_; }
  const std::string& downloadName() const { return downloadName_; }
  uint64_t downloadSize() const { return downloadSize_; }
  uint64_t downloadReceived() const { return downloadReceived_; }
  uploadState upload() const { return uploadState_; }
  const std::string& uploadName() const { return uploadName_; }
  uint64_t uploadSize() const { return uploadSize_; }
  uint64_t uploadSent() const { return uploadSent_; }
  // Why the last transfer failed.
  const std::string& problem() const { return problem_; }
  int32_t pieceSize() const { return pieceSize_; }
  void setPieceSize(int32_t bytes);

 private:
  int sendFile(const uint8_t* data, int32_t length);
  void acknowledge();
  void receiveAnnouncement(byteReader& reader);
  void receiveBytes(byteReader& reader);
  void finishDownload();
  void failDownload(const std::string& why);
  void announceUpload();
  void failUpload(const std::string& why);
  void closeUpload();

  viewerSession& session_;
  std::unique_ptr<directoryListing> listing_;
  std::unique_ptr<uint8_t[]> pieceBuffer_;
  int32_t pieceSize_ = filePieceSize;
  int32_t listingsReceived_ = 0;
  bool supportsFileManager_ = false;

  downloadState downloadState_ = downloadState::idle;
  std::filesystem::path downloadTarget_;
  std::filesystem::path downloadPart_;
  int downloadFd_ = -1;
  bool downloadRequested_ = false;
  std::string downloadName_;
  uint64_t downloadSize_ = 0;
  uint64_t downloadReceived_ = 0;

  uploadState uploadState_ = uploadState::idle;
  int uploadFd_ = -1;
  std::string uploadName_;
  uint64_t uploadSize_ = 0;
  uint64_t uploadSent_ = 0;
  bool uploadPaused_ = false;
  std::string problem_;
};

}  // namespace pendrel
