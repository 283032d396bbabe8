/*
 * Drives a file manager without a session: the receive functions pack a viewer's message and hand
 * it to the handler, tick runs its periodic work, and both pass the same link, which stores
 * whatever is sent in reply. Tests then read the stored messages, or the newest listing decoded
 * from them, and compare the folders on disk. The constructor makes the temporary base and the
 * outside folder but not Shared, which open passes to the file manager. Sent messages count
 * against an allowance until the test acknowledges them, so a long exchange needs
 * viewerAcknowledges between ticks.
 */
#pragma once
// A file manager on a temporary "Shared" folder with a sibling folder outside it, and a link
// that records what the file manager sends instead of a session.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "channels/file_messages.h"
#include "channels/file_transfer.h"
#include "foundation/reporting.h"

namespace pendrel::testing {

class recordingFileLink final : public fileChannelLink {
 public:
  // With the allowance of 5 a sender may go on while 0 to 4 messages are open; the fifth closes
  // the channel until viewerAcknowledges.
  bool canSendFileMessage() override { return connected && outstanding < allowance; }
  // Records even past the allowance, since pacing is left to the caller's canSendFileMessage; only
  // a lost connection refuses, and then nothing is stored or counted.
  int sendFileMessage(const uint8_t* data, int32_t length) override {
    if (!connected) return -1;
    sent.emplace_back(data, data + length);
    ++outstanding;
    return 0;
  }
  void acknowledgeFileMessage() override { ++acknowledgements; }
  void tellViewer(const std::string& text) override { told.push_back(text); }
  bool handheldViewer() override { return handheld; }

  // The viewer acknowledges everything sent so far.
  void viewerAcknowledges() { outstanding = 0; }
  std::vector<int32_t> sentTypes() const {
    std::vector<int32_t> types;
    for (const auto& message : sent) types.push_back(message.empty() ? -1 : message[0]);
    return types;
  }

  std::vector<std::vector<uint8_t>> sent;
  std::vector<std::string> told;
  int acknowledgements = 0;
  int outstanding = 0;
  int allowance = 5;
  bool handheld = false;
  bool connected = true;
};

// What a folder tree holds: kind and contents of every item, links by their target.
inline std::map<std::string, std::string> snapshot(const std::filesystem::path& root) {
  std::map<std::string, std::string> items;
  std::error_code error;
  // The error code forms end the walk instead of throwing, so a missing root gives an empty map.
  for (auto it = std::filesystem::recursive_directory_iterator(root, error);
       it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    const auto relative = std::filesystem::relative(it->path(), root).string();
    // Links are tested first because is_directory follows them and would record a link to a folder
    // as a folder.
    if (it->is_symlink()) {
      items[relative] = "link:" + std::filesystem::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      items[relative] = "folder";
    } else {
      std::ifstream file(it->path(), std::ios::binary);
      items[relative] = "file:" + std::string(std::istreambuf_iterator<char>(file), {});
    }
  }
  return items;
}

// Replaces an existing file; the parent folder must already exist, as a failed open goes
// unreported.
inline void writeFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary);
  file << bytes;
}

// A missing file reads as an empty string, just like an empty one.
inline std::string readFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

class fileFixture {
 public:
  fileFixture() {
    // mkdtemp writes the final name over the X's, so the pattern must be a writable array.
    char pattern[] = "/tmp/pendrel-files-XXXXXX";
    base = mkdtemp(pattern);
    shared = base / "Shared";
    outside = base / "outside";
    std::filesystem::create_directories(outside);
    writeFile(outside / "secret.txt", "outside the shared folder");
  }
  ~fileFixture() {
    std::error_code ignored;
    // Gives the owner back full rights on the base, without which its contents could not be
    // removed; the error code keeps the destructor from throwing.
    std::filesystem::permissions(base, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(base, ignored);
  }

  bool open() { return files.openUpLoadDirectory(shared); }

  // Hands a viewer message to the handler.
  void receive(const std::vector<uint8_t>& message) {
    files.fileCallBack(message.data(), static_cast<int32_t>(message.size()), link);
  }
  void receiveBare(int32_t type) {
    uint8_t message[4];
    // The pack function returns the length, which bounds the bytes copied into the vector.
    receive({message, message + packFileBare(message, type)});
  }
  void receiveShort(int32_t type, int32_t value) {
    uint8_t message[4];
    receive({message, message + packFileShort(message, type, value)});
  }
  // Only announces the size; the contents come separately through receiveBytes, so the two may be
  // made to disagree.
  void receiveFileFollows(const std::string& name, uint64_t size) {
    std::vector<uint8_t> message(name.size() + 32);
    message.resize(static_cast<size_t>(packFileFollows(message.data(), name.c_str(), size, fileTypeText, fileTypeText)));
    receive(message);
  }
  void receiveCheckName(const std::string& name) {
    std::vector<uint8_t> message(name.size() + 8);
    message.resize(static_cast<size_t>(packCheckFileName(message.data(), name.c_str())));
    receive(message);
  }
  void receiveBytes(const std::string& bytes) {
    std::vector<uint8_t> message(bytes.size() + fileBytesHeader);
    packFileBytesHeader(message.data(), static_cast<int32_t>(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), message.begin() + fileBytesHeader);
    receive(message);
  }
  void tick() { files.fileManagerTick(link); }

  // The listing of the last type-1 message sent.
  directoryListing& lastListing() {
    for (auto it = link.sent.rbegin(); it != link.sent.rend(); ++it) {
      if (it->empty() || (*it)[0] != directoryListingType) continue;
      byteReader reader(it->data() + 1, static_cast<int32_t>(it->size() - 1));
      readDirectoryListing(reader, *listing);
      return *listing;
    }
    listing->totalInList = -1;
    return *listing;
  }
  std::vector<std::string> lastListingNames() {
    std::vector<std::string> names;
    const directoryListing& found = lastListing();
    for (int32_t index = 0; index < found.totalInList; ++index) names.push_back(found.entries[index].name);
    return names;
  }
  // Position in the newest listing, or -1 when the name is absent or no listing was sent.
  int32_t indexOf(const std::string& name) {
    const directoryListing& found = lastListing();
    for (int32_t index = 0; index < found.totalInList; ++index)
      if (name == found.entries[index].name) return index;
    return -1;
  }

  std::filesystem::path base, shared, outside;
  // Declared before files, which is constructed from it and must be destroyed first.
  collectingReporter report;
  fileTransfer files{report};
  recordingFileLink link;
  std::unique_ptr<directoryListing> listing = std::make_unique<directoryListing>();
};

}  // namespace pendrel::testing
