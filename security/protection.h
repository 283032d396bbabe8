#pragma once
// Per-frame protection: what the digest and cipher of a frame are made of, the 16-byte
// keys they use and the texts that report a protection failure. The stream transport
// frames and checks with these; the session driver reports failures with the texts.

#include <cstdint>
#include <vector>

#include "security/md5.h"

namespace pendrel {

enum : int32_t { streamKeyLength = 16 };

// The key every new stream starts with in both directions, before the session password
// replaces it. It is shared with every peer, so it is a build setting (PENDREL_INITIAL_STREAM_KEY),
// not a secret: it only keeps the opening exchange from travelling in the clear.
const char* initialStreamKey();

// Copies at most 16 characters of text into key, zero-fills the rest of the 16 bytes and
// terminates (key holds 17 bytes). A null text makes the empty key. Every one of the 16
// bytes takes part in the digest, so the zero fill is part of the key.
void fillStreamKey(char* key, const char* text);

// MD5 over the plain data followed by the 16 key bytes, computed in the caller's context;
// the result is context.digest.
void frameDigest(MD5_CTX& context, const uint8_t* data, int32_t length, const char* key16);

// Data plus fill of a frame: the data length rounded down to a multiple of 8, plus 8.
inline int32_t frameDataArea(int32_t length) { return length - length % 8 + 8; }
// The count handed to the cipher is a 16-bit quantity, so areas of 64 KB or more leave
// their tail plain; both peers do the same.
inline uint16_t frameCipherLength(int32_t length) {
  return static_cast<uint16_t>(frameDataArea(length) & 0xFFFF);
}
// Enciphers / deciphers data and fill in place with the first 8 key bytes; false when the
// cipher refuses.
bool encipherFrameData(uint8_t* data, int32_t length, const char* key16);
bool decipherFrameData(uint8_t* data, int32_t length, const char* key16);

// The six failures a stream can record, in the order the session examines and reports them.
enum class protectionFailure : int {
  missingDigest,
  missingEncryption,
  digestMismatch,
  frameTooLong,
  encryptFailed,
  decryptFailed,
};
inline constexpr protectionFailure protectionFailureOrder[] = {
    protectionFailure::missingDigest, protectionFailure::missingEncryption,
    protectionFailure::digestMismatch, protectionFailure::frameTooLong,
    protectionFailure::encryptFailed, protectionFailure::decryptFailed};

// The alert line that reports one failure.
const char* protectionFailureText(protectionFailure failure);

// The six failure flags of one stream direction pair, as the transport records them.
struct protectionFailureFlags {
  int32_t missingDigest = 0;
  int32_t missingEncryption = 0;
  int32_t digestMismatch = 0;
  int32_t frameTooLong = 0;
  int32_t encryptFailed = 0;
  int32_t decryptFailed = 0;

  int32_t& flag(protectionFailure failure);
  int32_t flag(protectionFailure failure) const;
  bool any() const;
};

// The alert texts of every set flag, in the order of examination.
std::vector<const char*> protectionFailureTexts(const protectionFailureFlags& flags);

}  // namespace pendrel
