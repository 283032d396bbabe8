// Start-up, the two drivers, sharing and quitting.

#include "shell/shell_app.h"

#include <FL/Fl.H>

#include <cstdio>

#include "platform/folders.h"
#include "platform/program_icon.h"
#include "shell/local_ip.h"
#include "shell/quit_signal.h"
#include "updater/launch_program.h"
#include "updater/update_signature.h"

namespace pendrel {

void shellReporter::modalMessage(const std::string& text) { askok(text); }
void shellReporter::alertMessage(const std::string& text) { app_.addAlertMessage(text); }
void shellReporter::eventMessage(const std::string& text) { app_.addAlertMessage(text, false); }

// The reporter and the lambdas receive this while the object is still being built. The reporter
// merely stores the reference, and the offer control's lambdas read session_ and setup_ when
// called, because session_ is still null here and setup_ is initialized after offerControl_.
shellApp::shellApp(shellServices services)
    : services_(std::move(services)),
      clock_(services_.clock),
      display_(services_.display),
      reporter_(*this),
      myPrefs_(reporter_, clock_),
      setupModel_(users_, myPrefs_, dialogs_),
      lanService_(reporter_, [this] { return lanAnnouncement(); }),
      offerControl_([this] { return session_.get(); }, display_, [this] {
        if (isvisible(setup_.window)) refreshSetupWindow();
      }) {
  web_.onFailure([this](const std::string& text) { addAlertMessage(text); });
}

shellApp::~shellApp() {
  // The pending timeout carries a raw pointer to this object, so it is removed before anything it
  // uses is torn down.
  stopTaskTimer();
  // The devices' threads end before the session they report to.
  if (session_) {
    // The session was given plain pointers to the sound and camera objects, so both are detached
    // before those objects are destroyed.
    session_->attachSound(nullptr);
    session_->attachCamera(nullptr);
  }
  sound_.reset();
  camera_.reset();
}

// The sound and the camera beside the session, on the machine's devices; without a device
// the windows still show, and switching on reports the device missing.
void shellApp::makeSoundAndCamera() {
  // One device alone is not enough: if either is absent, sound_ stays null, which is why its other
  // users here test it first.
  if (services_.microphone && services_.speakers) {
    sound_ = std::make_unique<sessionSound>(*services_.microphone, *services_.speakers, clock_);
    session_->attachSound(sound_.get());
  }
  char devicePath[prefTextSize];
  myPrefs_.getPref("cameradevice", devicePath);
  if (services_.openCamera) cameraDevice_ = services_.openCamera(devicePath[0] ? devicePath : "/dev/video0");
  // No opener, or an opener that returned nothing, leaves camera_ null. Otherwise the device must
  // outlive camera_, which refers to it; cameraDevice_ is declared first and is therefore
  // destroyed later.
  if (!cameraDevice_) return;
  camera_ = std::make_unique<sessionCamera>(*cameraDevice_, clock_);
  session_->attachCamera(camera_.get());
}

std::string shellApp::getLocalIP() const { return pendrel::getLocalIP(); }

int shellApp::main() {
  // A quit request during start-up waits for the driver, which saves before leaving; one that
  // comes while a dialog waits for an answer ends the dialog.
  const int quitDescriptor = installQuitSignals();
  initapp("Pendrel");
  setprogramicon(programIconPixels(programIcon::pendrel), programIconSize);
  if (services_.watchDisplayLoss) services_.watchDisplayLoss([this] { displayLost(); });
  // The callback just records the request. If there is no descriptor to watch, periodic() still
  // polls for the signal, so the request is noticed at a tick instead.
  if (quitDescriptor >= 0) watchreadable(quitDescriptor, [this] {
    if (takeQuitSignal()) requestQuit();
  });
  // The folders are set before the file is loaded, and the loading comes before the session, the
  // devices and the windows, which read their settings from the store.
  myPrefs_.useStandardFolders();
  myPrefs_.loadPrefsFromFile(preferencesFileName);
  myPrefs_.onStoreWindowPositions([this](appPreferences&) { saveAllWindowsToPrefs(); });
  myPrefs_.onStoreUsers([this](appPreferences&) { saveUsersAndPasswordsToPrefs(); });

  // While a session is offered to a friend, only the offer's one-time user may log in.
  userTableReader ownUsers = readUsersTable(users_);
  // The choice between the offered user and the table is made at each call, so the start or end of
  // an offer takes effect without rebuilding the session.
  userTableReader users = [this, ownUsers] {
    if (std::optional<userCredentials> offered = offerControl_.offeredUser()) return std::vector<userCredentials>{*offered};
    return ownUsers();
  };
  shareSessionServices sessionServices{clock_, reporter_, myPrefs_, display_, services_.input, users};
  sessionServices.clipboard = services_.clipboard;
  sessionServices.front = services_.front;
  sessionServices.pollLanService = [this] { lanService_.broadcastServicePeriodic(); };
  sessionServices.hints = services_.hints;
  session_ = std::make_unique<shareSession>(std::move(sessionServices));
  makeSoundAndCamera();
  messages_ = std::make_unique<sessionInstantMessages>(*session_, nullptr);
  files_ = std::make_unique<sessionFiles>(*session_, reporter_);

  // The windows and the updater are built before initializeClient(), which uses main_.window and
  // connects the whiteboard to the relay only if varerOrud_ already exists.
  buildMainWindow();
  buildMenuBar();
  aboutGui();
  optionsGui();
  netStatsGui();
  shareInitGui();
  IMGui();
  soundGui();
  shareOptionsGui();
  varerOrudGui();
  alertMessageGui();
  cameraGui();
  autoUpdaterGui();
  setSoundOptionsFromPrefs();
  setCameraOptionsFromPrefs();
  initializeClient();
  // The drivers run from here on, so that a viewer is served while a start-up question waits
  // for an answer (on a desktop nobody watches, it may wait for good).
  settimerfn([this](void*) { periodic(); }, nullptr);
  settimer(10);
  installTaskTimer();

  moveAllWindowsFromPrefs();
  show(main_.window);
  setFocus(main_.focusBox);
  if (services_.markOwnWindow) services_.markOwnWindow(getWindowPtr(main_.window));

  rendezvousWindows_->showLoginWindow();
  if (shareOptions_.autoShare) {
    shareInitScreen(false);
    shareOKClicked();
  }
  followAutoDetectLan();
  openUpLoadDirectory();
  rendezvousWindows_->offerFreeAccount();
  updater_->testUpdaterStartup();
  mainloop();
  // menuQuit() has normally stopped the timer already, and a second stop does nothing; this call
  // covers a main loop that ended some other way.
  stopTaskTimer();
  endapp();
  return 0;
}

void shellApp::IMGui() {
  notice_ = std::make_unique<newMessageNotice>(services_.attention, services_.front, 0, reporter_);
  instantMessageSenders senders;
  senders.sendInstantMessage = [this](const std::string& text) { messages_->sendInstantMessage(text.c_str()); };
  senders.sendUserIsTyping = [this] { messages_->sendUserIsTyping(); };
  senders.shown = [this](uint64_t window) {
    if (services_.markOwnWindow) services_.markOwnWindow(window);
  };
  instantMessages_ =
      std::make_unique<instantMessageWindow>(myPrefs_, clock_, *notice_, std::move(senders), protectedFieldTag);
  instantMessages_->IMGui();
  // The two objects need each other: the window sends through messages_, and messages_ shows its
  // text in the window. So messages_ is created with a null view and gets the real one here.
  messages_->setView(instantMessages_.get());
}

void shellApp::IMScreen() { instantMessages_->IMScreen(); }

// A missing folder is reported as an alert and start-up goes on; files_ is then simply not given a
// folder.
void shellApp::openUpLoadDirectory() {
  const folderResult folder = uploadFolder(currentFolderEnvironment());
  if (!folder.ok()) {
    addAlertMessage("The shared folder could not be found: " + folder.error);
    return;
  }
  files_->openUpLoadDirectory(folder.path);
}

// One tick of the main driver. A dialog opened inside a tick runs its own event loop, so the timer
// can call this method again before the first call has returned. periodicBusy_ keeps such a nested
// call from running the session and window steps a second time.
void shellApp::periodic() {
  if (quitDone_) return;
  if (periodicBusy_) {
    // A question of the tick is up: the service connection is still served.
    if (rendezvous_) rendezvous_->keepServiceAlive();
    return;
  }
  periodicBusy_ = true;
  if (takeQuitSignal()) requestQuit();
  // Quitting waits until no dialog is open, because menuQuit() destroys objects that the code
  // waiting beneath a dialog may still use when it resumes.
  if (gQuit_ && modaldepth() == 0) menuQuit();
  // The quit just above may have gone through, and then the client is already released and the
  // rest of the tick must not run.
  if (!quitDone_) {
    session_->callThisFunction();
    updateSoundWin();
    updateCameraWin();
    if (updater_->installPending()) updater_->updateApplication();
    // This follows the session's step, so a shorter period that the step brought about is picked
    // up in the same tick.
    followTaskPeriod();
    updateStats();
    mainFuncPeriodic();
  }
  periodicBusy_ = false;
}

// The interrupt-time task: a second timer on the main thread at the session's period.
namespace {
// FLTK timeouts fire once, so each expiry arms the next. Fl::repeat_timeout counts from the time
// the last one was due, which keeps the pace from drifting. The delay is converted from
// milliseconds to seconds: 250 becomes 0.25.
void taskTimeout(void* data) {
  auto app = static_cast<shellApp*>(data);
  app->taskFunction();
  // Re-arming after a quit would bring back a timer that stopTaskTimer() may just have removed.
  if (app->quitting()) return;
  Fl::repeat_timeout(app->armTaskTimer() / 1000.0, taskTimeout, data);
}
}  // namespace

// Without a session the period is 250 ms. The value is remembered because followTaskPeriod()
// compares the session's current wish with what the pending timeout was armed with.
int32_t shellApp::armTaskTimer() {
  armedTaskDelay_ = session_ ? session_->timerDelay() : 250;
  return armedTaskDelay_;
}

void shellApp::installTaskTimer() {
  if (taskTimerRunning_) return;
  taskTimerRunning_ = true;
  // The 10 here is in milliseconds and must agree with the 0.01 seconds below, or
  // followTaskPeriod() would compare against a wrong delay.
  armedTaskDelay_ = 10;
  Fl::add_timeout(0.01, taskTimeout, this);
}

void shellApp::followTaskPeriod() {
  // A viewer that became ready shortens the period; waiting out the idle period first would
  // hold the screen back for up to 250 ms.
  if (!taskTimerRunning_ || !session_ || session_->timerDelay() >= armedTaskDelay_) return;
  // Armed at 250 with the session now asking for 20, the timeout is replaced by one of 0.02
  // seconds. In the opposite case nothing happens here, and the longer period starts at the next
  // expiry. The old timeout must go first: both would re-arm themselves, and the task would run on
  // two chains.
  Fl::remove_timeout(taskTimeout, this);
  Fl::add_timeout(armTaskTimer() / 1000.0, taskTimeout, this);
}

void shellApp::stopTaskTimer() {
  if (!taskTimerRunning_) return;
  Fl::remove_timeout(taskTimeout, this);
  taskTimerRunning_ = false;
}

// The LAN service is polled even when the session has no timer task installed, so its answers do
// not depend on a share running.
void shellApp::taskFunction() {
  if (session_ && session_->timerTaskInstalled()) session_->taskFunction();
  lanService_.broadcastServicePeriodic();
}

void shellApp::autoUpdaterGui() {
  // updater_ is created at the end of this method; the lambda looks it up when Cancel is clicked,
  // not now.
  updaterWindow_.autoUpdaterGui([this] { updater_->cancelClicked(); });
  updaterServices services{dialogs_, myPrefs_, clock_};
  services.applicationFolder = applicationFolder().path;
  services.currentApplicationName = runningProgramName();
  services.trashFolder = trashFolder(currentFolderEnvironment()).path;
  services.publisherKey = publisherPublicKey();
  services.preferencesFileName = preferencesFileName;
  // The claim on the preferences folder is given up before the launch, because the new program
  // starts while this one is still running.
  services.launch = [this](const std::filesystem::path& program) {
    if (services_.releasePreferencesFolder) services_.releasePreferencesFolder();
    return launchProgram(program);
  };
  // This is the ordinary quit, so it can be refused while a viewer who is not an administrator is
  // connected.
  services.quit = [this] { menuQuit(); };
  services.view = &updaterWindow_;
  // The client is created after the updater and released before it, so it may be absent when this
  // runs.
  services.closeServiceStream = [this] {
    if (rendezvous_) rendezvous_->dropServiceConnection();
  };
  updater_ = std::make_unique<autoUpdater>(std::move(services));
}

// The values are gathered afresh at each call. When nothing is listening, the port is the stored
// "defaultport" as it stands, or 0 if there is none.
shareAnnouncement shellApp::lanAnnouncement() const {
  shareAnnouncement announcement;
  announcement.address = getLocalIP();
  // The port really listened on: a "defaultport" out of range is replaced by 7000.
  announcement.port = areWeListening() ? session_->listeningPort()
                      : myPrefs_.prefExists("defaultport") ? myPrefs_.getPref("defaultport", static_cast<int32_t*>(nullptr))
                                                           : 0;
  char name[prefTextSize];
  announcement.computerName = myPrefs_.getPref("computernameb", name);
  // The count is checked first because an empty table has no user 0.
  if (shareOptions_.showFirstUser && users_.numberOfUsers() > 0) announcement.firstUser = users_.user(0).name;
  announcement.listening = areWeListening();
  announcement.connected = areWeConnected();
  return announcement;
}

void shellApp::followAutoDetectLan() {
  if (shareOptions_.autoDetectLan)
    lanService_.startBroadcastService();
  else
    lanService_.stopBroadcastService();
}

// The rendezvous client, its windows and the "Login" menu; its tick runs in the session
// driver's order.
void shellApp::initializeClient() {
  // Several of these lambdas use relayed_, which initializeSharesArray() creates after the client;
  // they must not be called before that.
  rendezvousServices services{clock_, reporter_, dialogs_, myPrefs_, &offerControl_};
  services.openDownloadPage = [this] {
    char address[prefTextSize];
    myPrefs_.getPref("downloadpage", address);
    web_.launchWebPage(address[0] ? address : "localhost/pendrel/download");
  };
  services.updateOffered = [this](const std::string& question, const std::string& fileName,
                                  const std::string& secondFileName, uint64_t size) {
    return updater_->offerReceived(question, fileName, secondFileName, size);
  };
  services.updatePieceArrived = [this](const uint8_t* bytes, uint32_t count) { updater_->addBytesToUpdateFile(bytes, count); };
  services.relayShareStart = [this](const std::string& peer) { relayed_->startRelayedShare(peer); };
  services.relayedMessage = [this](const std::string& peer, int channel, const uint8_t* data, int32_t length) {
    relayed_->unwrap(peer, channel, data, length);
  };
  services.relayDisplayDelivered = [this] { relayed_->displayDelivered(); };
  services.relayPeerOffline = [this](const std::string& user) { return relayed_->peerOffline(user); };
  services.relayEnded = [this](bool viewerLeft) {
    if (viewerLeft) relayed_->viewerLeft();
    else relayed_->sharerLeft();
  };
  rendezvous_ = std::make_unique<rendezvousClient>(services);
  initializeSharesArray();
  rendezvousWindows_ = std::make_unique<rendezvousWindows>(*rendezvous_, myPrefs_,
                                                           [this](const std::string& address) { web_.launchWebPage(address); });
  rendezvousWindows_->friendsListGui();
  rendezvousWindows_->chatRoomListGui();
  rendezvousWindows_->portTestGui();
  rendezvousWindows_->loginGui();
  rendezvousWindows_->attachRoomBoard(boardChoices_, boardPalette_, [this] {
    if (boardPickers_) boardPickers_->showHidden();
  });
  addto(main_.window);
  rendezvousWindows_->setNewMessageNotice([this](unsigned long window) {
    if (notice_) notice_->notifyUserNewIM(window);
  });
  rendezvousWindows_->buildLoginMenu();
  // This lambda and the next use rendezvous_ without a null test, so releaseClient() takes them
  // off the session before it destroys the client.
  session_->setRendezvousStep([this] { rendezvous_->maintainClient(); });
  session_->setPortTestString([this] { return rendezvous_->portTestOutstanding() ? rendezvous_->randomTestString() : std::string(); });
}

// The relayed shares: their messages go out wrapped on the service stream, and while one
// runs the direct share is off.
void shellApp::initializeSharesArray() {
  relayedSharesServices services{clock_, reporter_, myPrefs_, display_, services_.input};
  services.wrap = [this](const std::string& peer, int channel, int32_t length, const void* data) {
    return rendezvous_->sendObjectDataToUser(peer, channel, length, data);
  };
  services.serviceStreamExists = [this] { return rendezvous_ && rendezvous_->serviceStream() != nullptr; };
  services.endDirectShare = [this] {
    // The listening state is noted before stopSharing() changes it. A share that was listening is
    // started again by restoreDirectShare; one that was off stays off.
    listenedBeforeRelay_ = areWeListening();
    session_->stopSharing();
  };
  services.restoreDirectShare = [this] {
    if (listenedBeforeRelay_) startSharing();
  };
  services.sendShareDisconnect = [this](const std::string& peer) { rendezvous_->sendShareDisconnectFarreach(peer); };
  services.pollLanService = [this] { lanService_.broadcastServicePeriodic(); };
  services.whiteboardArrived = [this](const uint8_t* data, int32_t length) {
    if (varerOrud_) varerOrud_->whiteboard().drawCallBack(data, length);
  };
  services.soundArrived = [this](const uint8_t* data, int32_t length) {
    if (sound_) sound_->soundCallBack(data, length);
  };
  relayed_ = std::make_unique<relayedShares>(std::move(services));
  // The outlet outlives the relay, so it tests relayed_ at each call and returns false once
  // releaseClient() has destroyed it.
  if (varerOrud_)
    varerOrud_->setOtherOutlet([this](int channel, const uint8_t* message, int32_t length) {
      return relayed_ && relayed_->sendToRelayedViewer(channel, message, length);
    });
  session_->setRelayStep([this] { relayed_->maintainSharingPassThrough(); });
}

// The session's steps are cleared before the objects they call are destroyed. The relay and the
// windows go before rendezvous_, because the relay's services call it and the windows hold a
// reference to it.
void shellApp::releaseClient() {
  if (session_) session_->setRelayStep(nullptr);
  relayed_.reset();
  if (session_) {
    session_->setRendezvousStep(nullptr);
    session_->setPortTestString(nullptr);
  }
  rendezvousWindows_.reset();
  rendezvous_.reset();
}

// Returns 1 when the session was told to start and -1 when the display cannot be shared. The
// layout is read after describe(). Depths of 4, 2 and 1 bytes per pixel are accepted, so a packed
// display of 3 bytes is refused, and any share already running is stopped.
int32_t shellApp::startSharing() {
  const bool readable = display_.describe();
  const uint32_t depth = display_.layout().bytesPerPixel;
  if (!readable || (depth != 4 && depth != 2 && depth != 1)) {
    askok("Millions (32-bit), Thousands (16-bit) and 256 colors supported.  Please change your settings and choose "
          "Share again.");
    session_->stopSharing();
    return -1;
  }
  session_->startSharing();
  return 1;
}

// Nothing is torn down here: the flags are set and open dialogs are ended, and the next tick
// outside a dialog calls menuQuit(). quitBySignal_ makes that call skip the administrator check.
void shellApp::requestQuit() {
  gQuit_ = 1;
  quitBySignal_ = true;
  breakmodals();
}

void shellApp::mainWinDelete() {
  if (askyesno("Are you sure you want to quit Pendrel?")) menuQuit();
}

void shellApp::displayLost() {
  std::fprintf(stderr, "pendrel: the X server has gone away; the viewer is told and the preferences are saved\n");
  // The watch is installed before the session is created, so the display can be lost while there
  // is none.
  if (session_) session_->endForLostDisplay();
  // The users table lives in the share setup window's model, which holds no X resource.
  saveUsersAndPasswordsToPrefs();
  myPrefs_.savePrefsToFile(preferencesFileName);
  lanService_.stopBroadcastService();
  // From here on periodic() and menuQuit() return at once, and the timer task no longer re-arms
  // itself.
  quitDone_ = true;
}

void shellApp::menuQuit() {
  // A request that comes while the refusal is up stays pending and is answered after it (a
  // signal ends the refusal and is obeyed).
  if (quitBusy_ || quitDone_) return;
  quitBusy_ = true;
  if (!quitBySignal_ && areWeConnected() && !session_->connectedUserIsAdministrator()) {
    // Cleared before the message, not after it, so that a signal arriving while the message is up
    // is not wiped out.
    gQuit_ = 0;
    // While the message is up the interrupt-time task keeps the connection served.
    int32_t& freeze = session_->flags().freezeForMaintain;
    const bool lowered = freeze > 0;
    // The count is lowered by one for the message and raised again by the same one: 1 becomes 0
    // and then 1. A count of 0 is left alone, so it cannot go negative.
    if (lowered) --freeze;
    askok("Only Connected Administrators Can Quit Pendrel Remotely");
    if (lowered) ++freeze;
    quitBusy_ = false;
    return;
  }
  if (sound_) {
    sound_->closeSoundIn();
    sound_->closeSoundOut();
  }
  if (camera_) camera_->shutDownCamera();
  // Both timers stop before the teardown, so no tick or task runs against a half-released
  // application.
  stopTaskTimer();
  settimer(0);
  session_->stopSharing();
  // The two save calls put window places and users into the store, and savePrefsToFile() then
  // writes it out, so they must come first. Window places are read while the windows still exist.
  saveAllWindowsToPrefs();
  saveUsersAndPasswordsToPrefs();
  myPrefs_.savePrefsToFile(preferencesFileName);
  lanService_.stopBroadcastService();
  releaseClient();
  quitDone_ = true;
  quitBusy_ = false;
  exitapp();
}

}  // namespace pendrel
