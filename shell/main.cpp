// pendrel: the desktop program.

#include "platform/ticks.h"
#include "platform/x11_frame_buffer.h"
#include "platform/x11_input.h"
#include "shell/shell_app.h"

int main() {
  pendrel::x11FrameBuffer display;
  pendrel::x11InputSink input;
  input.open();
  pendrel::shellApp app(pendrel::systemTickClock(), display, input);
  return app.main();
}
