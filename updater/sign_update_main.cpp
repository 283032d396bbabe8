// pendrel-sign-update: the publisher's tool for update archives.
//   pendrel-sign-update keygen DIR              writes DIR/private.pem (0600) and DIR/public.pem
//   pendrel-sign-update sign PRIVATE-KEY ARCHIVE   writes ARCHIVE.sig (64 raw bytes, Ed25519)
#include <iostream>
#include <string>
#include <vector>

#include "foundation/program_arguments.h"
#include "updater/update_signature.h"

namespace {

constexpr pendrel::programDescription signProgram{
    "pendrel-sign-update", "pendrel-sign-update keygen DIR | sign PRIVATE-KEY ARCHIVE",
    "Makes the publisher's Ed25519 key pair for Pendrel updates, and signs update archives.\n"
    "  keygen DIR   writes DIR/private.pem (mode 0600; keep it secret) and DIR/public.pem\n"
    "               (build Pendrel with -DPENDREL_UPDATE_PUBLIC_KEY=DIR/public.pem)\n"
    "  sign KEY ARCHIVE\n"
    "               writes ARCHIVE.sig, the raw 64-byte signature of the whole archive; it also\n"
    "               verifies with: openssl pkeyutl -verify -pubin -inkey public.pem -rawin\n"
    "               -in ARCHIVE -sigfile ARCHIVE.sig\n"
    "  --help       this text\n"
    "  --version    the version\n"};

// Turns a signingResult into the exit status: 0 on success, otherwise 1 with the reason on
// standard error.
int report(const pendrel::signingResult& result) {
  if (result.ok) return 0;
  std::cerr << "pendrel-sign-update: " << result.error << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Leaves out the program name, so args[0] is the command: "keygen DIR" gives two elements and
  // "sign KEY ARCHIVE" three.
  const std::vector<std::string> args(argv + 1, argv + argc);
  // Help and version are tried before the commands; a returned status ends the run, and without
  // one the matching goes on.
  if (const auto status = pendrel::answerHelpOrVersion(args, signProgram, std::cout)) return *status;
  if (args.size() == 2 && args[0] == "keygen") return report(pendrel::makeUpdateKeyPair(args[1].c_str()));
  if (args.size() == 3 && args[0] == "sign") return report(pendrel::signUpdateArchive(args[1].c_str(), args[2].c_str()));
  // Reached by an unknown command and by a known one with the wrong count: "sign KEY" has two
  // elements, matches neither test and is reported as 'sign'. The empty() test comes first because
  // args[0] exists only when something was given.
  return pendrel::usageFailure(signProgram, args.empty() ? "no command given" : "bad arguments: '" + args[0] + "'",
                               std::cerr);
}
