#pragma once
// What every program of the project answers on its command line, in the usual way:
//   --help     what the program does and how it is called, on standard output; exit 0
//   --version  "NAME VERSION" on standard output; exit 0
//   anything the program does not know: a one-line complaint and a pointer to --help on
//   standard error; exit 2
// The version is the project's, set once in the build.

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace pendrel {

inline constexpr int exitUsage = 2;

// The project's version, as the build states it ("1.81").
const char* pendrelVersion();

struct programDescription {
  const char* name;   // "varrow"
  const char* usage;  // the synopsis after "usage: "
  const char* help;   // what follows the synopsis: a description and the options
};

// The exit status when args ask for --help or --version (answered on out), nothing otherwise.
std::optional<int> answerHelpOrVersion(const std::vector<std::string>& args, const programDescription& program,
                                       std::ostream& out);

// Writes "NAME: problem" and the pointer to --help on err; returns exitUsage.
int usageFailure(const programDescription& program, const std::string& problem, std::ostream& err);

}  // namespace pendrel
