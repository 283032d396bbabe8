#pragma once
// Byte packing of every wire field: big-endian integers, NUL-terminated strings, no
// alignment. Writers and readers work at a running offset held by the caller; a null offset
// pointer means "at offset 0, advance lost". These functions never test bounds: messages
// built here are sized by their format, and received messages are read through byteReader.

#include <cstddef>
#include <cstdint>

namespace pendrel {

void stuffChar(void* buffer, int32_t* offset, int32_t value);
void stuffShort(void* buffer, int32_t* offset, int32_t value);
void stuffLong(void* buffer, int32_t* offset, int32_t value);
void stuffHuge(void* buffer, int32_t* offset, uint64_t value);
// A 32-bit value in a 64-bit field: four zero bytes, then the value (never sign-extended).
void stuffHugeHalf(void* buffer, int32_t* offset, int32_t value);
void stuffString(void* buffer, int32_t* offset, const char* text);
void stuffMemory(void* buffer, int32_t* offset, const void* memory, int32_t length);

int32_t unStuffChar(const void* buffer, int32_t* offset);
int32_t unStuffShort(const void* buffer, int32_t* offset);
int32_t unStuffLong(const void* buffer, int32_t* offset);
uint64_t unStuffHuge(const void* buffer, int32_t* offset);
int32_t unStuffHugeHalf(const void* buffer, int32_t* offset);
// Copies the string found, NUL included; the destination must hold the longest the format allows.
void unStuffString(const void* buffer, int32_t* offset, char* destination);
void unStuffMemory(const void* buffer, int32_t* offset, void* memory, int32_t length);

void* makeMemory(size_t size);
void freeMemory(void* block);
// The interrupt-time task runs on the main thread here, so its allocator is the general heap.
void* makeMemoryInterrupt(size_t size);
void freeMemoryInterrupt(void* block);

}  // namespace pendrel
