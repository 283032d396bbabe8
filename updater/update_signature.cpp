/*
 * Makes Ed25519 key pairs as PEM files, signs archives with the private key and checks signatures
 * with the public one, through OpenSSL's EVP calls. Signing and checking both load the archive
 * through readWholeFile with the same limit, so an archive too large to be checked is refused at
 * signing too. The publisher's functions explain a failure in a signingResult, while a check
 * answers with a bare false.
 */
#include "updater/update_signature.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>

#include "updater/publisher_key.h"

namespace pendrel {

namespace {

struct keyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct contextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
struct bioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
using keyPointer = std::unique_ptr<EVP_PKEY, keyFree>;

keyPointer readPublicKey(const std::string& pem) {
  std::unique_ptr<BIO, bioFree> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) return nullptr;
  keyPointer key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
  // PEM text can hold other kinds of key, such as RSA, so the type is tested before the key is
  // used.
  if (key && EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519) return nullptr;
  return key;
}

signingResult failed(std::string why) { return {false, std::move(why)}; }

bool writePem(const std::filesystem::path& file, mode_t mode, bool privatePart, EVP_PKEY* key) {
  const int descriptor = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (descriptor < 0) return false;
  // open applies mode only to a file it creates, and less the umask. This sets it on an existing
  // file as well, before key bytes are written.
  fchmod(descriptor, mode);
  FILE* stream = fdopen(descriptor, "w");
  // After a successful fdopen the stream owns the descriptor and fclose closes it; only on failure
  // is it closed by hand.
  if (!stream) {
    ::close(descriptor);
    return false;
  }
  // The null cipher and passphrase mean the private key is written unencrypted, so the file's mode
  // is what guards it.
  const int written = privatePart ? PEM_write_PrivateKey(stream, key, nullptr, nullptr, 0, nullptr, nullptr)
                                  : PEM_write_PUBKEY(stream, key);
  // fclose stands first so that the stream is closed even when the PEM write failed. It also
  // flushes, so a full disk may show up only here.
  return std::fclose(stream) == 0 && written == 1;
}

}  // namespace

const std::string& publisherPublicKey() {
  static const std::string key = updatePublisherKeyPem;
  return key;
}

bool readWholeFile(const std::filesystem::path& file, uintmax_t limit, std::vector<uint8_t>& content) {
  std::error_code error;
  const uintmax_t size = std::filesystem::file_size(file, error);
  // The limit is tested before the buffer is allocated.
  if (error || size > limit) return false;
  std::ifstream stream(file, std::ios::binary);
  if (!stream) return false;
  content.resize(size);
  stream.read(reinterpret_cast<char*>(content.data()), static_cast<std::streamsize>(size));
  return static_cast<uintmax_t>(stream.gcount()) == size;
}

bool verifyUpdateSignature(const std::filesystem::path& archive, const std::vector<uint8_t>& signature,
                           const std::string& publicKeyPem) {
  if (signature.size() != updateSignatureSize || publicKeyPem.empty()) return false;
  keyPointer key = readPublicKey(publicKeyPem);
  if (!key) return false;
  std::vector<uint8_t> message;
  if (!readWholeFile(archive, largestUpdateArchive, message)) return false;
  std::unique_ptr<EVP_MD_CTX, contextFree> context(EVP_MD_CTX_new());
  // The digest argument stays null because Ed25519 does its own hashing and OpenSSL accepts no
  // separate digest for it.
  if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
  // Only 1 means a match; a mismatch and an error give other values, so the result can't be used
  // as a plain truth value.
  return EVP_DigestVerify(context.get(), signature.data(), signature.size(), message.data(), message.size()) == 1;
}

signingResult makeUpdateKeyPair(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return failed("cannot create " + folder.string() + ": " + error.message());
  EVP_PKEY* generated = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
  if (!generated) return failed("key generation failed");
  keyPointer key(generated);
  const auto privateFile = folder / "private.pem";
  const auto publicFile = folder / "public.pem";
  // writePem truncates, so a second run in the same folder replaces the earlier pair.
  if (!writePem(privateFile, 0600, true, key.get())) return failed("cannot write " + privateFile.string());
  if (!writePem(publicFile, 0644, false, key.get())) return failed("cannot write " + publicFile.string());
  return {true, ""};
}

signingResult signUpdateArchive(const std::filesystem::path& privateKey, const std::filesystem::path& archive) {
  FILE* stream = std::fopen(privateKey.c_str(), "r");
  if (!stream) return failed("cannot read " + privateKey.string() + ": " + std::strerror(errno));
  keyPointer key(PEM_read_PrivateKey(stream, nullptr, nullptr, nullptr));
  std::fclose(stream);
  if (!key || EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519) return failed(privateKey.string() + " is not an Ed25519 private key");
  std::vector<uint8_t> message;
  if (!readWholeFile(archive, largestUpdateArchive, message))
    return failed("cannot read " + archive.string() + " (or it is larger than 256 MiB)");
  std::unique_ptr<EVP_MD_CTX, contextFree> context(EVP_MD_CTX_new());
  uint8_t signature[updateSignatureSize];
  // Goes in as the buffer's capacity and comes back as the number of bytes written, which must be
  // 64.
  size_t length = sizeof signature;
  if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
      EVP_DigestSign(context.get(), signature, &length, message.data(), message.size()) != 1 ||
      length != updateSignatureSize)
    return failed("signing failed");
  const auto signatureFile = std::filesystem::path(archive.string() + ".sig");
  std::ofstream out(signatureFile, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(signature), sizeof signature);
  // Closing flushes the buffer, so a late write error is caught by the test below, as is a failed
  // open.
  out.close();
  if (!out) return failed("cannot write " + signatureFile.string());
  return {true, ""};
}

}  // namespace pendrel
