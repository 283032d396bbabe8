#include "rendezvous/share_offer.h"

#include <openssl/rand.h>

namespace pendrel {

std::string oneTimeLetters() {
  std::string letters;
  while (letters.size() < size_t(oneTimeLetterCount)) {
    unsigned char bytes[32];
    if (RAND_bytes(bytes, sizeof bytes) != 1) return "";
    for (unsigned char byte : bytes) {
      // 250 = 10 * 25: the bytes above it would make the first letters likelier.
      if (byte >= 250) continue;
      letters += char('A' + byte % 25);
      if (letters.size() == size_t(oneTimeLetterCount)) break;
    }
  }
  return letters;
}

}  // namespace pendrel
