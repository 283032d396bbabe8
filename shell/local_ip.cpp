/*
 * Finds the IPv4 address to show viewers by joining two sources: the kernel's routing table names
 * the default interface, and getifaddrs gives the addresses. The parsing is kept apart from the
 * file reading, so it works on any text in that format. If /proc/net/route can't be read, the text
 * is empty, no interface is wanted and the fallback address decides.
 */
#include "shell/local_ip.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <fstream>
#include <sstream>

namespace pendrel {

std::string defaultRouteInterface(const std::string& routeTable) {
  std::istringstream lines(routeTable);
  std::string line;
  std::getline(lines, line);  // the column headings
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string name, destination, gateway, flags, refCount, use, metric, mask;
    if (!(fields >> name >> destination >> gateway >> flags >> refCount >> use >> metric >> mask)) continue;
    // Destination and mask are hexadecimal text; all zeros in both is the route that matches every
    // address. The first such line wins, whatever its metric.
    if (destination == "00000000" && mask == "00000000") return name;
  }
  return "";
}

std::string getLocalIP() {
  std::ifstream routes("/proc/net/route");
  std::stringstream table;
  table << routes.rdbuf();
  const std::string wanted = defaultRouteInterface(table.str());
  ifaddrs* interfaces = nullptr;
  if (getifaddrs(&interfaces) != 0) return "127.0.0.1";
  std::string chosen, fallback;
  for (ifaddrs* entry = interfaces; entry; entry = entry->ifa_next) {
    // getifaddrs may list an interface without an address, so the pointer is tested before its
    // family is read.
    if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(entry->ifa_addr)->sin_addr, text, sizeof text);
    if (!wanted.empty() && wanted == entry->ifa_name && chosen.empty()) chosen = text;
    if (fallback.empty() && std::string(text).rfind("127.", 0) != 0) fallback = text;
  }
  freeifaddrs(interfaces);
  if (!chosen.empty()) return chosen;
  return fallback.empty() ? "127.0.0.1" : fallback;
}

}  // namespace pendrel
