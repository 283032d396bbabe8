/*
 * Wraps a libcrypto digest context so that callers can hash in pieces or in one call. MD5Init must
 * come before the first MD5Update, and again after MD5Final before the context is reused; reuse
 * keeps the one allocation.
 */
#include "security/md5.h"

#include <openssl/evp.h>

#include <cstdlib>

namespace pendrel {

struct MD5_CTX::engine {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  ~engine() { EVP_MD_CTX_free(context); }
};

namespace {

const EVP_MD* md5Algorithm() {
  // Fetched once; the default provider always carries MD5.
  static EVP_MD* algorithm = EVP_MD_fetch(nullptr, "MD5", nullptr);
  if (!algorithm) std::abort();
  return algorithm;
}

}  // namespace

MD5_CTX::MD5_CTX() : state(std::make_unique<engine>()) {
  if (!state->context) std::abort();
}
// Defaulted here because unique_ptr can delete engine only where its definition is complete.
MD5_CTX::~MD5_CTX() = default;

void MD5Init(MD5_CTX* context) { EVP_DigestInit_ex(context->state->context, md5Algorithm(), nullptr); }

void MD5Update(MD5_CTX* context, const void* bytes, uint32_t length) {
  if (length) EVP_DigestUpdate(context->state->context, bytes, length);
}

void MD5Final(MD5_CTX* context) {
  unsigned int size = 0;
  EVP_DigestFinal_ex(context->state->context, context->digest, &size);
}

void md5Digest(const void* bytes, uint32_t length, uint8_t out[16]) {
  unsigned int size = 0;
  EVP_Digest(bytes, length, out, &size, md5Algorithm(), nullptr);
}

}  // namespace pendrel
