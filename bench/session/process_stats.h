#pragma once
// What a running process has cost so far, read from /proc.

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace pendrel::bench {

// User plus system CPU time of the process in seconds; negative when it cannot be read.
double cpuSeconds(pid_t pid);
// Resident memory in kilobytes (VmRSS); negative when it cannot be read.
long residentKilobytes(pid_t pid);
// Resident kilobytes by what is mapped (a file's name, "[heap]", "[anon]" for unnamed
// mappings, "/SYSV00000000" for shared segments), largest first.
std::vector<std::pair<std::string, long>> residentByMapping(pid_t pid);

}  // namespace pendrel::bench
