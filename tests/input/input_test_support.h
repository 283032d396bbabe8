#pragma once
// Builds received messages field by field for the input tests.

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "foundation/packing.h"

namespace pendrel::inputtest {

struct field {
  int size;  // 1 char, 2 short
  int32_t value;
};
inline field C(int32_t value) { return {1, value}; }
inline field S(int32_t value) { return {2, value}; }

inline std::vector<uint8_t> pack(std::initializer_list<field> fields) {
  std::vector<uint8_t> bytes(fields.size() * 2);
  int32_t offset = 0;
  for (const field& f : fields) {
    if (f.size == 1) stuffChar(bytes.data(), &offset, f.value);
    else stuffShort(bytes.data(), &offset, f.value);
  }
  bytes.resize(static_cast<size_t>(offset));
  return bytes;
}

}  // namespace pendrel::inputtest
