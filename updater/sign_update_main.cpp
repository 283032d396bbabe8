// pendrel-sign-update: the publisher's tool for update archives.
//   pendrel-sign-update keygen DIR              writes DIR/private.pem (0600) and DIR/public.pem
//   pendrel-sign-update sign PRIVATE-KEY ARCHIVE   writes ARCHIVE.sig (64 raw bytes, Ed25519)
#include <cstring>
#include <iostream>
#include <string>

#include "updater/update_signature.h"

namespace {

constexpr const char* usage =
    "Usage: pendrel-sign-update keygen DIR\n"
    "       pendrel-sign-update sign PRIVATE-KEY ARCHIVE\n"
    "\n"
    "Makes the publisher's Ed25519 key pair for Pendrel updates, and signs update archives.\n"
    "  keygen DIR   writes DIR/private.pem (mode 0600; keep it secret) and DIR/public.pem\n"
    "               (build Pendrel with -DPENDREL_UPDATE_PUBLIC_KEY=DIR/public.pem)\n"
    "  sign KEY ARCHIVE\n"
    "               writes ARCHIVE.sig, the raw 64-byte signature of the whole archive; it also\n"
    "               verifies with: openssl pkeyutl -verify -pubin -inkey public.pem -rawin\n"
    "               -in ARCHIVE -sigfile ARCHIVE.sig\n"
    "  --help       this text\n";

int report(const pendrel::signingResult& result) {
  if (result.ok) return 0;
  std::cerr << "pendrel-sign-update: " << result.error << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
    std::cout << usage;
    return 0;
  }
  if (argc == 3 && !std::strcmp(argv[1], "keygen")) return report(pendrel::makeUpdateKeyPair(argv[2]));
  if (argc == 4 && !std::strcmp(argv[1], "sign")) return report(pendrel::signUpdateArchive(argv[2], argv[3]));
  std::cerr << usage;
  return 2;
}
