/*
 * Turns channel-5 file messages into bytes and back. The packers write the type first, then the
 * fields, through a running offset that becomes the returned length. The readers expect the type
 * byte to be consumed already and take the fields in the same order, returning false once the
 * message runs short. Nothing is kept between calls.
 */
#include "channels/file_messages.h"

#include <cstring>

#include "foundation/packing.h"

namespace pendrel {

namespace {

// Reads a name in place and keeps what fits, noting a cut.
bool readName(byteReader& reader, char* name, bool& tooLong) {
  const char* text = reader.readStringInPlace();
  if (!reader.ok()) return false;
  const size_t length = std::strlen(text);
  tooLong = length > fileNameCapacity - 1;
  // A 255-byte name is kept whole; one of 256 bytes loses its last byte and is marked, not failed.
  const size_t kept = tooLong ? fileNameCapacity - 1 : length;
  std::memcpy(name, text, kept);
  name[kept] = 0;
  return true;
}

constexpr int32_t entryOverhead = 1 + 2 + 8;  // terminator, id, size

}  // namespace

int32_t packDirectoryListing(uint8_t* out, int32_t capacity, const directoryListing& listing) {
  int32_t offset = 0;
  stuffChar(out, &offset, directoryListingType);
  const int32_t countAt = offset;
  stuffShort(out, &offset, 0);
  int32_t packed = 0;
  for (int32_t index = 0; index < listing.totalInList; ++index) {
    const listingEntry& entry = listing.entries[index];
    const int32_t needed = static_cast<int32_t>(std::strlen(entry.name)) + entryOverhead;
    // Stopping at the first entry that does not fit, not skipping it, keeps sent positions equal
    // to store indexes, which later requests use. A 5-byte name needs 5 + 11 = 16 bytes.
    if (offset + needed > capacity) break;
    stuffString(out, &offset, entry.name);
    stuffShort(out, &offset, entry.relatedID);
    stuffHuge(out, &offset, entry.size);
    ++packed;
  }
  // The count is known only now; a second cursor fills its place and leaves offset at the
  // message's end.
  int32_t at = countAt;
  stuffShort(out, &at, packed);
  return offset;
}

bool readDirectoryListing(byteReader& reader, directoryListing& listing) {
  listing.totalInList = 0;
  const int32_t count = reader.readShort() & 0xFFFF;
  if (!reader.ok()) return false;
  // A count of 1200 stores 999 entries and still succeeds; the rest stay unread.
  for (int32_t index = 0; index < count && index < listingCapacity; ++index) {
    listingEntry& entry = listing.entries[index];
    bool tooLong = false;
    if (!readName(reader, entry.name, tooLong)) return false;
    entry.relatedID = reader.readShort() & 0xFFFF;
    entry.size = reader.readHuge();
    if (!reader.ok()) return false;
    // Counted only once complete, so a failure leaves just whole entries listed.
    listing.totalInList = index + 1;
  }
  return true;
}

// Needs the name's length plus 18 bytes in out: 273 for a 255-byte name.
int32_t packFileFollows(uint8_t* out, const char* name, uint64_t size, int32_t creator, int32_t type) {
  int32_t offset = 0;
  stuffChar(out, &offset, fileFollowsType);
  stuffString(out, &offset, name);
  stuffHuge(out, &offset, size);
  stuffLong(out, &offset, creator);
  stuffLong(out, &offset, type);
  return offset;
}

bool readFileFollows(byteReader& reader, fileAnnouncement& announcement) {
  if (!readName(reader, announcement.name, announcement.nameTooLong)) return false;
  announcement.size = reader.readHuge();
  announcement.creator = reader.readLong();
  announcement.type = reader.readLong();
  return reader.ok();
}

int32_t packFileBytesHeader(uint8_t* out, int32_t count) {
  int32_t offset = 0;
  stuffChar(out, &offset, fileBytesType);
  stuffLong(out, &offset, count);
  return offset;
}

bool readFileBytes(byteReader& reader, const uint8_t*& bytes, int32_t& count) {
  count = reader.readLong();
  // A count of 0 passes, since it marks the file's end.
  if (!reader.ok() || count < 0 || count > reader.remaining()) return false;
  bytes = reader.take(count);
  return reader.ok();
}

int32_t packCheckFileName(uint8_t* out, const char* name) {
  int32_t offset = 0;
  stuffChar(out, &offset, checkFileNameType);
  stuffString(out, &offset, name);
  return offset;
}

// Leaves the size, creator and type fields untouched.
bool readCheckFileName(byteReader& reader, fileAnnouncement& name) {
  return readName(reader, name.name, name.nameTooLong);
}

int32_t packFileBare(uint8_t* out, int32_t type) {
  int32_t offset = 0;
  stuffChar(out, &offset, type);
  return offset;
}

int32_t packFileShort(uint8_t* out, int32_t type, int32_t value) {
  int32_t offset = 0;
  stuffChar(out, &offset, type);
  stuffShort(out, &offset, value);
  return offset;
}

int32_t packFileChar(uint8_t* out, int32_t type, int32_t value) {
  int32_t offset = 0;
  stuffChar(out, &offset, type);
  stuffChar(out, &offset, value);
  return offset;
}

}  // namespace pendrel
