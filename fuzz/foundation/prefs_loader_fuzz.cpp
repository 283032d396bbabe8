// Arbitrary bytes as the preference file: the load must report and never crash, and what
// it stored must save and load back unchanged.

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "foundation/preferences.h"

namespace {

namespace fs = std::filesystem;

const fs::path& workFolder() {
  static const fs::path folder = [] {
    std::string pattern = (fs::exists("/dev/shm") ? "/dev/shm" : "/tmp") + std::string("/pendrel-fuzz-XXXXXX");
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    return fs::path(pattern);
  }();
  return folder;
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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path file = workFolder() / pendrel::preferencesFileName;
  FILE* out = std::fopen(file.c_str(), "wb");
  if (out == nullptr) std::abort();
  std::fwrite(data, 1, size, out);
  std::fclose(out);

  pendrel::collectingReporter report;
  pendrel::manualTickClock clock;
  pendrel::appPreferences prefs(report, clock);
  prefs.setFolders(workFolder(), "");
  if (!prefs.loadPrefsFromFile(pendrel::preferencesFileName)) std::abort();
  const auto loaded = entriesOf(prefs);
  if (loaded.size() > size / pendrel::prefRecordBytes + 1) std::abort();

  if (!prefs.savePrefsToFile(pendrel::preferencesFileName)) std::abort();
  if (fs::file_size(file) != loaded.size() * pendrel::prefRecordBytes) std::abort();
  pendrel::collectingReporter againReport;
  pendrel::appPreferences again(againReport, clock);
  again.setFolders(workFolder(), "");
  if (!again.loadPrefsFromFile(pendrel::preferencesFileName) || !againReport.modals.empty()) std::abort();
  if (entriesOf(again) != loaded) std::abort();
  return 0;
}
