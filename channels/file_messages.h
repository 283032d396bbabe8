#pragma once
// Channel 5 of the "communication" stream: directory listings and files in both directions.
// Host and viewer build and read every file message here. Readers never pass the message.

#include <cstdint>

#include "foundation/byte_reader.h"

namespace pendrel {

enum fileMessageType : int32_t {
  directoryListingType = 1,  // H to V: short count, per entry string name, short id, huge size
  listDefaultType = 2,       // V to H: list the upload folder
  listParentType = 3,        // V to H: list the parent of the current folder
  openEntryType = 4,         // V to H: short index
  sendEntryType = 5,         // V to H: short index, the file to send to the viewer
  fileFollowsType = 6,       // both: string name, huge size, long creator, long type
  fileBytesType = 7,         // both: long count, count bytes; count 0 ends the file
  askNewFileNameType = 9,    // H to V: the name cannot be used, ask for another
  fileStartSendType = 10,    // H to V: the name is free, start sending
  deleteUploadType = 11,     // V to H
  cancelUploadType = 12,     // V to H
  pauseTransferType = 13,    // V to H: char paused
  cancelDownloadType = 14,   // V to H
  checkFileNameType = 15,    // V to H: string name
  listUpType = 16,           // V to H: short levels
};
// Types 8 and 17 (the host supports the file manager) are packed with the session start.

enum : int32_t {
  listingCapacity = 999,      // entries a listing holds; a larger folder lists its first 999
  fileNameCapacity = 256,     // a name of up to 255 bytes and its terminator
  filePieceSize = 90000,      // file bytes per message 7 to a viewer
  palmPieceSize = 5000,       // to a handheld viewer
  fileBytesHeader = 5,        // type and count before the bytes
  // A listing message stays well inside the stream's 200000-byte messages; entries that
  // would not fit are left out of it.
  listingMessageLimit = 190000,
  fileTypeText = 0x54455854,  // "TEXT": creator and type of every file sent
};

struct listingEntry {
  char name[fileNameCapacity] = {};
  int32_t relatedID = 0;  // a folder's identifier, 0 for a file
  uint64_t size = 0;      // a file's length, 0 for a folder
};

// The listing store, rebuilt by every listing.
struct directoryListing {
  int32_t totalInList = 0;
  listingEntry entries[listingCapacity];
};

// Packs as many entries as fit in capacity bytes (at least listingMessageLimit); returns the
// length.
int32_t packDirectoryListing(uint8_t* out, int32_t capacity, const directoryListing& listing);
bool readDirectoryListing(byteReader& reader, directoryListing& listing);

// Message 6. A received name longer than fileNameCapacity - 1 bytes is kept cut, with
// nameTooLong set, so the refusal can name it.
struct fileAnnouncement {
  char name[fileNameCapacity] = {};
  bool nameTooLong = false;
  uint64_t size = 0;
  int32_t creator = fileTypeText;
  int32_t type = fileTypeText;
};
int32_t packFileFollows(uint8_t* out, const char* name, uint64_t size, int32_t creator, int32_t type);
bool readFileFollows(byteReader& reader, fileAnnouncement& announcement);

// Message 7: the header goes in front of count bytes the caller places after it.
int32_t packFileBytesHeader(uint8_t* out, int32_t count);
// Points bytes into the message; fails when count is negative or longer than what follows.
bool readFileBytes(byteReader& reader, const uint8_t*& bytes, int32_t& count);

// Message 15 carries a name as 6 does.
int32_t packCheckFileName(uint8_t* out, const char* name);
bool readCheckFileName(byteReader& reader, fileAnnouncement& name);

// Messages of the type alone (2, 3, 9, 10, 11, 12, 14), of the type and a short (4, 5, 16),
// of the type and a char (13).
int32_t packFileBare(uint8_t* out, int32_t type);
int32_t packFileShort(uint8_t* out, int32_t type, int32_t value);
int32_t packFileChar(uint8_t* out, int32_t type, int32_t value);

}  // namespace pendrel
