/*
 * Runs the viewer: the connection dialog, one shown session at a time, and the windows fed by it.
 * A timer and a watch on the host's socket both call poll, which moves the session on, copies
 * changed rows into the view and deals with messages and endings. Apart from sound, session events
 * only set flags and text that poll acts on afterwards, so no session is destroyed from inside its
 * own callback. session_ points at the session in use; ownedSession_ owns it, except that a
 * relayed one belongs to rendezvous_. Everything built on a session has to be closed before the
 * session is dropped.
 */
#include "tools/varrow/varrow_app.h"

#include <FL/Fl.H>
#include <FL/Fl_Image.H>
#include <FL/Fl_File_Chooser.H>
#include <FL/fl_ask.H>

#include <algorithm>
#include <cstring>

#include "channels/upload_name.h"
#include "platform/program_icon.h"

namespace pendrel {
namespace {

// About a hundred timer polls a second; arriving bytes also reach poll through hostReadable,
// without waiting for the timer.
constexpr double pollSeconds = 0.01;
// The host keeps at most this many bytes of pasted text (its buffer holds 5119 characters).
constexpr size_t pasteLimit = clipBoardCapacity - 1;

// Cuts UTF-8 text to at most limit bytes without splitting a character.
std::string cutText(const char* text, size_t limit) {
  const size_t length = std::strlen(text);
  // A byte of the form 10xxxxxx continues a character, so the cut moves back until text[end]
  // starts one. With a limit of 4 and "abc" followed by a 2-byte character, end goes from 4 to 3
  // and "abc" is left. Text within the limit skips the loop.
  size_t end = std::min(length, limit);
  // When the cut falls inside a character, the whole character goes.
  while (end < length && end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text, end);
}

}  // namespace

std::string refusedPasswordText() {
  return "The host refused this user name and password. Check both and connect again.";
}

std::string monitorChangedText() {
  return "The host's display settings changed, so the session ended. Connect again to see the new screen.";
}

std::string sessionEndedText(const std::string& reason) { return "The session ended: " + reason + "."; }

varrowApp::varrowApp(connectionRequest request) : request_(std::move(request)) {}

varrowApp::~varrowApp() {
  // The timeout holds a raw pointer to this object, so it must not outlive it.
  Fl::remove_timeout(tick, this);
  wipeSecret(request_.password);
  wipeSecret(relayPassword_);
}

int varrowApp::run() {
  // followPicture needs these tables to convert palette pixels, so without them the run ends with
  // 1 before any window opens.
  colours_ = colorTables::create();
  if (!colours_) {
    fl_alert("%s", blendTableAllocationText);
    return 1;
  }
  // The window class desktop entries and window rules match, and the icon task bars show.
  Fl_Window::default_xclass("varrow");
  varrowIcon_ = programIconPixels(programIcon::varrow);
  // Fl_RGB_Image uses the pixel array without copying it, so the pixels stay in a member while the
  // image is in use.
  varrowIconImage_ = std::make_unique<Fl_RGB_Image>(varrowIcon_.data(), programIconSize, programIconSize, 4);
  Fl_Window::default_icon(varrowIconImage_.get());
  window_ = std::make_unique<varrowWindow>(1024, 720, *this);
  window_->picture().setInput(this);
  window_->showSettings(colour_, zoom_, compression_, paused_);
  window_->setStatus("Not connected. Choose Connection > Connect... to reach a Pendrel host.");
  window_->show();
  Fl::add_timeout(pollSeconds, tick, this);
  // The timer is already running here, so the rendezvous and sessions can be polled while the
  // dialog is open. Cancelling the dialog leaves varrow running without a connection.
  connectNow("");
  return Fl::run();
}

void varrowApp::tick(void* data) {
  auto* app = static_cast<varrowApp*>(data);
  // Armed again before the poll, so the timer goes on while poll waits in a message box; the busy
  // flag there turns those extra ticks away.
  Fl::repeat_timeout(pollSeconds, tick, data);
  app->poll();
}

void varrowApp::hostReadable(int, void* data) { static_cast<varrowApp*>(data)->poll(); }

void varrowApp::watchHost() {
  // A relayed session's bytes come on the service's connection.
  const int socket = showingRelayed()   ? (rendezvous_ && rendezvous_->stream() ? rendezvous_->stream()->socket : -1)
                     : session_ ? session_->socket()
                                : -1;
  // An unchanged socket ends the call here, which lets poll call this each time. On a change the
  // old watch goes before the new one is added.
  if (socket == watchedSocket_) return;
  if (watchedSocket_ >= 0) Fl::remove_fd(watchedSocket_);
  watchedSocket_ = socket;
  if (socket >= 0) Fl::add_fd(socket, FL_READ, hostReadable, this);
}

// The gate in front of what is sent to the host: the phase is ready only after connecting, the
// password and the negotiation.
bool varrowApp::viewing() const { return session_ && session_->phase() == viewerPhase::ready; }

bool varrowApp::connectNow(const std::string& explanation) {
  static bool asking = false;  // the dialog runs its own event loop, timers included
  // A call that comes back here from inside the dialog is turned away, so a second dialog never
  // opens over the first. Once quitting_ is set, no dialog opens at all.
  if (asking || quitting_) return false;
  asking = true;
  std::string why = explanation;
  bool started = false;
  // A failed start goes round again with the reason in why; cancelling the dialog leaves the loop
  // with started still false.
  while (!started && askForConnection(request_, why)) {
    // Shown before connect is called, because watchSession installs the event handlers and
    // whatever connect reports needs them in place.
    showSession(std::make_unique<viewerSession>(clock_, reporter_));
    sessionPeer_.clear();
    started = session_->connect(request_.host.c_str(), request_.port, request_.user.c_str(), request_.password.c_str(),
                                sessionWishes());
    // Only the call above needs the password, so it is wiped whether or not the start worked.
    wipeSecret(request_.password);
    if (!started) {
      // The same take-down as in endSession, without the window updates: the windows refer to the
      // session, so they close before dropSession frees it.
      closeWhiteboard();
      closeMessagesAndFiles();
      media_.attach(nullptr);
      dropSession();
      why = "Could not start a connection to " + request_.host + " port " + std::to_string(request_.port) + ".";
    }
  }
  asking = false;
  // No real count equals -1, so followPicture sees the new session's first picture as changed.
  shownTiles_ = shownResets_ = -1;
  window_->setConnected(started);
  window_->setHostTitle(started ? hostTitle(request_) : "");
  updateStatus();
  return started;
}

void varrowApp::watchSession() {
  viewerEvents events;
  // Messages that arrive between two polls are joined by line breaks and shown together.
  events.userMessage = [this](const char* text, int32_t) {
    if (!pendingMessage_.empty()) pendingMessage_ += "\n";
    pendingMessage_ += text;
  };
  // |= keeps a refusal even if a later report says accepted; only watchSession resets it.
  events.passWordStatus = [this](bool accepted) { passwordRefused_ |= !accepted; };
  events.copiedText = [this](const char* text) {
    copiedText_ = text;
    hasCopiedText_ = true;
  };
  events.sessionEnded = [this](const char* reason) {
    sessionEnded_ = true;
    endReason_ = reason;
  };
  events.soundReceived = [this](const uint8_t* samples, int32_t length, int32_t level) {
    media_.soundReceived(samples, length, level);
  };
  session_->setEvents(std::move(events));
  // Both calls build windows on *session_, so session_ has to be set by now.
  openWhiteboard();
  openMessagesAndFiles();
  // A flag left from the previous session would end this one at the next poll or keep its settings
  // from being sent.
  passwordRefused_ = sessionEnded_ = hasCopiedText_ = settingsSent_ = mediaAnnounced_ = false;
  media_.attach(session_);
  pendingMessage_.clear();
}

viewerWishes varrowApp::sessionWishes() const {
  viewerWishes wishes;
  // A connection asks for at least 8. A choice of 4, say, goes out as 8 here, and poll sends the 4
  // once the session is ready.
  wishes.resolution = colour_.resolution >= 8 ? colour_.resolution : 8;
  // No limit on tiles in flight while the link keeps up, the slow-link setting when not.
  wishes.fitAllowanceToLink = true;
  wishes.compressionLevel = compression_;
  return wishes;
}

void varrowApp::poll() {
  static bool busy = false;  // message boxes and the dialog run nested event loops
  // While a box or dialog opened from here is up, the session is not polled. Every return below
  // has to clear busy, or polling stops for good.
  if (busy) return;
  busy = true;
  // This can end, replace or start the session, so session_ is tested only afterwards.
  pollRendezvous();
  if (!session_) {
    busy = false;
    return;
  }
  if (!showingRelayed()) session_->poll();  // the rendezvous viewer polls a relayed one
  // Lines from the host bring the whiteboard forward; shapes are painted as they arrive.
  if (boardWindow_) boardWindow_->periodic();
  if (messageWindow_) messageWindow_->periodic();
  if (filesWindow_) filesWindow_->periodic();
  watchHost();
  media_.tick();
  if (hasCopiedText_) {
    Fl::copy(copiedText_.c_str(), static_cast<int>(copiedText_.size()), 1);
    hasCopiedText_ = false;
    window_->setStatus("The host's clipboard text is now in the local clipboard.");
  }
  std::string ending;
  bool askAgain = sessionPeer_.empty();  // a friend's desktop is offered again through Friends
  // The order decides which explanation wins: a refused password or changed display is more
  // telling than the plain end that may come with it.
  if (passwordRefused_) {
    ending = refusedPasswordText();
  } else if (session_->monitorChanged()) {
    ending = monitorChangedText();
  } else if (sessionEnded_ || session_->phase() == viewerPhase::ended) {
    // A refusal the host sent just before closing says more than the closed stream.
    ending = !pendingMessage_.empty() ? pendingMessage_ : sessionEndedText(endReason_.empty() ? session_->endReason() : endReason_);
    pendingMessage_.clear();
  }
  if (!ending.empty()) {
    // busy is still set, so ticks during the dialog that this may open do not poll a session that
    // is just being started.
    endSession(ending, askAgain);
    busy = false;
    return;
  }
  if (viewing()) {
    if (!settingsSent_) {
      // Reduced palettes and grey are asked for once the picture flows.
      if (colour_.resolution < 8 || colour_.grey) session_->sendResolution(colour_.resolution, colour_.grey);
      // Zoom 1 needs no message, just as 8 or more without grey needs none above.
      if (zoom_ != 1) session_->sendZoom(zoom_);
      settingsSent_ = true;
    }
    if (!mediaAnnounced_) {
      media_.announce();
      mediaAnnounced_ = true;
    }
    followPicture();
  }
  if (!pendingMessage_.empty()) {
    const std::string text = pendingMessage_;
    pendingMessage_.clear();
    showMessage(text);
  }
  updateStatus();
  busy = false;
}

void varrowApp::endSession(const std::string& message, bool askAgain) {
  if (session_ && session_->phase() != viewerPhase::ended) {
    // Leaving a relayed session also tells the friend, whose share then ends.
    if (showingRelayed() && rendezvous_)
      rendezvous_->leaveRelayed();
    else
      session_->disconnect();
  }
  // The windows and media_ were given this session, so they let go of it before dropSession frees
  // it.
  closeWhiteboard();
  closeMessagesAndFiles();
  media_.attach(nullptr);
  dropSession();
  // watchHost looks at session_, so it runs after the drop to let go of the old socket.
  watchHost();
  window_->setConnected(false);
  window_->setStatus(message);
  // What the host showed last is no longer its screen.
  window_->showEnded(message.empty() ? "Not connected." : message);
  window_->setHostTitle("");
  // With an empty shadow, followPicture converts the whole of the next picture.
  shadow_.clear();
  // Last, because connectNow may set up a new session that the steps above would take down again.
  if (askAgain && !quitting_) connectNow(message);
}

void varrowApp::showSession(std::unique_ptr<viewerSession> owned) {
  // The assignment destroys an earlier owned session, so its windows must be closed before this
  // call.
  ownedSession_ = std::move(owned);
  session_ = ownedSession_.get();
  watchSession();
}

void varrowApp::showRelayedSession() {
  ownedSession_.reset();
  // session_ only borrows here: the session lives in rendezvous_ and has to be dropped before
  // rendezvous_ is replaced or reset.
  session_ = rendezvous_->relayedSession();
  watchSession();
}

void varrowApp::dropSession() {
  ownedSession_.reset();
  session_ = nullptr;
}

void varrowApp::followPicture() {
  const viewerPicture& picture = session_->picture();
  pictureView& view = window_->picture();
  if (picture.depth == 0 || picture.width <= 0 || picture.height <= 0) {
    // The host sends nothing for a screen that is still black (the picture starts black), so
    // until the first tile the view shows a black screen of the host's size.
    const int width = (session_->hostWidth() + zoom_ - 1) / zoom_, height = (session_->hostHeight() + zoom_ - 1) / zoom_;
    // The size above is rounded up: a host 1025 wide at zoom 2 gives (1025 + 1) / 2 = 513. The
    // comparison keeps later polls from blanking the same black picture again.
    if (width > 0 && height > 0 && (width != view.pictureWidth() || height != view.pictureHeight())) {
      view.setPictureSize(width, height);
      window_->fitToPicture();
    }
    return;
  }
  if (picture.width != view.pictureWidth() || picture.height != view.pictureHeight()) {
    view.setPictureSize(picture.width, picture.height);
    window_->fitToPicture();
    // The test for a fresh shadow compares byte counts, and 800 x 600 and 600 x 800 can have the
    // same one, so a new shape has to empty the shadow itself.
    shadow_.clear();
  }
  // With neither counter moved there is nothing new, and the row comparison is skipped.
  if (session_->tilesReceived() == shownTiles_ && session_->resetsReceived() == shownResets_) return;
  shownTiles_ = session_->tilesReceived();
  shownResets_ = session_->resetsReceived();
  // Only the rows that differ from what the view shows are converted and drawn again.
  const screenInfo source{const_cast<uint8_t*>(picture.pixels.data()), picture.bytesPerPixel(), picture.rowBytes(),
                          static_cast<uint32_t>(picture.width), static_cast<uint32_t>(picture.height)};
  const size_t rowBytes = picture.rowBytes();
  // A shadow of another size or depth says nothing about what the view shows, so every row then
  // counts as changed.
  const bool fresh = shadow_.size() != rowBytes * picture.height || shadowDepth_ != picture.depth;
  // This also gives the shadow the size that the memcpy below relies on.
  if (fresh) shadow_.assign(picture.pixels.begin(), picture.pixels.begin() + rowBytes * picture.height);
  for (int32_t top = 0; top < picture.height;) {
    auto rowDiffers = [&](int32_t row) {
      return fresh || std::memcmp(picture.pixels.data() + row * rowBytes, shadow_.data() + row * rowBytes, rowBytes) != 0;
    };
    if (!rowDiffers(top)) {
      ++top;
      continue;
    }
    // Neighbouring changed rows go over as one band. With rows 2, 3 and 7 changed, putPixels gets
    // top 2 with height 2, then top 7 with height 1.
    int32_t bottom = top + 1;
    while (bottom < picture.height && rowDiffers(bottom)) ++bottom;
    view.putPixels(source, picture.depth, colours_->globalMap, 0, top, picture.width, bottom - top);
    // The shadow has to follow the view, or these rows would count as changed again at the next
    // tile.
    std::memcpy(shadow_.data() + top * rowBytes, picture.pixels.data() + top * rowBytes, (bottom - top) * rowBytes);
    top = bottom;
  }
  shadowDepth_ = picture.depth;
}

void varrowApp::noteProblem(const std::string& text) {
  // A problem noted before run has made the window is dropped.
  if (window_) window_->setStatus(text);
}

// The text may come from the host, so it goes through %s; a percent sign in it would otherwise be
// read as a format.
void varrowApp::showMessage(const std::string& text) { fl_message("%s", text.c_str()); }

void varrowApp::updateStatus() {
  if (!session_) return;
  std::string text;
  switch (session_->phase()) {
    case viewerPhase::idle:
    case viewerPhase::connecting:
      text = "Connecting to " + (sessionPeer_.empty() ? request_.host : sessionPeer_) + "...";
      break;
    case viewerPhase::proving: text = "Proving the password..."; break;
    case viewerPhase::negotiating: text = "Setting up the session..."; break;
    case viewerPhase::ready: {
      const viewerPicture& picture = session_->picture();
      // Until the first picture brings a depth, the chosen one is shown, at least 8.
      const int depth = picture.depth ? picture.depth : std::max(colour_.resolution, 8);
      text = (sessionPeer_.empty() ? "Connected to " + request_.host + " as " + request_.user
                                   : "Viewing the desktop of " + sessionPeer_) +
             ": " + std::to_string(session_->hostWidth()) +
             " x " + std::to_string(session_->hostHeight()) + ", " + std::to_string(depth) + "-bit";
      if (zoom_ != 1) text += ", zoom 1:" + std::to_string(zoom_);
      if (session_->hostPaused()) text += ", paused";
      text += ".  F8: menu";
      break;
    }
    case viewerPhase::ended: return;
  }
  // Writing only on a change lets other notes, such as the one about the clipboard, stay until the
  // session's own text differs.
  if (text != lastStatus_) {
    lastStatus_ = text;
    window_->setStatus(text);
  }
}

void varrowApp::connectChosen() {
  // No second question from endSession: connectNow below opens the dialog itself.
  if (session_) endSession("Disconnected.", false);
  connectNow("");
}

void varrowApp::disconnectChosen() {
  if (session_) endSession("Disconnected. Choose Connection > Connect... to connect again.", false);
}

void varrowApp::quitChosen() {
  // Set before the session ends, so that nothing on the way can open the connection dialog again.
  quitting_ = true;
  if (session_) endSession("", false);
  window_->hide();
}

void varrowApp::colourChosen(colourChoice choice) {
  // Remembered without a session too: sessionWishes and poll apply it to the next connection.
  colour_ = choice;
  if (viewing()) session_->sendResolution(choice.resolution, choice.grey);
}

void varrowApp::zoomChosen(int factor) {
  zoom_ = factor;
  // The view multiplies pointer positions by this factor, so it has to match the zoom asked of the
  // host.
  window_->picture().setZoom(factor);
  if (viewing()) session_->sendZoom(factor);
}

void varrowApp::compressionChosen(int level) {
  compression_ = level;
  if (viewing()) session_->sendCompressionLevel(level);
}

void varrowApp::pauseChosen(bool paused) {
  paused_ = paused;
  if (viewing()) session_->sendPause(paused);
}

void varrowApp::refreshChosen() {
  // The area is the whole screen in host pixels, not in those of a zoomed picture.
  if (viewing()) session_->sendRefresh(0, 0, session_->hostWidth(), session_->hostHeight());
}

void varrowApp::pasteChosen() {
  // The text arrives later at clipboardText, which tests viewing() again because the session may
  // have ended meanwhile.
  if (viewing()) window_->picture().requestClipboard();
}

void varrowApp::whiteboardChosen() {
  if (boardWindow_) boardWindow_->varerOrudScreen();
}

void varrowApp::openWhiteboard() {
  // The window is built on the pickers, so they are made first, and closeWhiteboard removes them
  // last.
  boardPickers_ = std::make_unique<whiteboardPickers>(session_->boardChoices(), boardPalette_);
  varerOrudWindowHooks hooks;
  hooks.askText = [](const std::string& question, const std::string& proposed) -> std::optional<std::string> {
    // fl_input gives null on Cancel, which becomes nullopt; an empty answer stays an empty string.
    const char* answer = fl_input("%s", proposed.c_str(), question.c_str());
    if (!answer) return std::nullopt;
    return std::string(answer);
  };
  hooks.nowMs = [this] { return tickMilliseconds(clock_.tickCount()); };
  boardWindow_ = std::make_unique<varerOrudWindow>(session_->whiteboard(), *boardPickers_, boardPalette_,
                                                   std::move(hooks));
}

void varrowApp::instantMessageChosen() {
  if (messageWindow_) messageWindow_->show();
}

void varrowApp::filesChosen() {
  // The files window exists only along with a session, so this test covers session_ below as well.
  if (!filesWindow_) return;
  filesWindow_->show();
  session_->files().listDefault();
}

void varrowApp::openMessagesAndFiles() {
  messageWindow_ = std::make_unique<messageWindow>(*session_, clock_);
  filesWindowQuestions questions;
  questions.chooseDownloadFolder = []() -> std::optional<std::filesystem::path> {
    const char* folder = fl_dir_chooser("Download into which folder?", nullptr, 0);
    if (!folder) return std::nullopt;
    return std::filesystem::path(folder);
  };
  questions.chooseUploadFile = []() -> std::optional<std::filesystem::path> {
    const char* file = fl_file_chooser("Upload which file?", "*", nullptr, 0);
    if (!file) return std::nullopt;
    return std::filesystem::path(file);
  };
  questions.chooseOtherName = [](const std::string& taken) -> std::optional<std::string> {
    const std::string question = "The host cannot take the name \"" + printableName(taken) + "\". Choose another name:";
    const char* answer = fl_input("%s", taken.c_str(), question.c_str());
    if (!answer) return std::nullopt;
    return std::string(answer);
  };
  questions.replaceLocalFile = [](const std::filesystem::path& file) {
    // fl_choice numbers its buttons from 0 and gives 0 for Escape, so only a deliberate "Replace
    // it" overwrites the file.
    return fl_choice("%s", "Keep it", "Replace it", nullptr, (file.string() + " exists already.").c_str()) == 1;
  };
  filesWindow_ = std::make_unique<filesWindow>(*session_, std::move(questions));
}

void varrowApp::closeMessagesAndFiles() {
  messageWindow_.reset();
  filesWindow_.reset();
}

void varrowApp::closeWhiteboard() {
  boardWindow_.reset();
  boardPickers_.reset();
}

void varrowApp::copyChosen() {
  if (viewing()) session_->sendCopyRequest();
}

void varrowApp::fitChosen(bool fit) {
  window_->setFit(fit);
  window_->fitToPicture();
}

void varrowApp::fullScreenChosen(bool full) { window_->setFullScreen(full); }

void varrowApp::sendMenuKeyChosen() {
  keyMessage stroke;
  // The view keeps this key for varrow's own menu, so this is its way to the host: a plain stroke
  // without text or modifiers.
  if (viewing() && translateKey(menuKeySym, "", 0, stroke)) key(stroke);
}

bool varrowApp::playHostSoundChosen(bool on) {
  // An empty string means success; the result tells the caller whether the switch took effect.
  const std::string problem = media_.setPlayHostSound(on);
  if (!problem.empty()) showMessage(problem);
  return problem.empty();
}

bool varrowApp::sendMicrophoneChosen(bool on) {
  const std::string problem = media_.setSendMicrophone(on);
  if (!problem.empty()) showMessage(problem);
  return problem.empty();
}

void varrowApp::showHostCameraChosen(bool on) { media_.setShowHostCamera(on); }

bool varrowApp::sendCameraChosen(bool on) {
  const std::string problem = media_.setSendCamera(on);
  if (!problem.empty()) showMessage(problem);
  return problem.empty();
}

void varrowApp::pointer(int32_t x, int32_t y, int32_t buttons, int32_t modifiers) {
  if (viewing()) session_->sendMouseWithModifiers(x, y, buttons, modifiers);
}

void varrowApp::wheel(int32_t delta) {
  if (viewing()) session_->sendWheel(delta);
}

void varrowApp::key(const keyMessage& message) {
  if (!viewing()) return;
  // A stroke carries a character or, when that is 0, the code of a special key.
  if (message.character != 0)
    session_->sendKey(message.character, message.modifiers);
  else
    session_->sendSpecialKey(message.code, message.modifiers);
}

void varrowApp::menuKey() { window_->popUpMenu(); }

void varrowApp::clipboardText(const char* text) {
  if (!viewing() || !text) return;
  session_->sendPaste(cutText(text, pasteLimit).c_str());
  window_->setStatus("The local clipboard text was pasted into the host's front application.");
}

// ---- the rendezvous service

void varrowApp::setRelayCredentials(const std::string& user, const std::string& password) {
  // Empty arguments keep the earlier values. loginChosen copies them into its settings, so a
  // change counts from the next login on.
  if (!user.empty()) relayUser_ = user;
  if (!password.empty()) relayPassword_ = password;
}

void varrowApp::friendsChosen() {
  // Made on first use and then kept. The login and its notes use friendsWindow_ without a null
  // test, so it has to exist before a login starts.
  if (!friendsWindow_) friendsWindow_ = std::make_unique<friendsWindow>(*this, serviceDefaults_);
  friendsWindow_->show();
}

void varrowApp::loginChosen(serviceLogin login, bool createAccount) {
  serviceDefaults_.host = login.host;
  serviceDefaults_.port = login.port;
  serviceDefaults_.name = login.name;
  rendezvousViewerSettings settings;
  settings.wishes = sessionWishes();
  settings.reverseAddress = reverseAddress_;  // a friend connects out to this computer from elsewhere
  settings.relayUserName = relayUser_;
  settings.relayUserPassword = relayPassword_;
  // The relayed session this window shows belongs to the connection that goes now.
  if (showingRelayed()) endSession("Disconnected.", false);
  rendezvous_ = std::make_unique<rendezvousViewer>(clock_, reporter_, settings);
  // A new viewer starts logged out; pollRendezvous compares this flag with its phase to notice the
  // login.
  rendezvousLoggedIn_ = false;
  const bool started = createAccount
                           ? rendezvous_->createAccount(login.host.c_str(), login.port, login.name.c_str(), login.password.c_str())
                           : rendezvous_->login(login.host.c_str(), login.port, login.name.c_str(), login.password.c_str());
  wipeSecret(login.password);
  friendsWindow_->setStatus(started ? (createAccount ? "Creating the account..." : "Logging in...")
                                    : "Could not reach the service at " + login.host + ".");
}

void varrowApp::logoutChosen() {
  // A relayed session lives in rendezvous_, so it ends before the reset below. A session that
  // takeSession handed over is owned here and goes on.
  if (showingRelayed()) endSession("Disconnected.", false);
  if (rendezvous_) rendezvous_->logout();
  rendezvous_.reset();
  rendezvousLoggedIn_ = false;
  if (friendsWindow_) {
    friendsWindow_->setLoggedIn(false);
    friendsWindow_->showInvitation("");
    friendsWindow_->setStatus("Logged out.");
  }
}

void varrowApp::addFriendChosen(const std::string& name) {
  if (rendezvous_) rendezvous_->addFriend(name.c_str());
}

void varrowApp::requestControlChosen(const std::string& friendName) {
  if (!rendezvous_ || !rendezvous_->requestControl(friendName.c_str())) return;
  friendsWindow_->setStatus("Asked \"" + friendName + "\" for control of their desktop...");
}

void varrowApp::invitationAnswered(const std::string& inviter, bool accept) {
  if (!rendezvous_ || !rendezvous_->answerInvitation(inviter.c_str(), accept)) return;
  friendsWindow_->setStatus(accept ? "Accepted; waiting for \"" + inviter + "\" to offer the session..." : "Declined.");
}

void varrowApp::pollRendezvous() {
  if (!rendezvous_) return;
  rendezvous_->poll();
  while (!rendezvous_->notes().empty()) {
    // Copied and taken off the queue before it is handled, because handling can destroy the viewer
    // and its queue.
    const rendezvousNote note = rendezvous_->notes().front();
    rendezvous_->notes().pop_front();
    rendezvousNoted(note);
    if (!rendezvous_) return;  // logged out meanwhile
  }
  // The two sides differ only just after a login or logout, so the friends window is updated on
  // changes and not at every poll.
  if (rendezvousLoggedIn_ != (rendezvous_->phase() == rendezvousPhase::loggedIn)) {
    rendezvousLoggedIn_ = !rendezvousLoggedIn_;
    friendsWindow_->setLoggedIn(rendezvousLoggedIn_);
    if (rendezvousLoggedIn_) friendsWindow_->showFriends(rendezvous_->friends());
    if (!rendezvousLoggedIn_ && rendezvous_->phase() == rendezvousPhase::closed)
      friendsWindow_->setStatus("Not logged in: " + rendezvous_->closeReason() + ".");
  }
  // A friend's desktop: one way connected, so it becomes this window's session.
  if (rendezvous_->hasSession()) {
    if (session_) endSession("", false);
    // A name here marks a friend's session: updateStatus shows it, and poll does not open the
    // connection dialog when the session ends.
    sessionPeer_ = rendezvous_->sessionPeer();
    showSession(rendezvous_->takeSession());
    shownTiles_ = shownResets_ = -1;
    window_->setConnected(true);
    window_->setHostTitle(sessionPeer_);
    friendsWindow_->setStatus("Connected to the desktop of \"" + sessionPeer_ + "\".");
    updateStatus();
  }
  // Through the relay: the session stays the rendezvous viewer's, this window shows it.
  if (relayedStarted_ && rendezvous_->relayedSession()) {
    // Set by the relay note and kept until the session exists. Without clearing it, each poll
    // would end and show the same session again.
    relayedStarted_ = false;
    if (session_) endSession("", false);
    sessionPeer_ = rendezvous_->relayPeer();
    showRelayedSession();
    shownTiles_ = shownResets_ = -1;
    window_->setConnected(true);
    window_->setHostTitle(sessionPeer_);
    friendsWindow_->setStatus("Viewing the desktop of \"" + sessionPeer_ + "\" through the service's relay.");
    updateStatus();
  }
}

void varrowApp::rendezvousNoted(const rendezvousNote& note) {
  const std::string who = "\"" + note.name + "\"";
  switch (note.type) {
    case serviceTextType: friendsWindow_->setStatus(note.text); break;
    case loginStatusType:
      // Success gets no text here; the friends list note reports it.
      if (!note.value) friendsWindow_->setStatus("The service refused this user name and password.");
      break;
    case friendsListType: friendsWindow_->setStatus("Logged in as " + note.name + "."); break;
    case buddyPresenceType:
    case buddyRemovedType: friendsWindow_->showFriends(rendezvous_->friends()); break;
    case createNewUserResultType:
      friendsWindow_->setStatus(note.value ? "The account " + who + " was made. Log in with it now."
                                           : "The account was not made.");
      break;
    case loggedInElsewhereType:
      // Only "Yes" gives 1. "No" or Escape gives up this login instead of the other one.
      if (fl_choice("You are already logged in from another location.  Log that location off?", "No", "Yes", nullptr) == 1)
        rendezvous_->logOffElsewhere();
      else
        logoutChosen();
      break;
    case forceNewPasswordType: {
      const char* chosen = fl_password("This is your first time logging in.  Please enter a new password:", "");
      // Cancel counts as an empty password, and without an accepted new one the login is given up.
      std::string password = chosen ? chosen : "";
      if (password.empty() || !rendezvous_->changePassword(password.c_str())) logoutChosen();
      wipeSecret(password);
      break;
    }
    case closeConnectionType: friendsWindow_->setStatus("You were logged off: you logged in from another location."); break;
    case inviteControlDesktopDeliveryType:
      friendsWindow_->showInvitation(note.name);
      friendsWindow_->show();
      break;
    case requestResponseDeliveryType:
      if (note.value == responseDeclined) friendsWindow_->setStatus(who + " declined your request.");
      if (note.value == responseIsViewingApplication)
        friendsWindow_->setStatus(who + " runs a viewer and cannot share a desktop.");
      break;
    case directOfferType: friendsWindow_->setStatus(who + " offers their desktop; connecting..."); break;
    case relayViewPeerType:
      // The rendezvous viewer has already replaced an earlier relayed session with the new
      // one: what this window showed is gone, so it is only forgotten.
      if (showingRelayed()) {
        // With session_ null, endSession skips its farewell; otherwise leaveRelayed would reach
        // the new relayed session.
        session_ = nullptr;
        endSession("", false);
      }
      // pollRendezvous takes the session up once relayedSession() returns one.
      relayedStarted_ = true;
      friendsWindow_->setStatus("Neither a direct nor a reverse connection to " + who +
                                " worked; connecting through the service's relay...");
      break;
    case loginResponseType: friendsWindow_->setStatus(note.text); break;
    default: break;
  }
}

}  // namespace pendrel
