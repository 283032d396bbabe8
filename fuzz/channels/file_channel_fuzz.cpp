// The channel-5 handler and the driver's file steps on a real temporary "Shared" folder: the
// input is a run of viewer messages (two length bytes, then the message), with a driver tick
// after every third. Whatever the viewer sends, nothing may appear outside the folder, and
// the viewer library's readers take every message the host could send.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "channels/file_messages.h"
#include "channels/file_transfer.h"
#include "foundation/reporting.h"

namespace {

class countingLink final : public pendrel::fileChannelLink {
 public:
  bool canSendFileMessage() override { return outstanding < 5; }
  int sendFileMessage(const uint8_t* data, int32_t length) override {
    ++outstanding;
    // What the viewer library would read of it.
    pendrel::byteReader reader(data + 1, length - 1);
    if (data[0] == pendrel::directoryListingType) pendrel::readDirectoryListing(reader, *listing);
    if (data[0] == pendrel::fileFollowsType) {
      pendrel::fileAnnouncement announcement;
      pendrel::readFileFollows(reader, announcement);
    }
    return 0;
  }
  void acknowledgeFileMessage() override {}
  void tellViewer(const std::string&) override {}
  bool handheldViewer() override { return handheld; }
  int outstanding = 0;
  bool handheld = false;
  std::unique_ptr<pendrel::directoryListing> listing = std::make_unique<pendrel::directoryListing>();
};

struct fixture {
  std::filesystem::path base;
  fixture() {
    char pattern[] = "/tmp/pendrel-file-fuzz-XXXXXX";
    base = mkdtemp(pattern);
  }
  ~fixture() {
    std::error_code ignored;
    std::filesystem::remove_all(base, ignored);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fixture state;
  if (size > 600000) return 0;
  const std::filesystem::path shared = state.base / "Shared";
  std::error_code ignored;
  std::filesystem::remove_all(shared, ignored);
  std::filesystem::create_directories(shared / "sub" / "deeper");
  {
    std::ofstream file(shared / "file.bin", std::ios::binary);
    file << std::string(200000, 'f');
  }
  pendrel::collectingReporter report;
  countingLink link;
  link.handheld = size % 2;
  {
    pendrel::fileTransfer files(report);
    if (!files.openUpLoadDirectory(shared)) return 0;
    size_t at = 0;
    int count = 0;
    while (at + 2 <= size) {
      const size_t length = (size_t(data[at]) << 8) | data[at + 1];
      at += 2;
      const size_t taken = length < size - at ? length : size - at;
      // A copy of exactly the message's bytes, so a read past its end is caught.
      std::vector<uint8_t> message(data + at, data + at + taken);
      files.fileCallBack(message.data(), static_cast<int32_t>(message.size()), link);
      at += taken;
      if (++count % 3 == 0) {
        files.fileManagerTick(link);
        link.outstanding = 0;
      }
    }
    files.fileManagerTick(link);
  }
  // Only "Shared" may hold anything.
  for (const auto& entry : std::filesystem::directory_iterator(state.base))
    if (entry.path() != shared) __builtin_trap();
  return 0;
}
