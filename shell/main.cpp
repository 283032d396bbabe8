// pendrel: the desktop program.

#include "platform/ticks.h"
#include "platform/x11_clipboard.h"
#include "platform/x11_frame_buffer.h"
#include "platform/x11_front_window.h"
#include "platform/x11_input.h"
#include "shell/shell_app.h"

int main() {
  pendrel::x11FrameBuffer display;
  pendrel::x11InputSink input;
  input.open();
  pendrel::x11Clipboard clipboard;
  pendrel::x11FrontWindow front;
  pendrel::shellServices services{pendrel::systemTickClock(), display, input};
  if (clipboard.open()) services.clipboard = &clipboard;
  if (front.open()) {
    services.front = &front;
    services.markOwnWindow = [&front](unsigned long window) { front.markWindowAsOurs(window); };
  }
  pendrel::shellApp app(std::move(services));
  return app.main();
}
