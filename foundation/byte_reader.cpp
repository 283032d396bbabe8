/*
 * Reads big-endian numbers, strings and raw bytes from a message it neither owns nor copies,
 * advancing one offset. Numbers and raw bytes pass through one bounds check, strings through a
 * search for their terminator, and a failure in either sets a mark that nothing here clears. From
 * then on every read fails, so a caller may run through all its fields and test once. Pointers
 * returned in place are valid only as long as the message is.
 */
#include "foundation/byte_reader.h"

#include <cstring>

namespace pendrel {

byteReader::byteReader(const void* data, int32_t length)
    : data_(static_cast<const uint8_t*>(data)), length_(data && length > 0 ? length : 0) {}

bool byteReader::has(int32_t bytes) {
  // Comparing with the bytes left avoids the overflow that offset_ + bytes could give for a huge
  // length.
  if (failed_ || bytes < 0 || bytes > length_ - offset_) {
    failed_ = true;
    return false;
  }
  return true;
}

uint64_t byteReader::readBigEndian(int bytes) {
  if (!has(bytes)) return 0;
  uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) value = (value << 8) | data_[offset_ + i];
  offset_ += bytes;
  return value;
}

// The narrow casts extend the sign: the byte 0xFF reads as -1.
int32_t byteReader::readChar() { return static_cast<int8_t>(readBigEndian(1)); }
int32_t byteReader::readShort() { return static_cast<int16_t>(readBigEndian(2)); }
int32_t byteReader::readLong() { return static_cast<int32_t>(static_cast<uint32_t>(readBigEndian(4))); }
uint64_t byteReader::readHuge() { return readBigEndian(8); }
int32_t byteReader::readHugeHalf() {
  // Consumes all eight bytes but keeps the low four.
  return static_cast<int32_t>(static_cast<uint32_t>(readBigEndian(8)));
}

const char* byteReader::readStringInPlace() {
  // memchr may not be handed a null message, even for no bytes.
  if (failed_ || remaining() == 0) {
    failed_ = true;
    return "";
  }
  const void* end = std::memchr(data_ + offset_, 0, static_cast<size_t>(length_ - offset_));
  if (!end) {
    failed_ = true;
    return "";
  }
  const char* text = reinterpret_cast<const char*>(data_ + offset_);
  offset_ = static_cast<int32_t>(static_cast<const uint8_t*>(end) - data_) + 1;
  return text;
}

bool byteReader::readString(char* destination, size_t capacity) {
  if (capacity == 0) {
    failed_ = true;
    return false;
  }
  destination[0] = 0;
  const int32_t start = offset_;
  const char* text = readStringInPlace();
  if (failed_) return false;
  const size_t size = static_cast<size_t>(offset_ - start);  // NUL included
  if (size > capacity) {
    failed_ = true;
    return false;
  }
  std::memcpy(destination, text, size);
  return true;
}

bool byteReader::readMemory(void* destination, int32_t length) {
  const uint8_t* bytes = take(length);
  if (!bytes) return false;
  if (length > 0) std::memcpy(destination, bytes, static_cast<size_t>(length));
  return true;
}

const uint8_t* byteReader::take(int32_t length) {
  if (!has(length)) return nullptr;
  static const uint8_t nothing = 0;
  // A null message still allows take(0), which must return a non-null pointer because null means
  // failure.
  const uint8_t* bytes = data_ ? data_ + offset_ : &nothing;
  offset_ += length;
  return bytes;
}

bool byteReader::skip(int32_t length) { return take(length) != nullptr; }

}  // namespace pendrel
