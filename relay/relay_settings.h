#pragma once
// The relay's credentials, shared with the viewing application: the user a relayed viewer
// proves and the password of the relayed share. They are settings with these defaults; a
// sharing and a viewing application must agree on them.

namespace pendrel {

inline constexpr const char* relayUserNameKey = "relayusername";
inline constexpr const char* relayUserNameDefault = "Farreach";
inline constexpr const char* relayUserPasswordKey = "relayuserpassword";
inline constexpr const char* relayUserPasswordDefault = "FarreachViewer81";
inline constexpr const char* relaySharePasswordKey = "relaysharepassword";
inline constexpr const char* relaySharePasswordDefault = "FarreachShare81";

}  // namespace pendrel
