// varrow: views and drives the desktop of a Pendrel host.
//   varrow [HOST[:PORT]] [--user NAME] [--reverse-address ADDRESS]
//          [--relay-user NAME] [--relay-password-file FILE]
// The connect dialog opens with these filled in and asks for the password; a password is
// never taken from the command line, where other users could read it.

#include <arpa/inet.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "foundation/program_arguments.h"
#include "tools/varrow/varrow_app.h"

namespace {

// The one text behind both --help, written to standard output, and a usage failure, written to
// standard error with the problem. It is plain text and not derived from parseArguments, so a new
// option has to be added in both places.
constexpr pendrel::programDescription varrowProgram{
    "varrow",
    "varrow [HOST[:PORT]] [--user NAME] [--reverse-address ADDRESS] [--relay-user NAME]\n"
    "       [--relay-password-file FILE]",
    "Views and drives the desktop of a Pendrel host. The connect dialog opens with HOST, PORT\n"
    "(7000 when not given) and NAME filled in and asks for the password, which is never taken\n"
    "from the command line. An IPv6 address goes in brackets when a port follows: [::1]:7000.\n"
    "F8 over the picture opens varrow's menu; Edit > Send F8 to the host sends the key itself.\n"
    "\n"
    "options:\n"
    "  --user NAME  the user name to log in as (default: $USER)\n"
    "  --reverse-address ADDRESS\n"
    "               the local IPv4 address on which a friend met through Friends may connect\n"
    "               back to varrow (default: every address of this computer)\n"
    "  --relay-user NAME\n"
    "               the relay user a friend's desktop reached through the service's relay is\n"
    "               viewed as: the host's \"relayusername\" (default: Farreach)\n"
    "  --relay-password-file FILE\n"
    "               the file whose first line is that user's password: the host's\n"
    "               \"relayuserpassword\" (default: the host's default)\n"
    "  --help       this text\n"
    "  --version    the version\n"};

// HOST, HOST:PORT, an IPv6 address alone, or [IPV6]:PORT; an empty text on a bad form.
std::string parseHostAndPort(const std::string& argument, int& port) {
  std::string host, portText;
  bool hasPort = false;
  // The bracket is looked for first because an IPv6 address is itself full of colons. "[::1]:7000"
  // gives host "::1" and portText "7000"; "[::1]" leaves rest empty and the port as the caller set
  // it. The caller must pass a text that is not empty, since its first character is read here.
  if (argument[0] == '[') {
    const size_t close = argument.find(']');
    if (close == std::string::npos) return "";
    host = argument.substr(1, close - 1);
    const std::string rest = argument.substr(close + 1);
    if (!rest.empty()) {
      if (rest[0] != ':') return "";
      hasPort = true;
      portText = rest.substr(1);
    }
  } else if (std::count(argument.begin(), argument.end(), ':') == 1) {
    // Exactly one colon can only be HOST:PORT; "::1" has two and falls through to the last branch
    // as a bare address.
    const size_t colon = argument.find(':');
    host = argument.substr(0, colon);
    hasPort = true;
    portText = argument.substr(colon + 1);
  } else {
    host = argument;  // a name, an IPv4 address or an IPv6 address without a port
  }
  // hasPort is kept apart from portText so that "desk:" is refused here instead of passing as a
  // host without a port.
  if (hasPort) {
    char* end = nullptr;
    const long value = std::strtol(portText.c_str(), &end, 10);
    // strtol stops at the first character it cannot use, so anything left at end, as in "70x", is
    // refused. A number too large for a long comes back as the largest long and fails the 65535
    // limit.
    if (portText.empty() || *end != '\0' || value <= 0 || value > 65535) return "";
    port = static_cast<int>(value);
  }
  // ":7000" and "[]" arrive here with an empty host, which the caller reads as a bad form.
  return host;
}

// Arguments meant for the app itself and not for the connection request. Zero or an empty text
// means the option was not given, which the app's setters take as keeping their defaults.
struct varrowOptions {
  uint32_t reverseAddress = 0;
  std::string relayUser;
  std::string relayPasswordFile;
};

// The problem with the arguments, or an empty text.
std::string parseArguments(const std::vector<std::string>& args, pendrel::connectionRequest& request,
                           varrowOptions& options) {
  // One pass from left to right. An option moves i past its value so that the value is not read
  // again as a host, and a repeated option or second host replaces the earlier one. After a
  // problem the outputs may be partly filled.
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& argument = args[i];
    const bool hasValue = i + 1 < args.size();
    if (argument == "--user") {
      if (!hasValue) return "--user needs a name";
      request.user = args[++i];
    } else if (argument == "--reverse-address") {
      in_addr address{};
      if (!hasValue || inet_pton(AF_INET, args[i + 1].c_str(), &address) != 1)
        return "--reverse-address needs an IPv4 address";
      options.reverseAddress = ntohl(address.s_addr);
      ++i;
    } else if (argument == "--relay-user") {
      if (!hasValue || args[i + 1].empty()) return "--relay-user needs a name";
      options.relayUser = args[++i];
    } else if (argument == "--relay-password-file") {
      if (!hasValue || args[i + 1].empty()) return "--relay-password-file needs a file";
      options.relayPasswordFile = args[++i];
    } else if (!argument.empty() && argument[0] != '-') {
      // Starts from the request's port so that a host without one keeps it, and works on a copy so
      // that a refused argument leaves the request unchanged.
      int port = request.port;
      const std::string host = parseHostAndPort(argument, port);
      if (host.empty()) return "not a host or host:port: '" + argument + "'";
      request.host = host;
      request.port = port;
    } else {
      return "unknown option '" + argument + "'";
    }
  }
  return "";
}

// The first line of the file, without its line end; an empty text when there is none.
std::string firstLineOf(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  // A file that cannot be opened fails here as well, so the caller sees the same empty text as for
  // an empty file.
  if (!std::getline(in, line)) return "";
  // A file with CRLF line ends would otherwise leave the carriage return as the last character of
  // the password.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (const auto status = pendrel::answerHelpOrVersion(args, varrowProgram, std::cout)) return *status;
  pendrel::connectionRequest request;
  // Set before the arguments are parsed, so that --user can replace it.
  if (const char* user = std::getenv("USER")) request.user = user;
  varrowOptions options;
  if (const std::string problem = parseArguments(args, request, options); !problem.empty())
    return pendrel::usageFailure(varrowProgram, problem, std::cerr);
  std::string relayPassword;
  if (!options.relayPasswordFile.empty()) {
    relayPassword = firstLineOf(options.relayPasswordFile);
    // A named file that yields nothing stops the program; carrying on with an empty text would
    // quietly use the default password instead.
    if (relayPassword.empty())
      return pendrel::usageFailure(varrowProgram, "no password in '" + options.relayPasswordFile + "'", std::cerr);
  }
  pendrel::varrowApp app(request);
  app.setReverseAddress(options.reverseAddress);
  app.setRelayCredentials(options.relayUser, relayPassword);
  // The local copy is cleared before run(), which does not return until the user quits.
  pendrel::wipeSecret(relayPassword);
  return app.run();
}
