/*
 * Handles the replies a command line gives before real work: help or version text, and the message
 * for wrong usage. Neither function exits; each writes to the given stream and hands back a status
 * for the caller to act on.
 */
#include "foundation/program_arguments.h"

namespace pendrel {

std::optional<int> answerHelpOrVersion(const std::vector<std::string>& args, const programDescription& program,
                                       std::ostream& out) {
  // The first match wins: "--version --help" prints only the version.
  for (const std::string& argument : args) {
    if (argument == "--") break;  // what follows is no option
    if (argument == "--help" || argument == "-h") {
      out << "usage: " << program.usage << "\n\n" << program.help;
      return 0;
    }
    if (argument == "--version") {
      out << program.name << " " << pendrelVersion() << "\n";
      return 0;
    }
  }
  return std::nullopt;
}

int usageFailure(const programDescription& program, const std::string& problem, std::ostream& err) {
  err << program.name << ": " << problem << "\n"
      << "usage: " << program.usage << "\n"
      << "Try '" << program.name << " --help' for more information.\n";
  return exitUsage;
}

}  // namespace pendrel
