// The viewer's file manager on channel 5.

#include "tools/viewer/viewer_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "tools/viewer/viewer_session.h"

namespace pendrel {

// The piece buffer has room for the header and the largest piece side by side, so poll() can read
// file bytes straight in behind the header and send both as one message.
viewerFiles::viewerFiles(viewerSession& session)
    : session_(session),
      listing_(std::make_unique<directoryListing>()),
      pieceBuffer_(std::make_unique<uint8_t[]>(fileBytesHeader + filePieceSize)) {}

// downloadFd_ is open only between the host's announcement and the end of the file, so an open one
// here means a partial ".part" file that must go. The error_code form of remove keeps a failed
// delete from throwing out of the destructor.
viewerFiles::~viewerFiles() {
  if (downloadFd_ >= 0) {
    ::close(downloadFd_);
    std::error_code ignored;
    std::filesystem::remove(downloadPart_, ignored);
  }
  closeUpload();
}

// Clamps to 1..filePieceSize. The upper bound keeps reads inside pieceBuffer_. The lower one
// matters because a read of 0 bytes returns 0, which poll() takes for the end of the file: the
// upload would finish with nothing sent.
void viewerFiles::setPieceSize(int32_t bytes) { pieceSize_ = bytes < 1 ? 1 : bytes > filePieceSize ? filePieceSize : bytes; }

int viewerFiles::sendFile(const uint8_t* data, int32_t length) { return session_.sendRaw(fileChannel, data, length); }
int viewerFiles::sendRaw(const uint8_t* data, int32_t length) { return sendFile(data, length); }

void viewerFiles::acknowledge() { session_.acknowledge(fileChannel); }

int viewerFiles::listDefault() {
  uint8_t message[4];
  return sendFile(message, packFileBare(message, listDefaultType));
}

int viewerFiles::listParent() {
  uint8_t message[4];
  return sendFile(message, packFileBare(message, listParentType));
}

int viewerFiles::listUp(int32_t levels) {
  uint8_t message[4];
  return sendFile(message, packFileShort(message, listUpType, levels));
}

int viewerFiles::openEntry(int32_t index) {
  uint8_t message[4];
  return sendFile(message, packFileShort(message, openEntryType, index));
}

// Only asks for the file; nothing is created on disk until receiveAnnouncement(). Returns false
// while another download is receiving or when the request could not be sent, and in the second
// case the state is left as it was, so the caller may try again.
bool viewerFiles::download(int32_t index, const std::filesystem::path& localFile) {
  if (downloadState_ == downloadState::receiving) return false;
  downloadTarget_ = localFile;
  downloadPart_ = localFile;
  // Appends to the file name without a separator: "a.txt" becomes "a.txt.part" in the same folder,
  // which lets finishDownload() rename it in place.
  downloadPart_ += ".part";
  downloadName_.clear();
  downloadSize_ = downloadReceived_ = 0;
  problem_.clear();
  uint8_t message[4];
  if (sendFile(message, packFileShort(message, sendEntryType, index)) < 0) return false;
  // Stays true until the announcement arrives. Meanwhile a directory listing does not count as the
  // host giving up, since it may answer an earlier request.
  downloadRequested_ = true;
  downloadState_ = downloadState::receiving;
  return true;
}

bool viewerFiles::upload(const std::filesystem::path& localFile, const std::string& remoteName, bool checkName) {
  if (uploadState_ == uploadState::sending || uploadState_ == uploadState::checkingName) return false;
  // After nameTaken the earlier file is still open, so it is released before uploadFd_ is
  // overwritten.
  closeUpload();
  uploadFd_ = ::open(localFile.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat status {};
  // The order matters: fstat needs a valid descriptor, and st_mode is only filled in once it
  // succeeds. A directory can be opened read-only too, so the regular file test is what turns it
  // down.
  if (uploadFd_ < 0 || fstat(uploadFd_, &status) != 0 || !S_ISREG(status.st_mode)) {
    closeUpload();
    problem_ = localFile.string() + " cannot be read";
    uploadState_ = uploadState::failed;
    return false;
  }
  uploadSize_ = static_cast<uint64_t>(status.st_size);
  uploadName_ = remoteName;
  uploadSent_ = 0;
  problem_.clear();
  if (!checkName) {
    announceUpload();
    return true;
  }
  // Built for any length: a name longer than the host keeps must still reach it whole.
  std::vector<uint8_t> message(remoteName.size() + 2);
  sendFile(message.data(), packCheckFileName(message.data(), remoteName.c_str()));
  uploadState_ = uploadState::checkingName;
  return true;
}

void viewerFiles::announceUpload() {
  std::vector<uint8_t> message(uploadName_.size() + 32);
  int32_t offset = packFileFollows(message.data(), uploadName_.c_str(), uploadSize_, fileTypeText, fileTypeText);
  sendFile(message.data(), offset);
  uploadState_ = uploadState::sending;
}

int viewerFiles::pause(bool paused) {
  uploadPaused_ = paused;
  uint8_t message[4];
  return sendFile(message, packFileChar(message, pauseTransferType, paused ? 1 : 0));
}

// A local cancel ends in the failed state with "cancelled" as the problem. The message goes to the
// host even when nothing is being received here, which receiveBytes() relies on after it has
// already failed the download.
int viewerFiles::cancelDownload() {
  if (downloadState_ == downloadState::receiving) failDownload("cancelled");
  uint8_t message[4];
  return sendFile(message, packFileBare(message, cancelDownloadType));
}

int viewerFiles::cancelUpload() {
  if (uploadState_ == uploadState::sending) {
    closeUpload();
    uploadState_ = uploadState::idle;
  }
  uint8_t message[4];
  return sendFile(message, packFileBare(message, cancelUploadType));
}

int viewerFiles::deleteUpload() {
  if (uploadState_ == uploadState::sending) {
    closeUpload();
    uploadState_ = uploadState::idle;
  }
  uint8_t message[4];
  return sendFile(message, packFileBare(message, deleteUploadType));
}

// Reads and sends pieces until the channel's allowance is used up, then resumes at the file's
// current position on the next call. The end is marked by an empty piece: with pieces of 4, a file
// of 10 bytes goes out as 4, 4, 2 and 0. If the empty piece is not taken, the state stays sending
// and the next call reads 0 again and retries it.
void viewerFiles::poll() {
  if (uploadState_ != uploadState::sending || uploadPaused_ || uploadFd_ < 0) return;
  streamInfo* stream = session_.stream();
  while (stream && session_.server().canSendMessage(stream, fileChannel)) {
    uint8_t* bytes = pieceBuffer_.get() + fileBytesHeader;
    ssize_t count;
    do {
      count = ::read(uploadFd_, bytes, static_cast<size_t>(pieceSize_));
    } while (count < 0 && errno == EINTR);
    if (count < 0) {
      failUpload(std::string("the local file could not be read: ") + std::strerror(errno));
      return;
    }
    packFileBytesHeader(pieceBuffer_.get(), static_cast<int32_t>(count));
    if (sendFile(pieceBuffer_.get(), fileBytesHeader + static_cast<int32_t>(count)) < 0) {
      // Not taken: read it again next time.
      lseek(uploadFd_, -count, SEEK_CUR);
      return;
    }
    uploadSent_ += static_cast<uint64_t>(count);
    if (count == 0) {
      closeUpload();
      uploadState_ = uploadState::done;
      return;
    }
  }
}

void viewerFiles::fileCallBack(const uint8_t* data, int32_t length) {
  byteReader reader(data, length);
  // The mask keeps type codes above 127 from turning negative.
  const int32_t type = reader.readChar() & 0xFF;
  if (reader.ok()) {
    switch (type) {
      case directoryListingType:
        if (readDirectoryListing(reader, *listing_)) ++listingsReceived_;
        // A listing in place of the rest of a file: the host stopped sending it.
        if (downloadState_ == downloadState::receiving && !downloadRequested_)
          failDownload("the host stopped sending the file");
        break;
      case fileFollowsType: receiveAnnouncement(reader); break;
      case fileBytesType: receiveBytes(reader); break;
      case 8:  // supports the file manager
      case 17: supportsFileManager_ = true; break;
      case askNewFileNameType:
        // After the announcement (even once all was sent) it means the host refused the
        // file or could not store it.
        if (uploadState_ == uploadState::sending || uploadState_ == uploadState::done) {
          failUpload("the host stopped the upload");
        } else if (uploadState_ == uploadState::checkingName) {
          uploadState_ = uploadState::nameTaken;
        }
        break;
      case fileStartSendType:
        // Only a pending name check leads to an announcement, so a repeated go-ahead cannot
        // announce the same upload twice.
        if (uploadState_ == uploadState::checkingName) announceUpload();
        break;
      default: break;
    }
  }
  // Outside the branches on purpose: messages that are unknown or cannot be read also use up the
  // host's allowance.
  acknowledge();
}

// Each request accepts one announcement; unrequested ones are ignored. The name the host sends is
// only kept for display, while the path written to comes from download().
void viewerFiles::receiveAnnouncement(byteReader& reader) {
  fileAnnouncement announcement;
  if (!readFileFollows(reader, announcement) || downloadState_ != downloadState::receiving || !downloadRequested_) return;
  downloadRequested_ = false;
  downloadName_ = announcement.name;
  downloadSize_ = announcement.size;
  downloadReceived_ = 0;
  // O_TRUNC discards what an earlier attempt left behind, and O_NOFOLLOW makes the open fail if
  // the ".part" name is a symbolic link.
  downloadFd_ = ::open(downloadPart_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (downloadFd_ < 0) failDownload(downloadPart_.string() + ": " + std::strerror(errno));
}

void viewerFiles::receiveBytes(byteReader& reader) {
  const uint8_t* bytes = nullptr;
  int32_t count = 0;
  // Pieces still under way after a failure or cancel find no open file and are dropped.
  if (!readFileBytes(reader, bytes, count) || downloadFd_ < 0) return;
  if (count == 0) {
    finishDownload();
    return;
  }
  while (count > 0) {
    const ssize_t written = ::write(downloadFd_, bytes, static_cast<size_t>(count));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      // Failing first keeps this reason: cancelDownload() then sees a state other than receiving
      // and does not replace it with "cancelled".
      failDownload(std::string("the local file could not be written: ") + std::strerror(errno));
      cancelDownload();
      return;
    }
    bytes += written;
    count -= static_cast<int32_t>(written);
    downloadReceived_ += static_cast<uint64_t>(written);
  }
}

void viewerFiles::finishDownload() {
  const int fd = downloadFd_;
  // Cleared before the close, so that failDownload() does not close the same descriptor again.
  // Close is checked because a delayed write error may only show up there.
  downloadFd_ = -1;
  if (::close(fd) != 0) {
    failDownload(std::string("the local file could not be written: ") + std::strerror(errno));
    return;
  }
  if (downloadReceived_ != downloadSize_) {
    failDownload("the file ended after " + std::to_string(downloadReceived_) + " of " + std::to_string(downloadSize_) +
                 " bytes");
    return;
  }
  std::error_code error;
  // Reached only when the byte count matches the announced size, so the target name never holds a
  // partial file. An existing file of that name is replaced.
  std::filesystem::rename(downloadPart_, downloadTarget_, error);
  if (error) {
    failDownload(error.message());
    return;
  }
  downloadState_ = downloadState::done;
}

void viewerFiles::failDownload(const std::string& why) {
  if (downloadFd_ >= 0) ::close(downloadFd_);
  downloadFd_ = -1;
  std::error_code ignored;
  if (!downloadPart_.empty()) std::filesystem::remove(downloadPart_, ignored);
  downloadRequested_ = false;
  downloadState_ = downloadState::failed;
  problem_ = why;
}

void viewerFiles::failUpload(const std::string& why) {
  closeUpload();
  uploadState_ = uploadState::failed;
  problem_ = why;
}

// May be called repeatedly, as the -1 marks the file as already closed. It leaves uploadState_
// alone; the callers set that.
void viewerFiles::closeUpload() {
  if (uploadFd_ >= 0) ::close(uploadFd_);
  uploadFd_ = -1;
}

}  // namespace pendrel
