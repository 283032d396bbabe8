#pragma once
// The address of this computer's default network interface.

#include <string>

namespace pendrel {

// The interface of the default IPv4 route, from /proc/net/route text.
std::string defaultRouteInterface(const std::string& routeTable);
// Dotted IPv4 text of the default interface; the first other non-loopback address when there
// is no default route; "127.0.0.1" when the computer has no other address.
std::string getLocalIP();

}  // namespace pendrel
