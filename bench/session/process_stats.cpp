/*
 * Reads a process's CPU time and resident memory from the text files Linux keeps under /proc. Each
 * function opens its file anew and keeps no state, so a caller measures a period by subtracting
 * two readings. A file that cannot be read gives -1, or an empty list for the mappings.
 */
#include "bench/session/process_stats.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace pendrel::bench {

double cpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return -1;
  // The command name (field 2) may hold spaces; fields are counted from the closing bracket.
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  // Skips the bracket and the space after it, so the first word read is field 3, where the index
  // starts.
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  unsigned long long user = 0, system = 0;
  for (int index = 3; index <= 15 && fields >> field; ++index) {
    if (index == 14) user = std::stoull(field);
    if (index == 15) system = std::stoull(field);
  }
  // Fields 14 and 15 count clock ticks: 250 user and 50 system ticks at 100 per second give 3.0
  // seconds.
  return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

long residentKilobytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

std::vector<std::pair<std::string, long>> residentByMapping(pid_t pid) {
  std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
  std::map<std::string, long> byName;
  std::string line, name;
  // A header line sets name, and the lines after it belong to that mapping until the next header.
  // Two converted numbers are enough, as the path may be absent; a line such as "Anonymous:"
  // converts at most one.
  while (std::getline(smaps, line)) {
    unsigned long start = 0, end = 0;
    char path[512] = "";
    // A mapping's first line: "start-end perms offset device inode [path]".
    if (std::sscanf(line.c_str(), "%lx-%lx %*s %*s %*s %*s %511s", &start, &end, path) >= 2) {
      name = path[0] ? path : "[anon]";
      continue;
    }
    // Adds up, because one file is often mapped in several pieces: 120 and 36 KB under one name
    // become 156.
    if (line.rfind("Rss:", 0) == 0) byName[name] += std::stol(line.substr(4));
  }
  std::vector<std::pair<std::string, long>> sorted(byName.begin(), byName.end());
  std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  return sorted;
}

}  // namespace pendrel::bench
