#pragma once
// The publisher's signature of an update archive: Ed25519 over the whole archive, carried as
// the raw 64 bytes of the download's second part (the ".sig" file beside the archive). The
// same signature verifies with `openssl pkeyutl -verify -rawin`.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace pendrel {

inline constexpr size_t updateSignatureSize = 64;
// The largest archive read for a check: updates are small programs, and the check holds the
// whole archive in memory, as Ed25519 signs the message in one piece.
inline constexpr uintmax_t largestUpdateArchive = 256u * 1024 * 1024;

// The public key the build trusts (PEM text); empty when the build was given none, in which
// case no update is ever accepted.
const std::string& publisherPublicKey();

// True only when signature is a valid Ed25519 signature of the archive's bytes under the
// PEM public key. Any problem (no key, unreadable or oversized archive, wrong length) is false.
bool verifyUpdateSignature(const std::filesystem::path& archive, const std::vector<uint8_t>& signature,
                           const std::string& publicKeyPem);

// For the publisher's tool.
struct signingResult {
  bool ok = false;
  std::string error;
};
// Writes a new key pair: private.pem (mode 0600) and public.pem in folder.
signingResult makeUpdateKeyPair(const std::filesystem::path& folder);
// Signs archive with the PEM private key and writes archive + ".sig" (64 raw bytes).
signingResult signUpdateArchive(const std::filesystem::path& privateKey, const std::filesystem::path& archive);

// The whole content of a file, or nothing when it cannot be read or passes limit bytes.
bool readWholeFile(const std::filesystem::path& file, uintmax_t limit, std::vector<uint8_t>& content);

}  // namespace pendrel
