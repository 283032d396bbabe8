#pragma once
// One frame on the wire, for L data bytes on channel c (big-endian throughout):
//   length   4   bytes that follow: L - L mod 8 + 15, or + 31 with a digest
//   channel  1
//   digest   1   nonzero: the 16 digest bytes follow
//   cipher   1   nonzero: data and fill are enciphered
//   [digest 16]  MD5 of the plain data and the sender's 16-byte key
//   L        4   signed
//   data     L
//   fill     8 - L mod 8 zero bytes (1 to 8), so data plus fill is a multiple of 8
// The length prefix, channel, flags, digest and L are never enciphered.

#include <cstdint>

#include "security/md5.h"

namespace pendrel {

enum : int32_t {
  frameLengthField = 4,
  frameFixedFields = 7,   // channel, two flags, data length
  frameDigestField = 16,
  frameSmallestBody = 15,  // an empty message without digest
};

// The value of the length prefix for a message of `length` data bytes.
inline int32_t frameBodyLength(int32_t length, bool digest) {
  return length - length % 8 + (digest ? 31 : 15);
}
// The whole frame, length prefix included.
inline int32_t frameSize(int32_t length, bool digest) {
  return frameLengthField + frameBodyLength(length, digest);
}
// The send or receive limit of a stream whose messages are at most `size` bytes.
inline int32_t messageLimitFor(int32_t size) { return size - size % 8 + 25; }

// Builds the frame of one message at out, which holds at least frameSize(length, digest)
// bytes; the digest is computed in `context`. Returns the frame size, or -1 when the cipher
// refused (nothing usable is left at out).
int32_t buildFrame(uint8_t* out, int channel, const void* data, int32_t length, int32_t verify,
                   int32_t encrypt, const char* key16, MD5_CTX& context);

enum class frameCheck {
  passed,
  missingDigest,      // the receiver demands a digest and the frame has none
  missingEncryption,  // the receiver demands the cipher and the frame is plain
  decryptFailed,
  digestMismatch,
  malformed,          // the fields do not fit the body: nothing may be used
};

struct openedFrame {
  int channel = 0;
  const uint8_t* data = nullptr;  // inside the body, deciphered
  int32_t length = 0;
};

// Checks and opens a complete frame body (everything after the length prefix) in place:
// refuses a missing demanded protection, deciphers, then verifies the digest with key16.
// A flagged protection is applied even when it is not demanded.
frameCheck openFrame(uint8_t* body, int32_t bodyLength, int32_t verifyIn, int32_t encryptIn,
                     const char* key16, MD5_CTX& context, openedFrame* frame);

}  // namespace pendrel
