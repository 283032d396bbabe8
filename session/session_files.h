#pragma once
// The host's end of the file manager on the desktop session: channel 5 goes to a
// fileTransfer, its messages leave on the viewer's stream, the driver runs its steps on every
// tick of a started session, and a session that ends stops both transfers.

#include <filesystem>

#include "channels/file_transfer.h"
#include "session/share_session.h"

namespace pendrel {

class sessionFiles final : private fileChannelLink {
 public:
  // Attaches itself to the session; both live until the program ends.
  sessionFiles(shareSession& session, reporter& report);
  ~sessionFiles() override;
  sessionFiles(const sessionFiles&) = delete;
  sessionFiles& operator=(const sessionFiles&) = delete;

  // Start-up: the upload folder "Shared", made when missing.
  bool openUpLoadDirectory(const std::filesystem::path& folder) { return files_.openUpLoadDirectory(folder); }
  const fileTransfer& files() const { return files_; }

 private:
  bool canSendFileMessage() override;
  int sendFileMessage(const uint8_t* data, int32_t length) override;
  void acknowledgeFileMessage() override;
  void tellViewer(const std::string& text) override;
  bool handheldViewer() override;

  shareSession& session_;
  fileTransfer files_;
};

}  // namespace pendrel
