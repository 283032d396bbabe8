// varrow: views and drives the desktop of a Pendrel host.
//   varrow [HOST[:PORT]] [--user NAME]
// The connect dialog opens with these filled in and asks for the password; a password is
// never taken from the command line, where other users could read it.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/varrow/varrow_app.h"

namespace {

bool parseArguments(int argc, char** argv, pendrel::connectionRequest& request) {
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--user" && i + 1 < argc) {
      request.user = argv[++i];
    } else if (!argument.empty() && argument[0] != '-') {
      const size_t colon = argument.rfind(':');
      request.host = argument.substr(0, colon);
      if (colon != std::string::npos) {
        char* end = nullptr;
        const long port = std::strtol(argument.c_str() + colon + 1, &end, 10);
        if (*end != '\0' || port <= 0 || port > 65535) return false;
        request.port = static_cast<int>(port);
      }
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  pendrel::connectionRequest request;
  if (const char* user = std::getenv("USER")) request.user = user;
  if (!parseArguments(argc, argv, request)) {
    std::fprintf(stderr, "usage: varrow [HOST[:PORT]] [--user NAME]\n");
    return 2;
  }
  pendrel::varrowApp app(request);
  return app.run();
}
