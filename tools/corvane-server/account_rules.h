#pragma once
// What the service accepts as names and passwords. Names end up in other users' windows
// and in room lists, so they are kept to a plain, printable set; the limits come from what
// a client keeps (member names of 49 characters, passwords of 127).

#include <string>

namespace pendrel {

enum : int { accountNameLimit = 32, passwordLimit = 127, roomNameLimit = 99 };

// Empty when name may be an account name, else the text that explains the refusal.
std::string accountNameProblem(const std::string& name);
inline bool validAccountName(const std::string& name) { return accountNameProblem(name).empty(); }
std::string passwordProblem(const std::string& password);
std::string roomNameProblem(const std::string& name);

}  // namespace pendrel
