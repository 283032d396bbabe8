#pragma once
// The reader every handler of received bytes goes through. It reads the same encodings as
// the unStuff family, but over (buffer, length): a read that would pass the end reads
// nothing, returns 0 (or an empty string) and marks the reader failed. A handler reads its
// fields and then tests ok() once; it never sees bytes beyond the message.

#include <cstddef>
#include <cstdint>

namespace pendrel {

class byteReader {
 public:
  byteReader(const void* data, int32_t length);

  int32_t readChar();
  int32_t readShort();
  int32_t readLong();
  uint64_t readHuge();
  int32_t readHugeHalf();
  // Reads a NUL-terminated string into destination (capacity bytes, NUL included). Fails
  // when no NUL lies inside the message or the string does not fit; destination is then "".
  bool readString(char* destination, size_t capacity);
  // Reads a NUL-terminated string in place: returns a pointer into the message, or "" on failure.
  const char* readStringInPlace();
  bool readMemory(void* destination, int32_t length);
  // Returns a pointer to the next `length` bytes and skips them, or null on failure.
  const uint8_t* take(int32_t length);
  bool skip(int32_t length);

  bool ok() const { return !failed_; }
  bool atEnd() const { return offset_ == length_; }
  int32_t offset() const { return offset_; }
  int32_t remaining() const { return length_ - offset_; }
  const uint8_t* current() const { return data_ + offset_; }

 private:
  bool has(int32_t bytes);
  uint64_t readBigEndian(int bytes);

  const uint8_t* data_;
  int32_t length_;
  int32_t offset_ = 0;
  bool failed_ = false;
};

}  // namespace pendrel
