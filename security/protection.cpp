/*
 * Builds stream keys, digests and enciphers frames, and turns recorded failures into alert texts.
 * frameDigest covers the plain data, so it must run before encipherFrameData and after
 * decipherFrameData, which both overwrite the data in place. One switch maps each failure to its
 * flag, and the loops over protectionFailureOrder read through it.
 */
#include "security/protection.h"

#include <cstring>

#include "security/des.h"

#ifndef PENDREL_INITIAL_STREAM_KEY
#define PENDREL_INITIAL_STREAM_KEY "ravel"
#endif

namespace pendrel {

const char* initialStreamKey() { return PENDREL_INITIAL_STREAM_KEY; }

void fillStreamKey(char* key, const char* text) {
  // Clears the terminator byte too; strncpy writes at most the first 16 bytes, so a text of 16 or
  // more characters still ends in zero.
  std::memset(key, 0, streamKeyLength + 1);
  if (text) std::strncpy(key, text, streamKeyLength);
}

void frameDigest(MD5_CTX& context, const uint8_t* data, int32_t length, const char* key16) {
  MD5Init(&context);
  MD5Update(&context, data, static_cast<uint32_t>(length));
  MD5Update(&context, key16, streamKeyLength);
  MD5Final(&context);
}

// data needs room for the fill past length: 20 bytes of data give an area of 24, and 16 also give
// 24, because a full 8 are added even to a whole multiple.
bool encipherFrameData(uint8_t* data, int32_t length, const char* key16) {
  return crypt_encode(data, frameCipherLength(length), cryptMethodDES, key16);
}

bool decipherFrameData(uint8_t* data, int32_t length, const char* key16) {
  return crypt_decode(data, frameCipherLength(length), cryptMethodDES, key16);
}

const char* protectionFailureText(protectionFailure failure) {
  switch (failure) {
    case protectionFailure::missingDigest:
      return "An packet has arrived without verification!  This could mean a potential hacker "
             "attack.  You are being disconnected now.";
    case protectionFailure::missingEncryption:
      return "An packet has arrived without encryption!  This could mean a potential hacker "
             "attack.  You are being disconnected now.";
    case protectionFailure::digestMismatch:
      return "There has been an MD5 checksum failure!";
    case protectionFailure::frameTooLong:
      return "There has been a network message larger than requested!";
    case protectionFailure::encryptFailed:
      return "There has been a cryptographic encoding failure!";
    case protectionFailure::decryptFailed:
      return "There has been a cryptographic decoding failure!";
  }
  return "";
}

int32_t& protectionFailureFlags::flag(protectionFailure failure) {
  switch (failure) {
    case protectionFailure::missingDigest: return missingDigest;
    case protectionFailure::missingEncryption: return missingEncryption;
    case protectionFailure::digestMismatch: return digestMismatch;
    case protectionFailure::frameTooLong: return frameTooLong;
    case protectionFailure::encryptFailed: return encryptFailed;
    // Leaves the switch for the shared return, which also gives a value outside the enum a flag to
    // refer to.
    case protectionFailure::decryptFailed: break;
  }
  return decryptFailed;
}

int32_t protectionFailureFlags::flag(protectionFailure failure) const {
  // The cast only lets both overloads share one mapping; nothing is written through it.
  return const_cast<protectionFailureFlags*>(this)->flag(failure);
}

bool protectionFailureFlags::any() const {
  for (protectionFailure failure : protectionFailureOrder)
    if (flag(failure)) return true;
  return false;
}

std::vector<const char*> protectionFailureTexts(const protectionFailureFlags& flags) {
  // The pointers refer to string literals, so they stay valid after flags is gone.
  std::vector<const char*> texts;
  for (protectionFailure failure : protectionFailureOrder)
    if (flags.flag(failure)) texts.push_back(protectionFailureText(failure));
  return texts;
}

}  // namespace pendrel
