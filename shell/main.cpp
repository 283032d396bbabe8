// pendrel: the desktop program. It takes no options of its own: its settings live in the
// preference store (pendrel-prefs reads and changes them).

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "foundation/program_arguments.h"
#include "platform/folders.h"
#include "platform/instance_lock.h"
#include "platform/pulse_sound.h"
#include "platform/ticks.h"
#include "platform/x11_attention.h"
#include "platform/x11_clipboard.h"
#include "platform/x11_display_change_hints.h"
#include "platform/x11_frame_buffer.h"
#include "platform/x11_front_window.h"
#include "platform/x11_input.h"
#include "platform/x11_server_loss.h"
#include "shell/shell_app.h"

namespace {

// Serves both answerHelpOrVersion and usageFailure, so the help and the complaint about a wrong
// argument draw on the same text.
constexpr pendrel::programDescription pendrelProgram{
    "pendrel", "pendrel [--help | --version]",
    "Shares this computer's X11 screen with a remote viewer (varrow) and lets the viewer drive it.\n"
    "Pendrel opens its \"Share Desktop\" window on $DISPLAY; Share > Connection Initialization...\n"
    "names the computer, picks the port and the users, and its \"Share\" button starts sharing.\n"
    "\n"
    "Settings live in PendrelPrefs.txt in the preferences folder ($XDG_CONFIG_HOME/pendrel, or\n"
    "~/.config/pendrel); pendrel-prefs reads and changes them. One Pendrel runs per preferences\n"
    "folder. SIGTERM, SIGINT and SIGHUP quit as Share > Quit does, saving the preferences.\n"
    "\n"
    "options:\n"
    "  --help     this text\n"
    "  --version  the version\n"};

// 0: this process holds the folder's lock (or there is no folder to lock, which loading the
// preferences reports); otherwise the exit status.
int lockPreferencesFolder(pendrel::instanceLock& lock) {
  const pendrel::folderResult folder = pendrel::preferencesFolder(pendrel::currentFolderEnvironment());
  if (!folder.ok()) return 0;
  // The lock belongs to the caller and must outlive this call, since it has to be held while the
  // program runs.
  switch (lock.acquire(folder.path, pendrel::instanceLockFileName)) {
    case pendrel::instanceLock::outcome::acquired:
      return 0;
    case pendrel::instanceLock::outcome::heldElsewhere:
      std::cerr << "pendrel: Pendrel is already running with the preferences folder " << folder.path.string();
      // The process number is added only when it is positive, so an unknown holder isn't printed
      // as process 0.
      if (lock.holder() > 0) std::cerr << " (process " << lock.holder() << ")";
      std::cerr << "; only one may use it at a time.\n";
      return 1;
    case pendrel::instanceLock::outcome::failed:
      std::cerr << "pendrel: cannot lock the preferences folder: " << lock.why() << "\n";
      return 1;
  }
  // Reached only if the outcome is none of the three cases; the program then refuses to start
  // rather than run without the lock.
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  // Answered before the lock is taken, so --help and --version work while another Pendrel is
  // running.
  if (const auto status = pendrel::answerHelpOrVersion(args, pendrelProgram, std::cout)) return *status;
  if (!args.empty()) {
    return pendrel::usageFailure(pendrelProgram,
                                 "unexpected argument '" + args.front() +
                                     "' (settings live in the preference store; see pendrel-prefs)",
                                 std::cerr);
  }
  // Taken before the display, sound and shell objects are made, so a second Pendrel leaves without
  // touching them. Being declared first, the lock is also destroyed after them.
  pendrel::instanceLock lock;
  if (const int status = lockPreferencesFolder(lock)) return status;

  // These objects live on main's stack, and services refers to them by reference or pointer. They
  // must stay declared before app, so that they are destroyed after it and the shell never
  // outlives what it uses.
  pendrel::x11FrameBuffer display;
  pendrel::x11DisplayChangeHints hints;
  pendrel::x11InputSink input;
  input.open();
  pendrel::x11Clipboard clipboard;
  pendrel::x11FrontWindow front;
  pendrel::pulseSoundSource microphone;
  pendrel::pulseSoundSink speakers;
  pendrel::x11Attention attention;
  pendrel::shellServices services{pendrel::systemTickClock(), display, input};
  // Lets the shell give up the folder before main returns, while the lock object itself stays
  // here.
  services.releasePreferencesFolder = [&lock] { lock.release(); };
  services.hints = &hints;
  services.microphone = &microphone;
  services.speakers = &speakers;
  // No camera is opened here: the shell calls this with a device path when it wants one, and the
  // unique_ptr hands it the ownership.
  services.openCamera = [](const std::string& devicePath) -> std::unique_ptr<pendrel::cameraSource> {
    return std::make_unique<pendrel::v4l2Camera>(devicePath);
  };
  // The clipboard, the front window and the attention service are handed over only if they open. A
  // failure doesn't stop the program; the shell just isn't given that service. markOwnWindow
  // depends on the front window, so it is set in the same branch.
  if (clipboard.open()) services.clipboard = &clipboard;
  if (front.open()) {
    services.front = &front;
    services.markOwnWindow = [&front](unsigned long window) { front.markWindowAsOurs(window); };
  }
  if (attention.open()) services.attention = &attention;
  services.watchDisplayLoss = [](std::function<void()> action) { pendrel::onXServerLoss(std::move(action)); };
  // services is moved from here and must not be used afterwards; anything the shell needs has to
  // be set above this line.
  pendrel::shellApp app(std::move(services));
  return app.main();
}
