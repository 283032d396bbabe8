/*
 * Turns four stored preferences into 0-or-1 wishes and merges the host's wishes with the viewer's,
 * keeping no state between the two steps.
 */
#include "session/protection_wishes.h"

namespace pendrel {

namespace {

// A stored preference wins over `absent`, even a stored 0, and any other stored value counts as 1.
int32_t wished(const appPreferences& prefs, const char* name, bool absent) {
  if (!prefs.prefExists(name)) return absent ? 1 : 0;
  return prefs.getPref(name, static_cast<int32_t*>(nullptr)) != 0 ? 1 : 0;
}

}  // namespace

securityFeaturesMessage hostProtectionWishes(const appPreferences& prefs, bool absent) {
  securityFeaturesMessage wishes;
  wishes.verifyOut = wished(prefs, "verifypacketsout", absent);
  wishes.verifyIn = wished(prefs, "verifypacketsin", absent);
  wishes.encryptOut = wished(prefs, "useencryptionout", absent);
  wishes.encryptIn = wished(prefs, "useencryptionin", absent);
  wishes.willActivate = true;
  return wishes;
}

securityFeaturesMessage agreedProtection(const securityFeaturesMessage& host, const securityFeaturesMessage& viewer) {
  securityFeaturesMessage agreed;
  // Out pairs with in: host.verifyOut 0 and viewer.verifyIn 1 give 1. A negative flag counts as no
  // wish.
  agreed.verifyOut = host.verifyOut >= 1 || viewer.verifyIn >= 1;
  agreed.verifyIn = host.verifyIn >= 1 || viewer.verifyOut >= 1;
  agreed.encryptOut = host.encryptOut >= 1 || viewer.encryptIn >= 1;
  agreed.encryptIn = host.encryptIn >= 1 || viewer.encryptOut >= 1;
  agreed.willActivate = viewer.willActivate;
  return agreed;
}

}  // namespace pendrel
