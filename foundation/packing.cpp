/*
 * Turns integers, strings and raw blocks into bytes and back, shifting integers byte by byte so
 * host byte order and alignment do not matter. Each writer has a reader that moves the offset by
 * the same amount. Neither integer widths nor block lengths are stored, so a reader must make the
 * matching calls in the writer's order.
 */
#include "foundation/packing.h"

#include <cstdlib>
#include <cstring>

namespace pendrel {
namespace {

uint8_t* at(void* buffer, int32_t* offset) {
  return static_cast<uint8_t*>(buffer) + (offset ? *offset : 0);
}
const uint8_t* at(const void* buffer, const int32_t* offset) {
  return static_cast<const uint8_t*>(buffer) + (offset ? *offset : 0);
}
void advance(int32_t* offset, int32_t by) {
  if (offset) *offset += by;
}

// Fills from the last byte backwards, taking the low 8 bits each time. Bits above the field width
// are dropped: 0x12345 in 2 bytes becomes 23 45.
void putBigEndian(uint8_t* out, uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) {
    out[i] = static_cast<uint8_t>(value);
    value >>= 8;
  }
}
uint64_t getBigEndian(const uint8_t* in, int bytes) {
  uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) value = (value << 8) | in[i];
  return value;
}

}  // namespace

void stuffChar(void* buffer, int32_t* offset, int32_t value) {
  putBigEndian(at(buffer, offset), static_cast<uint32_t>(value), 1);
  advance(offset, 1);
}
void stuffShort(void* buffer, int32_t* offset, int32_t value) {
  putBigEndian(at(buffer, offset), static_cast<uint32_t>(value), 2);
  advance(offset, 2);
}
void stuffLong(void* buffer, int32_t* offset, int32_t value) {
  putBigEndian(at(buffer, offset), static_cast<uint32_t>(value), 4);
  advance(offset, 4);
}
void stuffHuge(void* buffer, int32_t* offset, uint64_t value) {
  putBigEndian(at(buffer, offset), value, 8);
  advance(offset, 8);
}
void stuffHugeHalf(void* buffer, int32_t* offset, int32_t value) {
  // The unsigned cast must come before the widening to 64 bits: -1 is written as 00 00 00 00 FF FF
  // FF FF.
  putBigEndian(at(buffer, offset), static_cast<uint32_t>(value), 8);
  advance(offset, 8);
}
void stuffString(void* buffer, int32_t* offset, const char* text) {
  const size_t length = std::strlen(text) + 1;
  std::memcpy(at(buffer, offset), text, length);
  advance(offset, static_cast<int32_t>(length));
}
void stuffMemory(void* buffer, int32_t* offset, const void* memory, int32_t length) {
  // Leaves the offset alone too. Without this test a negative length would become a huge size_t in
  // the copy.
  if (length <= 0) return;
  std::memcpy(at(buffer, offset), memory, static_cast<size_t>(length));
  advance(offset, length);
}

int32_t unStuffChar(const void* buffer, int32_t* offset) {
  // The signed cast extends the sign, so a byte stuffed as 200 (0xC8) comes back as -56.
  // unStuffShort does the same with 16 bits.
  const auto value = static_cast<int8_t>(getBigEndian(at(buffer, offset), 1));
  advance(offset, 1);
  return value;
}
int32_t unStuffShort(const void* buffer, int32_t* offset) {
  const auto value = static_cast<int16_t>(getBigEndian(at(buffer, offset), 2));
  advance(offset, 2);
  return value;
}
int32_t unStuffLong(const void* buffer, int32_t* offset) {
  const auto value = static_cast<int32_t>(static_cast<uint32_t>(getBigEndian(at(buffer, offset), 4)));
  advance(offset, 4);
  return value;
}
uint64_t unStuffHuge(const void* buffer, int32_t* offset) {
  const uint64_t value = getBigEndian(at(buffer, offset), 8);
  advance(offset, 8);
  return value;
}
int32_t unStuffHugeHalf(const void* buffer, int32_t* offset) {
  // Only the low half is read. The upper four bytes are skipped unchecked, yet the offset still
  // moves past all 8.
  const auto value = static_cast<int32_t>(static_cast<uint32_t>(getBigEndian(at(buffer, offset) + 4, 4)));
  advance(offset, 8);
  return value;
}
void unStuffString(const void* buffer, int32_t* offset, char* destination) {
  const auto* source = reinterpret_cast<const char*>(at(buffer, offset));
  const size_t length = std::strlen(source) + 1;
  std::memcpy(destination, source, length);
  advance(offset, static_cast<int32_t>(length));
}
void unStuffMemory(const void* buffer, int32_t* offset, void* memory, int32_t length) {
  if (length <= 0) return;
  std::memcpy(memory, at(buffer, offset), static_cast<size_t>(length));
  advance(offset, length);
}

// malloc(0) may return null, so a zero size asks for one byte and null is left to mean failure.
void* makeMemory(size_t size) { return std::malloc(size ? size : 1); }
void freeMemory(void* block) { std::free(block); }
void* makeMemoryInterrupt(size_t size) { return makeMemory(size); }
void freeMemoryInterrupt(void* block) { freeMemory(block); }

}  // namespace pendrel
