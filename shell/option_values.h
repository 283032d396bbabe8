#pragma once
// The settings of the two option windows, their preference keys and their defaults, without
// the windows.

#include <array>
#include <string>

#include "foundation/preferences.h"

namespace pendrel {

struct optionKey {
  const char* key;
  bool defaultValue;
};

// "Connection Options": the four protection boxes, then pause.
inline constexpr std::array<optionKey, 5> connectionOptionKeys{{{"verifypacketsout", true},
                                                                {"verifypacketsin", true},
                                                                {"useencryptionout", true},
                                                                {"useencryptionin", true},
                                                                {"pausedisplay", false}}};
// "Share Options", in the order they are stored.
inline constexpr std::array<optionKey, 5> shareOptionKeys{{{"autoshare", false},
                                                           {"autodetectwan", false},
                                                           {"autodetectlan", true},
                                                           {"showfirstuser", true},
                                                           {"localhasmousepriority", true}}};
enum connectionOption : size_t { verifyOut = 0, verifyIn, encryptOut, encryptIn, pauseDisplay };
enum shareOption : size_t { autoShareOption = 0, autoDetectWanOption, autoDetectLanOption, showFirstUserOption,
                            mouseSharePriorityOption };

template <size_t count>
using optionValues = std::array<bool, count>;

// Each value from the store, or its default when absent.
template <size_t count>
optionValues<count> readOptions(const appPreferences& prefs, const std::array<optionKey, count>& keys) {
  optionValues<count> values{};
  for (size_t i = 0; i < count; ++i) {
    values[i] = prefs.prefExists(keys[i].key) ? prefs.getPref(keys[i].key, static_cast<int32_t*>(nullptr)) != 0
                                              : keys[i].defaultValue;
  }
  return values;
}

template <size_t count>
void storeOptions(appPreferences& prefs, const std::array<optionKey, count>& keys, const optionValues<count>& values) {
  for (size_t i = 0; i < count; ++i) prefs.setPref(keys[i].key, values[i] ? 1 : 0);
}

inline constexpr const char* nextConnectionText = "Changes won't take effect until your next connection.";

// The connection options' state across showings: the first fill of a process writes every
// value back so that they exist from then on, and a click on a protection box is remembered
// until OK.
class connectionOptionsModel {
 public:
  optionValues<5> setAllOptionsFromPrefs(appPreferences& prefs);
  void protectionClicked() { protectionChanged_ = true; }
  // Stores the values; returns the message to show (empty for none) and forgets the click.
  std::string okClicked(appPreferences& prefs, const optionValues<5>& values, bool viewerConnected);

 private:
  bool filledOnce_ = false;
  bool protectionChanged_ = false;
};

}  // namespace pendrel
