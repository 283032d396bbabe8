// The version a newer Pendrel would report; linked in place of the build's own.
#include "foundation/program_arguments.h"

namespace pendrel {

const char* pendrelVersion() { return "99.1-next"; }

}  // namespace pendrel
