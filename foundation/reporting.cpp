/*
 * Prints reports to standard error one line at a time, and turns a moment into local-time text.
 */
#include "foundation/reporting.h"

#include <cstdio>
#include <ctime>

namespace pendrel {

void stderrReporter::modalMessage(const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); }
void stderrReporter::alertMessage(const std::string& text) { std::fprintf(stderr, "alert: %s\n", text.c_str()); }

std::string timeText() { return timeText(std::time(nullptr)); }

std::string timeText(std::time_t at) {
  std::tm local{};
  // Fills the local struct instead of a static one shared between calls.
  localtime_r(&at, &local);
  char text[32];
  std::strftime(text, sizeof text, "%a %b %e %H:%M:%S %Y", &local);
  return text;
}

}  // namespace pendrel
