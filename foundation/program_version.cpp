// The project's version, in a file of its own: a program built to stand for another version
// (the updater's end-to-end test) links its own definition instead.
#include "foundation/program_arguments.h"
#include "pendrel_version.h"

namespace pendrel {

const char* pendrelVersion() { return PENDREL_VERSION; }

}  // namespace pendrel
