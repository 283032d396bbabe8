// Arbitrary bytes as the preference file: the load must report and never crash, and what
// it stored must save and load back unchanged.

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "foundation/preferences.h"

namespace {

namespace fs = std::filesystem;

// Plain storage, so the exit handler can still read it after static destructors ran.
char workFolder[64];

void removeWorkFolder() {
  std::error_code ignored;
  fs::remove_all(workFolder, ignored);
}

std::map<std::string, std::string> entriesOf(const pendrel::appPreferences& prefs) {
  std::map<std::string, std::string> entries;
  prefs.forEachPref([&](const pendrel::prefEntry& entry) {
    char value[pendrel::prefTextSize];
    entries[entry.name] = prefs.getPref(entry.name, value);
  });
  return entries;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::snprintf(workFolder, sizeof workFolder, "%s/pendrel-fuzz-XXXXXX", fs::exists("/dev/shm") ? "/dev/shm" : "/tmp");
  if (mkdtemp(workFolder) == nullptr) std::abort();
  std::atexit(removeWorkFolder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path folder(workFolder);
  const fs::path file = folder / pendrel::preferencesFileName;
  FILE* out = std::fopen(file.c_str(), "wb");
  if (out == nullptr) std::abort();
  std::fwrite(data, 1, size, out);
  std::fclose(out);

  pendrel::collectingReporter report;
  pendrel::manualTickClock clock;
  pendrel::appPreferences prefs(report, clock);
  prefs.setFolders(folder, "");
  if (!prefs.loadPrefsFromFile(pendrel::preferencesFileName)) std::abort();
  const auto loaded = entriesOf(prefs);
  if (loaded.size() > size / pendrel::prefRecordBytes + 1) std::abort();
  // A damaged file is kept aside whole before anything is saved over it.
  const fs::path kept = prefs.damagedCopy();
  if (!kept.empty()) {
    if (fs::file_size(kept) != size) std::abort();
    fs::remove(kept);
  }

  if (!prefs.savePrefsToFile(pendrel::preferencesFileName)) std::abort();
  if (fs::file_size(file) != loaded.size() * pendrel::prefRecordBytes) std::abort();
  pendrel::collectingReporter againReport;
  pendrel::appPreferences again(againReport, clock);
  again.setFolders(folder, "");
  // What a save writes is never taken for a damaged file.
  if (!again.loadPrefsFromFile(pendrel::preferencesFileName) || !againReport.modals.empty() ||
      !again.damagedCopy().empty())
    std::abort();
  if (entriesOf(again) != loaded) std::abort();
  return 0;
}
