// The first byte of each step picks a read; the rest of the input is the message. Every read
// must stay inside the message, and a failed reader must stay failed.

#include <cstdint>
#include <cstdlib>

#include "foundation/byte_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1 << 16) return 0;
  const size_t opCount = data[0] % 32;
  if (size < 1 + opCount) return 0;
  const uint8_t* ops = data + 1;
  const uint8_t* message = data + 1 + opCount;
  const int32_t length = static_cast<int32_t>(size - 1 - opCount);
  pendrel::byteReader reader(message, length);
  bool failed = false;
  for (size_t i = 0; i < opCount; ++i) {
    const int32_t before = reader.offset();
    char text[16];
    uint8_t memory[64];
    switch (ops[i] % 9) {
      case 0: reader.readChar(); break;
      case 1: reader.readShort(); break;
      case 2: reader.readLong(); break;
      case 3: reader.readHuge(); break;
      case 4: reader.readHugeHalf(); break;
      case 5: reader.readString(text, sizeof text); break;
      case 6: reader.readStringInPlace(); break;
      case 7: reader.readMemory(memory, ops[i] % 64); break;
      default: reader.skip(ops[i] % 128); break;
    }
    if (reader.offset() < before || reader.offset() > length || reader.remaining() < 0) std::abort();
    if (failed && reader.ok()) std::abort();
    failed = !reader.ok();
  }
  return 0;
}
