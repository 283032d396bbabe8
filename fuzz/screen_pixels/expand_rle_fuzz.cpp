// Input: two bytes of output capacity (big-endian), then an RLE stream. The output is allocated
// at exactly that capacity so any write past it is caught. The same bytes, packed and unpacked
// again, must come back unchanged.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "screen/block_codec.h"
#include "screen/rle_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size - 2 > static_cast<size_t>(pendrel::maxCodecInput)) return 0;
  const int32_t capacity = (data[0] << 8) | data[1];
  const int32_t length = static_cast<int32_t>(size - 2);

  std::vector<uint8_t> exact(data + 2, data + size);
  std::vector<uint8_t> output(static_cast<size_t>(capacity));
  const int32_t written = pendrel::expand_rle(exact.data(), length, output.data(), capacity);
  if (written < -1 || written > capacity) abort();

  std::vector<uint8_t> packed(static_cast<size_t>(pendrel::compressRleBound(length)));
  const int32_t packedLength = pendrel::compress_rle(exact.data(), packed.data(), length);
  if (packedLength < 0 || packedLength > pendrel::compressRleBound(length)) abort();
  std::vector<uint8_t> back(static_cast<size_t>(length));
  packed.resize(static_cast<size_t>(packedLength));
  if (pendrel::expand_rle(packed.data(), packedLength, back.data(), length) != length) abort();
  if (length > 0 && std::memcmp(back.data(), exact.data(), static_cast<size_t>(length)) != 0) abort();
  return 0;
}
