#pragma once
// Unpacking an update archive: a tar file (gzip or xz) opened by the program itself into a
// staging folder, with everything that could write outside that folder or plant something
// dangerous refused, and a bound on what a small archive may expand to.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>

namespace pendrel {

struct unpackLimits {
  uintmax_t totalBytes = 512u * 1024 * 1024;
  uint32_t entries = 10000;
};

struct unpackResult {
  bool ok = false;
  std::string error;  // why the archive was refused
};

// Unpacks archive into staging, which must not exist yet and is created mode 0700. Refused:
// formats other than tar, absolute paths, ".." anywhere in a path or hard-link target,
// symbolic links whose target is absolute or climbs out, hard links, devices, FIFOs and
// sockets, set-user-id and set-group-id bits, more entries or bytes than the limits. On a
// refusal the staging folder and all it held are removed.
// cancel, when given, stops the unpacking between blocks (also a refusal).
unpackResult unpackUpdateArchive(const std::filesystem::path& archive, const std::filesystem::path& staging,
                                 const unpackLimits& limits = {}, const std::atomic<bool>* cancel = nullptr);

}  // namespace pendrel
