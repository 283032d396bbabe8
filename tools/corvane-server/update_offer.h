#pragma once
// The update the service offers its clients: one signed archive from a folder the operator
// names. The folder holds the archive (NAME.tar.gz or NAME.tar.xz, where NAME is the new
// program's file name) and its signature beside it (the archive's name + ".sig").

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace pendrel {

struct updateOffer {
  std::string archiveName;  // "pendrel-1.82.tar.gz"
  std::string programName;  // "pendrel-1.82"
  std::string question;
  std::vector<uint8_t> archive;
  std::vector<uint8_t> signature;
};

// Reads the folder; false with a reason when it does not hold exactly one archive with its
// 64-byte signature.
bool loadUpdateOffer(const std::filesystem::path& folder, updateOffer& offer, std::string& problem);

}  // namespace pendrel
