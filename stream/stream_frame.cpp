/*
 * Turns one message into a wire frame and opens a received frame body in place. The digest covers
 * the plain data, so buildFrame digests before it enciphers and openFrame deciphers before it
 * digests. Both walk the same field order, so a change to one needs the matching change in the
 * other.
 */
#include "stream/stream_frame.h"

#include <cstring>

#include "foundation/byte_reader.h"
#include "foundation/packing.h"
#include "security/protection.h"

namespace pendrel {

int32_t buildFrame(uint8_t* out, int channel, const void* data, int32_t length, int32_t verify,
                   int32_t encrypt, const char* key16, MD5_CTX& context) {
  // Only the low byte counts, the same byte that goes out as the flag: a verify of 256 is off here
  // and in the frame.
  const bool digest = (verify & 0xFF) != 0;
  const bool cipher = (encrypt & 0xFF) != 0;
  int32_t offset = 0;
  stuffLong(out, &offset, frameBodyLength(length, digest));
  stuffChar(out, &offset, channel);
  stuffChar(out, &offset, verify & 0xFF);
  stuffChar(out, &offset, encrypt & 0xFF);
  if (digest) {
    frameDigest(context, static_cast<const uint8_t*>(data), length, key16);
    stuffMemory(out, &offset, context.digest, frameDigestField);
  }
  stuffLong(out, &offset, length);
  uint8_t* area = out + offset;
  if (length > 0) std::memcpy(area, data, static_cast<size_t>(length));
  // Without a digest, 5 data bytes get 3 of fill and the result is 11 + 5 + 3 = 19.
  const int32_t fill = frameDataArea(length) - length;
  std::memset(area + length, 0, static_cast<size_t>(fill));
  if (cipher && !encipherFrameData(area, length, key16)) return -1;
  return offset + length + fill;
}

frameCheck openFrame(uint8_t* body, int32_t bodyLength, int32_t verifyIn, int32_t encryptIn,
                     const char* key16, MD5_CTX& context, openedFrame* frame) {
  byteReader reader(body, bodyLength);
  const int channel = reader.readChar() & 0xFF;
  const int digestFlag = reader.readChar();
  const int cipherFlag = reader.readChar();
  if (!reader.ok()) return frameCheck::malformed;
  if (verifyIn && digestFlag == 0) return frameCheck::missingDigest;
  if (encryptIn && cipherFlag == 0) return frameCheck::missingEncryption;

  // Points into the body ahead of the data, so deciphering in place leaves it intact for the
  // comparison.
  const uint8_t* digest = digestFlag ? reader.take(frameDigestField) : nullptr;
  const int32_t length = reader.readLong();
  // Data and fill must lie inside the body before anything is digested or deciphered.
  if (!reader.ok() || length < 0 || length > reader.remaining() ||
      frameDataArea(length) > reader.remaining())
    return frameCheck::malformed;
  uint8_t* data = body + reader.offset();

  if (cipherFlag && !decipherFrameData(data, length, key16)) return frameCheck::decryptFailed;
  if (digest) {
    frameDigest(context, data, length, key16);
    if (std::memcmp(context.digest, digest, frameDigestField) != 0)
      return frameCheck::digestMismatch;
  }
  // Filled in only after all checks, so a refused frame leaves the caller's record untouched.
  frame->channel = channel;
  frame->data = data;
  frame->length = length;
  return frameCheck::passed;
}

}  // namespace pendrel
