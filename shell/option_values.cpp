/*
 * Moves the connection options between the store and the dialog, with one flag for the first fill
 * and another that carries a protection click to the next OK.
 */
#include "shell/option_values.h"

namespace pendrel {

optionValues<5> connectionOptionsModel::setAllOptionsFromPrefs(appPreferences& prefs) {
  const optionValues<5> values = readOptions(prefs, connectionOptionKeys);
  if (!filledOnce_) {
    storeOptions(prefs, connectionOptionKeys, values);
    filledOnce_ = true;
  }
  return values;
}

std::string connectionOptionsModel::okClicked(appPreferences& prefs, const optionValues<5>& values,
                                              bool viewerConnected) {
  storeOptions(prefs, connectionOptionKeys, values);
  // With no viewer connected the click is forgotten without a message.
  const bool tell = protectionChanged_ && viewerConnected;
  protectionChanged_ = false;
  return tell ? nextConnectionText : "";
}

}  // namespace pendrel
