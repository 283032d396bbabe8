// The file manager: the channel-5 handler and the driver's file steps.

#include "channels/file_transfer.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "channels/upload_name.h"
#include "foundation/packing.h"

namespace pendrel {

namespace {

std::string quotedName(std::string_view name) { return "\"" + printableName(name) + "\""; }

// Writes all of count bytes; false with errno set on a failure.
bool writeAll(int fd, const uint8_t* bytes, int32_t count) {
  while (count > 0) {
    const ssize_t written = ::write(fd, bytes, static_cast<size_t>(count));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      if (written == 0) errno = EIO;
      return false;
    }
    bytes += written;
    count -= static_cast<int32_t>(written);
  }
  return true;
}

}  // namespace

fileTransfer::fileTransfer(reporter& report) : report_(report), store_(std::make_unique<directoryListing>()) {
  listingBuffer_.allocate(listingMessageLimit);
  pieceBuffer_.allocate(fileBytesHeader + filePieceSize);
  collected_.allocate(uploadCollectCapacity);
}

fileTransfer::~fileTransfer() { endSession(); }

bool fileTransfer::openUpLoadDirectory(const std::filesystem::path& folder) {
  store_->totalInList = 0;  // initializeDownloadManager
  std::string error;
  if (folder_.open(folder, error)) return true;
  report_.alertMessage("The shared folder could not be opened: " + error);
  return false;
}

// ---- the handler

void fileTransfer::fileCallBack(const uint8_t* data, int32_t length, fileChannelLink& link) {
  byteReader reader(data, length);
  const int32_t type = reader.readChar() & 0xFF;
  if (!reader.ok()) {
    ++acksOwed_;  // an empty message still counts against the viewer's allowance
    return;
  }
  if (type == pauseTransferType) {
    const int32_t paused = reader.readChar();
    if (reader.ok()) transferPaused_ = paused != 0;
    link.acknowledgeFileMessage();
    return;
  }
  ++acksOwed_;  // every other message is acknowledged by the driver once acted on
  switch (type) {
    case listDefaultType:
    case listParentType: globalDirAction_ = type; break;
    case openEntryType:
    case sendEntryType:
    case listUpType: {
      const int32_t value = reader.readShort();
      if (!reader.ok()) break;
      globalDirAction_ = type;
      (type == listUpType ? globalBackCount_ : globalDirSelected_) = value;
      break;
    }
    case fileFollowsType: {
      recordedUpload event;
      event.kind = uploadEvent::create;
      if (readFileFollows(reader, event.announcement)) recordUpload(event);
      break;
    }
    case fileBytesType: recordFileBytes(reader); break;
    case deleteUploadType: deleteUploadLater_ = true; break;
    case cancelUploadType: cancelUploadLater_ = true; break;
    case cancelDownloadType: cancelDownloadLater_ = true; break;
    case checkFileNameType:
      if (readCheckFileName(reader, checkedName_)) checkFilenameLater_ = true;
      break;
    default: break;  // not a request of a viewer
  }
}

void fileTransfer::recordUpload(const recordedUpload& event) {
  // The last slot is kept for the overflow mark: a viewer that sends more messages than its
  // allowance between two ticks loses its upload, never the order of what it sent.
  if (uploadEventCount_ >= uploadEventCapacity - 1) {
    if (uploadEvents_[uploadEventCount_ - 1].kind != uploadEvent::overflow) {
      uploadEvents_[uploadEventCount_++] = recordedUpload{uploadEvent::overflow, 0, {}};
    }
    collectingRefused_ = true;
    return;
  }
  if (event.kind == uploadEvent::create) collectingRefused_ = false;
  uploadEvents_[uploadEventCount_++] = event;
}

void fileTransfer::recordFileBytes(byteReader& reader) {
  const uint8_t* bytes = nullptr;
  int32_t count = 0;
  if (!readFileBytes(reader, bytes, count)) return;
  if (count == 0) {
    recordUpload(recordedUpload{uploadEvent::end, 0, {}});
    return;
  }
  if (collectingRefused_) return;
  if (count > uploadCollectCapacity - collectedCount_ || collected_.empty()) {
    recordUpload(recordedUpload{uploadEvent::overflow, 0, {}});
    collectingRefused_ = true;
    return;
  }
  std::memcpy(collected_.data() + collectedCount_, bytes, static_cast<size_t>(count));
  collectedCount_ += count;
  recordUpload(recordedUpload{uploadEvent::bytes, count, {}});
}

// ---- the driver

void fileTransfer::fileManagerTick(fileChannelLink& link) {
  if (listingWaiting_) sendListing(link);
  if (globalDirAction_ == sendEntryType) {
    chooseFileSendNow(globalDirSelected_, link);
    globalDirAction_ = 0;
  }
  if (globalDirAction_ > 0) {
    listRequested(link);
    globalDirAction_ = 0;
  }
  maintainFileManager(link);
  runUploadEvents(link);
  if (deleteUploadLater_) {
    deleteUpload();
    deleteUploadLater_ = false;
  }
  if (cancelUploadLater_) {
    cancelUpload(link);
    cancelUploadLater_ = false;
  }
  if (cancelDownloadLater_) {
    closeDownload();
    cancelDownloadLater_ = false;
  }
  if (checkFilenameLater_) {
    checkFileName(link);
    checkFilenameLater_ = false;
  }
  for (; acksOwed_ > 0; --acksOwed_) link.acknowledgeFileMessage();
}

void fileTransfer::listRequested(fileChannelLink& link) {
  const int32_t action = globalDirAction_;
  // "Parent" and "up" in the upload folder list nothing and send the previous listing again.
  const bool atTop = folder_.currentDirectoryID() == uploadDirectoryID;
  if ((action == listParentType || action == listUpType) && atTop) {
    sendListing(link);
    return;
  }
  if (generateListing(action)) sendListing(link);
}

bool fileTransfer::generateListing(int32_t action) {
  switch (action) {
    case listDefaultType: return folder_.listFolder(uploadDirectoryID, *store_);
    case listParentType: return folder_.listFolder(folder_.parentOf(folder_.currentDirectoryID()), *store_);
    case listUpType: {
      int32_t folderID = folder_.currentDirectoryID();
      for (int32_t level = 0; level < globalBackCount_ && folderID > uploadDirectoryID; ++level)
        folderID = folder_.parentOf(folderID);
      return folder_.listFolder(folderID, *store_);
    }
    case openEntryType: {
      // An index outside the listing, or an entry that is a file, opens nothing.
      if (globalDirSelected_ < 0 || globalDirSelected_ >= store_->totalInList) return false;
      const int32_t folderID = store_->entries[globalDirSelected_].relatedID;
      return folderID != 0 && folder_.listFolder(folderID, *store_);
    }
    default: return false;
  }
}

// A listing is too long to wait behind a piece still leaving the socket; it goes out on a
// later tick instead.
void fileTransfer::sendListing(fileChannelLink& link) {
  if (listingBuffer_.empty()) {
    listingWaiting_ = false;
    return;
  }
  const int32_t length = packDirectoryListing(listingBuffer_.data(), listingMessageLimit, *store_);
  listingWaiting_ = link.sendFileMessage(listingBuffer_.data(), length) < 0;
}

void fileTransfer::chooseFileSendNow(int32_t index, fileChannelLink& link) {
  if (index < 0 || index >= store_->totalInList || store_->entries[index].name[0] == 0) return;
  const char* name = store_->entries[index].name;
  closeOutgoingFile();  // a pause asked for meanwhile holds the new file too
  uint64_t size = 0;
  int error = 0;
  fileReferenceOut_ = folder_.openForReading(name, size, error);
  if (fileReferenceOut_ < 0) {
    report_.alertMessage(errorOpeningFileText);
    return;
  }
  outgoingName_ = name;
  uint8_t message[fileNameCapacity + 32];
  link.sendFileMessage(message, packFileFollows(message, name, size, fileTypeText, fileTypeText));
}

void fileTransfer::maintainFileManager(fileChannelLink& link) {
  const int32_t pieceSize = link.handheldViewer() ? palmPieceSize : filePieceSize;
  for (int32_t piece = 0; piece < piecesPerTick; ++piece) {
    if (transferPaused_ || fileReferenceOut_ < 0 || !link.canSendFileMessage()) return;
    if (pieceBuffer_.empty()) {
      endDownloadAfterReadError(ENOMEM, link);
      return;
    }
    uint8_t* bytes = pieceBuffer_.data() + fileBytesHeader;
    ssize_t count;
    do {
      count = ::read(fileReferenceOut_, bytes, static_cast<size_t>(pieceSize));
    } while (count < 0 && errno == EINTR);
    if (count < 0) {
      endDownloadAfterReadError(errno, link);
      return;
    }
    packFileBytesHeader(pieceBuffer_.data(), static_cast<int32_t>(count));
    link.sendFileMessage(pieceBuffer_.data(), fileBytesHeader + static_cast<int32_t>(count));
    if (count == 0) {  // the end marker went out
      closeDownload();
      return;
    }
  }
}

// The viewer must not take what arrived for the whole file: no end marker follows. It learns
// that the download stopped from the listing sent again (the file manager's way of leaving a
// transfer) and from a notice.
void fileTransfer::endDownloadAfterReadError(int error, fileChannelLink& link) {
  const std::string name = quotedName(outgoingName_);
  closeDownload();
  const std::string why = std::strerror(error);
  report_.alertMessage("Sending " + name + " to the viewer stopped: the file could not be read (" + why + ").");
  link.tellViewer("The host could not read " + name + " (" + why + "); the download stopped before the end.");
  sendListing(link);
}

void fileTransfer::runUploadEvents(fileChannelLink& link) {
  int32_t offset = 0;
  for (int32_t index = 0; index < uploadEventCount_; ++index) {
    const recordedUpload& event = uploadEvents_[index];
    switch (event.kind) {
      case uploadEvent::create: createUpLoadFile(event.announcement, link); break;
      case uploadEvent::bytes:
        addBytesToFile(collected_.data() + offset, event.count, link);
        offset += event.count;
        break;
      case uploadEvent::end: finishUpload(link); break;
      case uploadEvent::overflow:
        if (fileReferenceIn_ >= 0)
          failUpload("more than " + std::to_string(uploadCollectCapacity) + " bytes arrived between two ticks", link);
        uploadRefused_ = true;
        break;
    }
  }
  uploadEventCount_ = 0;
  collectedCount_ = 0;
  collectingRefused_ = false;
}

void fileTransfer::createUpLoadFile(const fileAnnouncement& announcement, fileChannelLink& link) {
  dropUpload();  // a new file replaces the one under way
  uploadRefused_ = false;
  const uploadNameProblem problem = announcement.nameTooLong
                                        ? uploadNameProblem::tooLong
                                        : checkUploadName(announcement.name, folder_.nameMax());
  if (problem != uploadNameProblem::none) {
    refuseName(announcement, uploadNameProblemText(problem), link);
    uploadRefused_ = true;
    return;
  }
  incomingName_ = announcement.name;
  int error = 0;
  fileReferenceIn_ = folder_.createUploadFile(incomingTemporary_, error);
  if (fileReferenceIn_ < 0) failUpload(std::strerror(error), link);
}

void fileTransfer::addBytesToFile(const uint8_t* bytes, int32_t count, fileChannelLink& link) {
  if (fileReferenceIn_ < 0 || uploadRefused_) return;
  if (!writeAll(fileReferenceIn_, bytes, count)) failUpload(std::strerror(errno), link);
}

void fileTransfer::finishUpload(fileChannelLink& link) {
  if (fileReferenceIn_ < 0) return;
  const int fd = fileReferenceIn_;
  fileReferenceIn_ = -1;
  int error = 0;
  if (::close(fd) != 0) {
    error = errno;
    failUpload(std::strerror(error), link);
    return;
  }
  if (!folder_.placeUpload(incomingTemporary_, incomingName_.c_str(), error)) {
    incomingTemporary_.clear();
    failUpload(std::strerror(error), link);
    return;
  }
  incomingTemporary_.clear();
}

// A failed upload ends on both sides: the partial file goes, the host's user reads why in
// the alert window, and the viewer is asked for another name (type 9, the one answer of the
// file channel that stops a viewer's upload) with a notice that says why.
void fileTransfer::failUpload(const std::string& why, fileChannelLink& link) {
  const std::string name = quotedName(incomingName_);
  dropUpload();
  uploadRefused_ = true;
  report_.alertMessage("Receiving " + name + " from the viewer failed: " + why + ". The partial file was removed.");
  link.tellViewer("The host could not store " + name + ": " + why + ". The upload was stopped.");
  uint8_t message[4];
  link.sendFileMessage(message, packFileBare(message, askNewFileNameType));
}

void fileTransfer::refuseName(const fileAnnouncement& name, const char* why, fileChannelLink& link) {
  const std::string shown = quotedName(std::string(name.name) + (name.nameTooLong ? "..." : ""));
  report_.alertMessage("Refused the file name " + shown + " from the viewer: " + why + ".");
  link.tellViewer("The host refused the file name " + shown + ": " + why + ". Choose another name.");
  uint8_t message[4];
  link.sendFileMessage(message, packFileBare(message, askNewFileNameType));
}

void fileTransfer::dropUpload() {
  if (fileReferenceIn_ >= 0) ::close(fileReferenceIn_);
  fileReferenceIn_ = -1;
  int error = 0;
  if (!incomingTemporary_.empty()) folder_.removeUpload(incomingTemporary_, error);
  incomingTemporary_.clear();
}

void fileTransfer::deleteUpload() {
  if (fileReferenceIn_ < 0) return;
  const long reference = fileReferenceIn_;
  char text[128];
  if (::close(fileReferenceIn_) != 0) {
    std::snprintf(text, sizeof text, errorClosingUploadFormat, static_cast<long>(errno), reference);
    report_.alertMessage(text);
  }
  fileReferenceIn_ = -1;
  int error = 0;
  if (!folder_.removeUpload(incomingTemporary_, error)) {
    std::snprintf(text, sizeof text, errorDeletingUploadFormat, static_cast<long>(error), reference);
    report_.alertMessage(text);
  }
  incomingTemporary_.clear();
}

// A cancelled upload keeps what arrived, under its name: deleting it is a request of its own.
void fileTransfer::cancelUpload(fileChannelLink& link) {
  if (fileReferenceIn_ >= 0) finishUpload(link);
}

void fileTransfer::closeOutgoingFile() {
  if (fileReferenceOut_ >= 0) ::close(fileReferenceOut_);
  fileReferenceOut_ = -1;
  outgoingName_.clear();
}

void fileTransfer::closeDownload() {
  closeOutgoingFile();
  transferPaused_ = false;  // a pause belongs to the transfer it was asked for
}

void fileTransfer::checkFileName(fileChannelLink& link) {
  const uploadNameProblem problem =
      checkedName_.nameTooLong ? uploadNameProblem::tooLong : checkUploadName(checkedName_.name, folder_.nameMax());
  uint8_t message[4];
  if (problem != uploadNameProblem::none) {
    refuseName(checkedName_, uploadNameProblemText(problem), link);
    return;
  }
  const bool exists = folder_.exists(checkedName_.name);
  link.sendFileMessage(message, packFileBare(message, exists ? askNewFileNameType : fileStartSendType));
}

void fileTransfer::endSession() {
  closeDownload();
  dropUpload();
  uploadRefused_ = false;
  transferPaused_ = false;
  globalDirAction_ = 0;
  listingWaiting_ = false;
  uploadEventCount_ = 0;
  collectedCount_ = 0;
  collectingRefused_ = false;
  deleteUploadLater_ = cancelUploadLater_ = cancelDownloadLater_ = checkFilenameLater_ = false;
  acksOwed_ = 0;
}

}  // namespace pendrel
