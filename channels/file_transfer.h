#pragma once
// The host's file manager on channel 5: what the channel handler records, and the session
// driver's steps that list folders of "Shared", send a file to the viewer in pieces and
// write the files the viewer sends. The transport is reached through fileChannelLink, so the
// whole of it runs in tests without a session.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "channels/file_messages.h"
#include "channels/shared_folder.h"
#include "foundation/reporting.h"
#include "platform/zero_filled_block.h"

namespace pendrel {

// What the file manager needs of the session.
class fileChannelLink {
 public:
  virtual ~fileChannelLink() = default;
  // The session stream exists and channel 5 can take a message now.
  virtual bool canSendFileMessage() = 0;
  virtual int sendFileMessage(const uint8_t* data, int32_t length) = 0;
  // Acknowledges one viewer message on channel 5 (sendAck(5)).
  virtual void acknowledgeFileMessage() = 0;
  // A notice for the viewer's user (a channel-1 user message).
  virtual void tellViewer(const std::string& text) = 0;
  // The viewer is a handheld ("PALM"): smaller pieces.
  virtual bool handheldViewer() = 0;
};

enum : int32_t {
  uploadCollectCapacity = 500000,  // bytes the handler collects between two ticks
  uploadEventCapacity = 16,        // upload messages recorded between two ticks
  piecesPerTick = 10,
};

inline constexpr const char* errorOpeningFileText = "Error opening file.";
inline constexpr const char* errorClosingUploadFormat = "Error Closing Upload File: %ld. Ref: %ld";
inline constexpr const char* errorDeletingUploadFormat = "Error Deleting Upload File: %ld. Ref: %ld";

class fileTransfer {
 public:
  explicit fileTransfer(reporter& report);
  ~fileTransfer();
  fileTransfer(const fileTransfer&) = delete;
  fileTransfer& operator=(const fileTransfer&) = delete;

  // Start-up: initializeDownloadManager and openUpLoadDirectory.
  bool openUpLoadDirectory(const std::filesystem::path& folder);
  const sharedFolder& folder() const { return folder_; }

  // The channel-5 handler: records for the driver; a pause is taken (and acknowledged) at once.
  void fileCallBack(const uint8_t* data, int32_t length, fileChannelLink& link);
  // The driver's file steps, in order: a file to send, a listing, the next pieces, the
  // upload's messages, delete, cancels, the name check, then the acknowledgements owed.
  void fileManagerTick(fileChannelLink& link);
  // The session ended: both transfers stop; an unfinished upload is removed.
  void endSession();

  // ---- state, for tests
  const directoryListing& listing() const { return *store_; }
  bool sending() const { return fileReferenceOut_ >= 0; }
  bool receiving() const { return fileReferenceIn_ >= 0; }
  bool transferPaused() const { return transferPaused_; }
  int32_t acknowledgementsOwed() const { return acksOwed_; }

 private:
  enum class uploadEvent : uint8_t { create, bytes, end, overflow };
  struct recordedUpload {
    uploadEvent kind = uploadEvent::bytes;
    int32_t count = 0;  // bytes in the collection buffer, for bytes
    fileAnnouncement announcement;  // for create
  };

  // Handler side.
  void recordUpload(const recordedUpload& event);
  void recordFileBytes(byteReader& reader);

  // Driver steps.
  void chooseFileSendNow(int32_t index, fileChannelLink& link);
  void listRequested(fileChannelLink& link);
  bool generateListing(int32_t action);
  void sendListing(fileChannelLink& link);
  void maintainFileManager(fileChannelLink& link);
  void endDownloadAfterReadError(int error, fileChannelLink& link);
  void runUploadEvents(fileChannelLink& link);
  void createUpLoadFile(const fileAnnouncement& announcement, fileChannelLink& link);
  void addBytesToFile(const uint8_t* bytes, int32_t count, fileChannelLink& link);
  void finishUpload(fileChannelLink& link);
  void failUpload(const std::string& why, fileChannelLink& link);
  void refuseName(const fileAnnouncement& name, const char* why, fileChannelLink& link);
  void deleteUpload();
  void cancelUpload(fileChannelLink& link);
  void closeOutgoingFile();
  void closeDownload();
  void checkFileName(fileChannelLink& link);
  void dropUpload();

  reporter& report_;
  sharedFolder folder_;
  std::unique_ptr<directoryListing> store_;
  // Sized once; their pages come from the system only when a viewer uses the file channel.
  // Empty when the system refused them: the transfer that needs one then stops.
  zeroFilledBlock listingBuffer_;
  zeroFilledBlock pieceBuffer_;
  zeroFilledBlock collected_;

  // Recorded by the handler.
  int32_t globalDirAction_ = 0;
  int32_t globalDirSelected_ = 0;
  int32_t globalBackCount_ = 0;
  recordedUpload uploadEvents_[uploadEventCapacity];
  int32_t uploadEventCount_ = 0;
  int32_t collectedCount_ = 0;
  bool collectingRefused_ = false;  // the current upload overflowed: its bytes are dropped
  bool deleteUploadLater_ = false;
  bool cancelUploadLater_ = false;
  bool cancelDownloadLater_ = false;
  bool checkFilenameLater_ = false;
  fileAnnouncement checkedName_;
  int32_t acksOwed_ = 0;
  bool listingWaiting_ = false;  // the listing could not be sent yet
  bool transferPaused_ = false;

  // Outgoing file.
  int fileReferenceOut_ = -1;
  std::string outgoingName_;

  // Incoming file.
  int fileReferenceIn_ = -1;
  std::string incomingTemporary_;
  std::string incomingName_;
  bool uploadRefused_ = false;  // bytes of a refused or failed upload are dropped until the next one
};

}  // namespace pendrel
