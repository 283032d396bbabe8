/*
 * Checks MD5 against published digests, with the input given whole, in pieces and through the
 * one-call helper. A context goes through MD5Init, any number of MD5Update calls and MD5Final,
 * after which its digest field holds 16 bytes that hex turns into text for comparison.
 */
#include "security/md5.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace pendrel {
namespace {

std::string hex(const uint8_t* bytes, size_t n) {
  std::string out;
  // Room for two digits and the terminator that snprintf writes.
  char two[3];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(two, sizeof two, "%02x", bytes[i]);
    out += two;
  }
  return out;
}

struct Vector {
  const char* input;
  const char* digest;
};

// The test suite of RFC 1321, appendix A.5.
const Vector rfc1321[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(MD5, ReproducesTheRfcSuite) {
  MD5_CTX context;
  for (const Vector& v : rfc1321) {
    // The context is shared by all inputs, so it must be started afresh or the previous message
    // would carry over.
    MD5Init(&context);
    MD5Update(&context, v.input, static_cast<uint32_t>(std::strlen(v.input)));
    MD5Final(&context);
    EXPECT_EQ(hex(context.digest, 16), v.digest) << '"' << v.input << '"';
  }
}

TEST(MD5, SameResultWhenFedInPieces) {
  MD5_CTX context;
  for (const Vector& v : rfc1321) {
    const size_t length = std::strlen(v.input);
    // MD5 works on 64-byte blocks, so these sizes leave partial blocks, fill one exactly or run
    // past it. The 80-byte input in pieces of 65 arrives as 65 and 15.
    for (size_t piece : {1, 3, 7, 63, 64, 65}) {
      MD5Init(&context);
      for (size_t at = 0; at < length; at += piece) {
        const size_t n = std::min(piece, length - at);
        MD5Update(&context, v.input + at, static_cast<uint32_t>(n));
      }
      MD5Final(&context);
      EXPECT_EQ(hex(context.digest, 16), v.digest) << '"' << v.input << "\" in pieces of " << piece;
    }
  }
}

TEST(MD5, OneShotHelperMatches) {
  uint8_t out[16];
  md5Digest("abc", 3, out);
  EXPECT_EQ(hex(out, 16), "900150983cd24fb0d6963f7d28e17f72");
}

}  // namespace
}  // namespace pendrel
