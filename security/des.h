#pragma once
// Single DES in ECB mode and the block handling around it: data is enciphered in place in
// 8-byte blocks, with no padding, chaining or check field added here.

#include <cstdint>

namespace pendrel {

struct des_ks_struct {
  uint32_t roundKeys[16][2];
};

enum : int { cryptMethodDES = 2 };

// Builds the key schedule from key8[0..7]; parity bits are ignored, weak keys accepted.
void des_set_key(const uint8_t* key8, des_ks_struct* schedule);
// One block; encrypt 1 enciphers, 0 deciphers. in8 and out8 may be the same block.
void des_ecb_encrypt(const uint8_t* in8, uint8_t* out8, const des_ks_struct* schedule, int encrypt);

int crypt_block_size(int method);
// Enciphers (direction 1) or deciphers (0) data in place. Fails, changing nothing, when the
// method is unknown or length is not a whole number of blocks; length 0 succeeds at once.
bool crypt_data(void* data, uint16_t length, int method, const void* key, int direction);
bool crypt_encode(void* data, uint16_t length, int method, const void* key);
bool crypt_decode(void* data, uint16_t length, int method, const void* key);

}  // namespace pendrel
