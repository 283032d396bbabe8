/*
 * Finds the one update archive in a folder, reads it and its signature into memory and words the
 * question for the user. The steps stop at the first failure with a reason in problem; offer may
 * then be partly filled, so it counts only after a true result.
 */
#include "tools/corvane-server/update_offer.h"

#include <fstream>
#include <iterator>

namespace pendrel {

namespace fs = std::filesystem;

namespace {

constexpr uintmax_t largestArchive = 256u * 1024 * 1024;
constexpr size_t signatureSize = 64;

bool endsWith(const std::string& text, const std::string& end) {
  // The strict comparison turns away a file named just ".tar.gz", which would leave an empty
  // program name.
  return text.size() > end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool readFile(const fs::path& file, uintmax_t limit, std::vector<uint8_t>& bytes) {
  std::error_code error;
  if (fs::file_size(file, error) > limit || error) return false;
  std::ifstream in(file, std::ios::binary);
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // A file that could not be opened sets failbit without eofbit and so gives false.
  return static_cast<bool>(in) || in.eof();
}

}  // namespace

bool loadUpdateOffer(const fs::path& folder, updateOffer& offer, std::string& problem) {
  std::error_code error;
  int archives = 0;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    for (const char* suffix : {".tar.gz", ".tar.xz"}) {
      if (!endsWith(name, suffix) || !entry.is_regular_file()) continue;
      ++archives;
      offer.archiveName = name;
      // "pendrel-1.82.tar.gz" loses its last 7 characters and gives "pendrel-1.82".
      offer.programName = name.substr(0, name.size() - std::string(suffix).size());
    }
  }
  // Tested before the count, or an unreadable folder would be reported as one without an archive.
  if (error) {
    problem = "cannot read the update folder " + folder.string() + ": " + error.message();
    return false;
  }
  if (archives != 1) {
    problem = "the update folder must hold exactly one .tar.gz or .tar.xz archive";
    return false;
  }
  if (!readFile(folder / offer.archiveName, largestArchive, offer.archive)) {
    problem = "cannot read " + offer.archiveName + " (or it is larger than 256 MiB)";
    return false;
  }
  if (!readFile(folder / (offer.archiveName + ".sig"), signatureSize, offer.signature) ||
      offer.signature.size() != signatureSize) {
    problem = "no 64-byte signature " + offer.archiveName + ".sig beside the archive";
    return false;
  }
  offer.question = "A new version of Pendrel (" + offer.programName +
                   ") is available.  Would you like to download and install it now?";
  return true;
}

}  // namespace pendrel
