#pragma once
// The upload folder "Shared" and the folders under it, as the file manager sees them. Every
// operation works relative to descriptors of folders this program opened itself, one name
// at a time, and never follows a symbolic link: a link inside "Shared" is not listed, and no
// name from the viewer can reach anything outside the folder.
//
// Folders are known to the viewer by identifiers handed out here when a listing shows them;
// an identifier stands for (parent identifier, name, device, inode) and is opened again from
// "Shared" downwards, so a folder moved or replaced since it was listed is not opened.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "channels/file_messages.h"

namespace pendrel {

enum : int32_t {
  uploadDirectoryID = 1,   // the identifier of "Shared" itself
  folderIdentifierLimit = 32767,  // identifiers travel as shorts
};

class sharedFolder {
 public:
  sharedFolder() = default;
  ~sharedFolder();
  sharedFolder(const sharedFolder&) = delete;
  sharedFolder& operator=(const sharedFolder&) = delete;

  // openUpLoadDirectory: finds or makes the folder (mode 0700) and opens it. False with the
  // reason in error.
  bool open(const std::filesystem::path& folder, std::string& error);
  bool isOpen() const { return rootFd_ >= 0; }
  const std::filesystem::path& path() const { return path_; }
  // The longest file name the folder's file system allows.
  size_t nameMax() const { return nameMax_; }

  // ---- listings (enumerateCatalog): false when nothing was listed (the store keeps the
  // previous listing).
  bool listFolder(int32_t folderID, directoryListing& store);
  int32_t currentDirectoryID() const { return currentID_; }
  // The parent's identifier, 0 for "Shared" itself or an unknown identifier.
  int32_t parentOf(int32_t folderID) const;

  // ---- reading a file of the current folder; a descriptor, or -1 with errno in error.
  int openForReading(const char* name, uint64_t& size, int& error);

  // ---- uploads, always into "Shared" itself
  // True when an item of that name exists (a link counts as existing; it is not followed).
  bool exists(const char* name) const;
  // Opens a hidden file for the incoming bytes; its name goes into temporaryName.
  int createUploadFile(std::string& temporaryName, int& error);
  // Puts the finished file in place under name, replacing a file of that name. False with
  // errno in error (the hidden file is then removed).
  bool placeUpload(const std::string& temporaryName, const char* name, int& error);
  // Removes the hidden file of an upload that will not be finished.
  bool removeUpload(const std::string& temporaryName, int& error);

 private:
  struct folderRecord {
    int32_t parent = 0;
    std::string name;
    dev_t device = 0;
    ino_t inode = 0;
  };
  int openFolder(int32_t folderID) const;
  int32_t identifierFor(int32_t parent, const char* name, dev_t device, ino_t inode);
  void keepOnlyChainOf(int32_t folderID);
  void close();

  std::filesystem::path path_;
  int rootFd_ = -1;
  int currentFd_ = -1;
  int32_t currentID_ = uploadDirectoryID;
  size_t nameMax_ = 255;
  std::vector<folderRecord> folders_;  // identifier - 1
  uint32_t uploadCounter_ = 0;
};

}  // namespace pendrel
