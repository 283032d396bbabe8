// A downloaded update archive: the signature check and the unpacking. Whatever the bytes,
// nothing may appear outside the staging folder, and a refused archive leaves no staging
// folder behind.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "updater/update_signature.h"
#include "updater/update_unpack.h"

namespace fs = std::filesystem;

namespace {

const fs::path& workFolder() {
  static const fs::path folder = [] {
    char pattern[] = "/tmp/pendrel-unpack-fuzz-XXXXXX";
    return fs::path(mkdtemp(pattern));
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path top = workFolder();
  const fs::path app = top / "app";
  fs::create_directories(app);
  const fs::path archive = top / "update.tar";
  {
    std::ofstream out(archive, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const std::vector<uint8_t> signature(pendrel::updateSignatureSize, 0);
  if (pendrel::verifyUpdateSignature(archive, signature, pendrel::publisherPublicKey())) std::abort();

  const fs::path staging = app / "staging";
  const pendrel::unpackResult result = pendrel::unpackUpdateArchive(archive, staging, {4u << 20, 200});
  if (!result.ok && fs::exists(fs::symlink_status(staging))) std::abort();
  // Only the archive, the application folder and what is inside the staging folder exist.
  for (const auto& entry : fs::directory_iterator(top)) {
    if (entry.path() != archive && entry.path() != app) std::abort();
  }
  for (const auto& entry : fs::directory_iterator(app)) {
    if (entry.path() != staging) std::abort();
  }
  std::error_code ignored;
  fs::remove_all(staging, ignored);
  return 0;
}
