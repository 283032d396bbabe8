// Saving and loading a preference file of a realistic size (users and window positions).

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "foundation/preferences.h"

namespace {

namespace fs = std::filesystem;

// Both benchmarks work in a temporary folder that lives as long as one benchmark call and use the
// same mix of integer and text settings. prefsSave writes one filled object over and over, while
// prefsLoad writes the file once and reads it into a new object each time. Rates are counted in
// settings, not files.
struct benchFolder {
  benchFolder() {
    char pattern[] = "/tmp/pendrel-prefs-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    path = pattern;
  }
  ~benchFolder() { fs::remove_all(path); }
  fs::path path;
};

// Even numbers become integers and odd ones text, so 50 entries give 25 of each.
void fill(pendrel::appPreferences& prefs, int64_t entries) {
  for (int64_t i = 0; i < entries; ++i) {
    const std::string name = "setting" + std::to_string(i);
    if (i % 2 == 0) {
      prefs.setPref(name.c_str(), static_cast<int32_t>(i));
    } else {
      prefs.setPref(name.c_str(), ("text value " + std::to_string(i)).c_str());
    }
  }
}

void prefsSave(benchmark::State& state) {
  benchFolder folder;
  pendrel::collectingReporter report;
  pendrel::manualTickClock clock;
  pendrel::appPreferences prefs(report, clock);
  prefs.setFolders(folder.path, "");
  fill(prefs, state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(prefs.savePrefsToFile(pendrel::preferencesFileName));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
// Each save ends with fsync, so the figure includes the disk's flush.
BENCHMARK(prefsSave)->Arg(50)->Arg(500)->Unit(benchmark::kMicrosecond);

void prefsLoad(benchmark::State& state) {
  benchFolder folder;
  pendrel::collectingReporter report;
  pendrel::manualTickClock clock;
  {
    // The object that wrote the file is gone before timing starts, so loading can rely only on the
    // file.
    pendrel::appPreferences prefs(report, clock);
    prefs.setFolders(folder.path, "");
    fill(prefs, state.range(0));
    prefs.savePrefsToFile(pendrel::preferencesFileName);
  }
  for (auto _ : state) {
    // A new object on each pass keeps earlier loads out; its construction is part of the time.
    pendrel::appPreferences prefs(report, clock);
    prefs.setFolders(folder.path, "");
    benchmark::DoNotOptimize(prefs.loadPrefsFromFile(pendrel::preferencesFileName));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(prefsLoad)->Arg(50)->Arg(500)->Unit(benchmark::kMicrosecond);

}  // namespace
