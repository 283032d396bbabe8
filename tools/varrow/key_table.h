#pragma once
// The host's key table read from the viewer's side. The host turns each Mac virtual key into
// an X keysym (platform/x11_input.h); varrow inverts that table instead of keeping its own,
// so a key the viewer sends is always the key the host posts.

namespace pendrel {

// The keysym the host posts for a virtual key (unshifted); 0 when it has none.
unsigned long hostKeysymOf(int virtualKey);

// The first virtual key the host turns into this keysym; -1 when there is none.
int macVirtualKeyFor(unsigned long keysym);

}  // namespace pendrel
