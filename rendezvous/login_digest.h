#pragma once
// The login digest of the rendezvous service, the same for the client proving itself to
// the service and the service proving itself to the client: MD5 over the challenge's
// bytes, the login name's bytes and a 16-byte password block (the first 16 bytes of the
// password, zero-filled). Longer passwords therefore log in with their first 16 bytes.
//
// The digest travels as a string field: its bytes up to the first zero byte. A checker
// that compares the received text with the text of the expected digest, as the peers do,
// accepts a short text whenever the digest holds an early zero byte; so whoever picks a
// challenge should pick one for which digestHoldsZeroByte is false when it can (the
// client can, knowing the password; the service cannot, as it learns the name only with
// the answer, and judges short answers with rendezvousShortAnswerVerdict).

#include <cstdint>

namespace pendrel {

enum : int32_t { rendezvousPasswordBlockSize = 16 };

// The first 16 bytes of password, zero-filled; block holds 17 bytes (terminated).
void rendezvousPassWordBlock(const char* password, char block[rendezvousPasswordBlockSize + 1]);

// MD5(challenge, loginName, password block).
void rendezvousDigest(const char* challenge, const char* loginName, const char* password,
                      uint8_t digest[16]);

// The string form of a digest: its bytes up to the first zero byte; text holds 17 bytes.
void rendezvousDigestText(const uint8_t digest[16], char text[17]);

// 1 when received equals the string form of the digest of (challenge, name, password).
int checkResponseMD5G(const char* name, const char* password, const char* received,
                      const char* challenge);

// True when the digest of (challenge, name, password) holds a zero byte.
bool digestHoldsZeroByte(const char* challenge, const char* loginName, const char* password);

// How a checker should treat an answer, given what the correct digest looks like:
// an answer of 16 bytes is right or wrong; a shorter one can only be right when the
// correct digest has a zero byte at that place. Answers of fewer than
// rendezvousShortestTrustedAnswer bytes are too easily guessed to be trusted either way
// (an empty answer is right for one challenge in 256), so the checker asks again with a
// fresh challenge; that decision does not depend on the password, so it tells a guesser
// nothing.
enum : int32_t { rendezvousShortestTrustedAnswer = 8 };
enum class answerVerdict { right, wrong, askAgain };
answerVerdict judgeAnswer(const char* received, const char* challenge, const char* loginName,
                          const char* password);

}  // namespace pendrel
