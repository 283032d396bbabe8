// Single DES: one block at a time from libcrypto's classic DES interface, which the sliced form
// (des_sliced.h) must agree with; messages of many blocks go through the sliced form. libcrypto 3 keeps single DES only
// in its "legacy" code: through EVP it needs the legacy provider module (ossl-modules/legacy.so)
// loaded at run time, which a fresh machine may lack or not load by default. The classic
// DES_* functions are compiled into libcrypto itself and need no provider, so they work on every
// machine with libcrypto 3; they are marked deprecated, hence the suppression here and only here.
#define OPENSSL_SUPPRESS_DEPRECATED 1
#include "security/des.h"

#include "security/des_sliced.h"

#include <openssl/des.h>

#include <cstring>

namespace pendrel {

static_assert(sizeof(des_ks_struct) == sizeof(DES_key_schedule));

void des_set_key(const uint8_t* key8, des_ks_struct* schedule) {
  DES_cblock key;
  std::memcpy(key, key8, sizeof key);
  DES_key_schedule native;
  DES_set_key_unchecked(&key, &native);
  std::memcpy(schedule, &native, sizeof native);
}

void des_ecb_encrypt(const uint8_t* in8, uint8_t* out8, const des_ks_struct* schedule, int encrypt) {
  DES_cblock in;
  DES_cblock out;
  std::memcpy(in, in8, sizeof in);
  DES_key_schedule native;
  std::memcpy(&native, schedule, sizeof native);
  DES_ecb_encrypt(&in, &out, &native, encrypt ? DES_ENCRYPT : DES_DECRYPT);
  std::memcpy(out8, out, sizeof out);
}

int crypt_block_size(int method) { return method == cryptMethodDES ? 8 : 0; }

namespace {

// Below this many blocks a sliced batch, which costs as much as 256 blocks, is slower than
// taking the blocks one at a time (measured: bench/security).
constexpr size_t slicedWorthwhileBlocks = 40;

void cryptBlocksOneByOne(uint8_t* bytes, size_t blocks, const void* key, int direction) {
  DES_cblock keyBlock;
  std::memcpy(keyBlock, key, sizeof keyBlock);
  DES_key_schedule schedule;
  DES_set_key_unchecked(&keyBlock, &schedule);
  for (size_t at = 0; at < blocks * 8; at += 8) {
    DES_cblock in;
    DES_cblock out;
    std::memcpy(in, bytes + at, 8);
    DES_ecb_encrypt(&in, &out, &schedule, direction ? DES_ENCRYPT : DES_DECRYPT);
    std::memcpy(bytes + at, out, 8);
  }
}

}  // namespace

bool crypt_data(void* data, uint16_t length, int method, const void* key, int direction) {
  if (length == 0) return true;
  const int block = crypt_block_size(method);
  if (block == 0 || length % block != 0) return false;
  auto* bytes = static_cast<uint8_t*>(data);
  const size_t blocks = length / 8;
  // Whole batches go through the sliced form; so does a last part big enough to be worth it.
  size_t sliced = blocks - blocks % desSlicedBatchBlocks;
  if (blocks - sliced >= slicedWorthwhileBlocks) sliced = blocks;
  if (sliced > 0) {
    desRoundKeys keys;
    desRoundKeysFor(static_cast<const uint8_t*>(key), keys);
    desSlicedECB(bytes, sliced, keys, direction != 0);
  }
  if (sliced < blocks) cryptBlocksOneByOne(bytes + sliced * 8, blocks - sliced, key, direction);
  return true;
}

bool crypt_encode(void* data, uint16_t length, int method, const void* key) {
  return crypt_data(data, length, method, key, 1);
}
bool crypt_decode(void* data, uint16_t length, int method, const void* key) {
  return crypt_data(data, length, method, key, 0);
}

}  // namespace pendrel
