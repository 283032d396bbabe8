#pragma once
// MD5 (RFC 1321) in the shape every caller of this program uses: init, update in pieces,
// final; the 16-byte result is read from `digest`. Backed by libcrypto.

#include <cstdint>
#include <memory>

namespace pendrel {

struct MD5_CTX {
  MD5_CTX();
  ~MD5_CTX();
  MD5_CTX(const MD5_CTX&) = delete;
  MD5_CTX& operator=(const MD5_CTX&) = delete;

  uint8_t digest[16] = {};

  struct engine;
  std::unique_ptr<engine> state;
};

void MD5Init(MD5_CTX* context);
void MD5Update(MD5_CTX* context, const void* bytes, uint32_t length);
void MD5Final(MD5_CTX* context);

// One-shot helper: digest of bytes[0, length) into out.
void md5Digest(const void* bytes, uint32_t length, uint8_t out[16]);

}  // namespace pendrel
