#pragma once
// The packet protection a sharing side wishes for, from its preferences, and what the two
// sides of a session then use.

#include "foundation/preferences.h"
#include "session/session_messages.h"

namespace pendrel {

// "verifypacketsout", "verifypacketsin", "useencryptionout" and "useencryptionin" as the
// host's type 6, announcing its type 34; a preference that is not stored counts as `absent`.
securityFeaturesMessage hostProtectionWishes(const appPreferences& prefs, bool absent);

// A feature is used in a direction when either side asks for it: what the viewer sends out,
// the host takes in, and the other way round. The result is from the host's side.
securityFeaturesMessage agreedProtection(const securityFeaturesMessage& host, const securityFeaturesMessage& viewer);

}  // namespace pendrel
