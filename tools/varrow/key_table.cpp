#include "tools/varrow/key_table.h"

#include "platform/x11_input.h"

namespace pendrel {

unsigned long hostKeysymOf(int virtualKey) { return keysymOfVirtualKey(virtualKey); }

int macVirtualKeyFor(unsigned long keysym) {
  if (keysym == 0) return -1;
  constexpr int virtualKeyCount = 128;  // the key message carries codes 0 to 127 for real keys
  for (int virtualKey = 0; virtualKey < virtualKeyCount; ++virtualKey)
    if (keysymOfVirtualKey(virtualKey) == keysym) return virtualKey;
  return -1;
}

}  // namespace pendrel
