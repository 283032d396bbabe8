// corvane-server: the rendezvous service as a program. It serves until SIGTERM or SIGINT;
// `add-user` adds an account to the database and ends.

#include <arpa/inet.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "foundation/program_arguments.h"
#include "tools/corvane-server/account_rules.h"
#include "tools/corvane-server/corvane_service.h"

namespace pendrel {
namespace {

// Turns the arguments into one commandLine record, which parse fills and either addUser or serve
// then reads. Requests for help or the version are answered before parsing, and a parse failure
// ends in the usage message. Both commands open the account database themselves, at the path in
// the record. serve alternates waiting and polling in one loop, which a signal handler ends
// through a shared flag. Every outcome returns its exit status up through main, so the service and
// the store are destroyed on the way out.
constexpr const char* helpText =
    "Serves the Corvane rendezvous service: accounts, friends and presence, instant\n"
    "messages, chat rooms, invitations to control a desktop and the port test.\n"
    "\n"
    "Options:\n"
    "  --listen ADDRESS   IPv4 address to listen on (default: every address)\n"
    "  --port N           port to listen on (default 13013; 0 picks a free one)\n"
    "  --port2 N          a second port, such as 80 (default: none)\n"
    "  --database PATH    accounts, friends and rooms (default corvane.db; made mode 0600)\n"
    "  --offer-timeout S  seconds a viewer has to connect directly, and a sharer to\n"
    "                     connect out, before the next method is tried (default 10)\n"
    "  --update FOLDER    offer the update in FOLDER to every client that logs in: one\n"
    "                     NAME.tar.gz or NAME.tar.xz (NAME: the new program's file name)\n"
    "                     and its signature NAME.tar.gz.sig (see pendrel-sign-update)\n"
    "  --help             show this text\n"
    "  --version          show the version\n"
    "\n"
    "add-user reads the password from the first line of standard input; --temporary\n"
    "makes the user choose a new one at the first login.\n";
constexpr programDescription corvaneProgram{
    "corvane-server", "corvane-server [options]\n       corvane-server add-user NAME [--temporary] [--database PATH]",
    helpText};

// SIGTERM and SIGINT only raise this; the loop sees it within one round.
struct stopRequest {
  // A signal handler may write an object of this type. It may do little else, so work such as
  // logging or closing sockets belongs after the loop, not in the handler.
  static volatile sig_atomic_t raised;
  static void handler(int) { raised = 1; }
};
volatile sig_atomic_t stopRequest::raised = 0;

struct commandLine {
  bool addUser = false;
  bool temporary = false;
  std::string userName;
  std::string database = "corvane.db";
  std::string updateFolder;
  serviceSettings settings;
};

// Accepts the text only when all of it is one decimal number within low to high. errno is cleared
// first because strtol sets it on overflow but does not reset it. The end pointer rejects both an
// empty text and trailing characters, so "80x" fails at the x. value is overwritten even when the
// result is false.
bool number(const char* text, long low, long high, long& value) {
  char* end = nullptr;
  errno = 0;
  value = std::strtol(text, &end, 10);
  return errno == 0 && end != text && *end == 0 && value >= low && value <= high;
}

// False (with a message) on anything not understood.
bool parse(int argc, char** argv, commandLine& line, std::string& problem) {
  std::vector<std::string> args(argv + 1, argv + argc);
  size_t at = 0;
  if (!args.empty() && args[0] == "add-user") {
    line.addUser = true;
    // rfind with position 0 tests only the start of the text. Thus "add-user --temporary" is
    // reported as lacking a name instead of creating an account called "--temporary".
    if (args.size() < 2 || args[1].rfind("--", 0) == 0) {
      problem = "add-user needs a user name";
      return false;
    }
    line.userName = args[1];
    at = 2;
  }
  for (; at < args.size(); ++at) {
    const std::string& arg = args[at];
    // Guards every ++at below. An option given last without its value matches no branch and ends
    // in the final else, as does an option that belongs to the other command. A value is taken as
    // it stands, even when it begins with dashes.
    const bool hasValue = at + 1 < args.size();
    long value = 0;
    if (arg == "--temporary" && line.addUser) {
      line.temporary = true;
    } else if (arg == "--database" && hasValue) {
      line.database = args[++at];
    } else if (arg == "--listen" && hasValue && !line.addUser) {
      in_addr address{};
      if (::inet_pton(AF_INET, args[++at].c_str(), &address) != 1) {
        problem = "not an IPv4 address: " + args[at];
        return false;
      }
      // Settings keep the address in host byte order; serve turns it back with htonl to print it.
      line.settings.listenAddress = ntohl(address.s_addr);
    } else if ((arg == "--port" || arg == "--port2") && hasValue && !line.addUser) {
      // Zero is valid for the first port, where it asks for a free one. For the second, zero means
      // that there is none, so the range starts at 1.
      if (!number(args[++at].c_str(), arg == "--port" ? 0 : 1, 65535, value)) {
        problem = "not a port: " + args[at];
        return false;
      }
      (arg == "--port" ? line.settings.port : line.settings.port2) = static_cast<int>(value);
    } else if (arg == "--update" && hasValue && !line.addUser) {
      line.updateFolder = args[++at];
    } else if (arg == "--offer-timeout" && hasValue && !line.addUser) {
      if (!number(args[++at].c_str(), 1, 3600, value)) {
        problem = "not a number of seconds: " + args[at];
        return false;
      }
      // The timeouts count sixtieths of a second: 10 becomes 600, and the largest value, 3600,
      // becomes 216000. One option sets both.
      line.settings.directOfferTimeout = line.settings.reverseTimeout = static_cast<uint32_t>(value * 60);
    } else {
      problem = "unknown or incomplete option: " + arg;
      return false;
    }
  }
  return true;
}

int addUser(const commandLine& line) {
  // Checked before standard input is read, so a bad name fails without waiting for a password.
  const std::string nameProblem = accountNameProblem(line.userName);
  if (!nameProblem.empty()) {
    std::fprintf(stderr, "corvane-server: %s\n", nameProblem.c_str());
    return 2;
  }
  std::string password;
  std::getline(std::cin, password);
  // getline removes the newline but leaves the carriage return of a CRLF line, which would
  // otherwise become part of the password.
  if (!password.empty() && password.back() == '\r') password.pop_back();
  const std::string passwordTrouble = passwordProblem(password);
  if (!passwordTrouble.empty()) {
    std::fprintf(stderr, "corvane-server: %s\n", passwordTrouble.c_str());
    return 1;
  }
  // Opened after both checks, so a rejected name or password does not create a database file.
  accountStore store;
  std::string error;
  if (!store.open(line.database, error)) {
    std::fprintf(stderr, "corvane-server: %s\n", error.c_str());
    return 1;
  }
  switch (store.createAccount(line.userName, password, line.temporary)) {
    case storeResult::done: std::printf("added %s\n", line.userName.c_str()); return 0;
    case storeResult::exists: std::fprintf(stderr, "corvane-server: %s already exists\n", line.userName.c_str()); return 1;
    default: std::fprintf(stderr, "corvane-server: could not add %s\n", line.userName.c_str()); return 1;
  }
}

int serve(const commandLine& line) {
  // The service refers to store, clock and report, so they are declared before it and outlive it.
  accountStore store;
  std::string error;
  if (!store.open(line.database, error)) {
    std::fprintf(stderr, "corvane-server: %s\n", error.c_str());
    return 1;
  }
  monotonicTickClock clock;
  stderrReporter report;
  corvaneService service(clock, report, store, line.settings);
  // Loaded before start, so an unusable folder ends the program before a port is opened.
  if (!line.updateFolder.empty()) {
    auto offer = std::make_unique<updateOffer>();
    std::string problem;
    if (!loadUpdateOffer(line.updateFolder, *offer, problem)) {
      std::fprintf(stderr, "corvane-server: %s\n", problem.c_str());
      return 1;
    }
    std::fprintf(stderr, "corvane-server: offering %s to every client that logs in\n", offer->archiveName.c_str());
    service.setUpdateOffer(std::move(offer));
  }
  if (!service.start()) {
    std::fprintf(stderr, "corvane-server: cannot listen on port %d\n", line.settings.port);
    return 1;
  }
  in_addr address{htonl(line.settings.listenAddress)};
  char addressText[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &address, addressText, sizeof addressText);
  std::printf("corvane-server listening on %s:%d\n", addressText, service.listeningPort());
  // Output to a pipe or file is buffered in blocks; without the flush, a program waiting for this
  // line would not see it while the loop runs.
  std::fflush(stdout);

  // Until this point a signal ends the process by its default action. SIGPIPE is ignored below
  // because writing to a connection the peer has closed would otherwise kill the whole service.
  struct sigaction action {};
  action.sa_handler = stopRequest::handler;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  while (!stopRequest::raised) {
    service.waitForActivity(10);
    service.poll();
  }
  return 0;
}

}  // namespace
}  // namespace pendrel

int main(int argc, char** argv) {
  using namespace pendrel;
  // Whatever the service writes (the database above all) is the owner's alone.
  ::umask(077);
  commandLine line;
  std::string problem;
  if (const auto status = answerHelpOrVersion(std::vector<std::string>(argv + 1, argv + argc), corvaneProgram,
                                              std::cout))
    return *status;
  if (!parse(argc, argv, line, problem)) return usageFailure(corvaneProgram, problem, std::cerr);
  return line.addUser ? addUser(line) : serve(line);
}
