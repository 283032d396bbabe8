#pragma once
// The application: the preference store, the users table, the desktop session and every
// window of the shell, in one state object. Toolkit callbacks reach it through the lambdas
// they were built with; nothing here is a loose global.

#include <array>
#include <deque>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "discovery/broadcast_service.h"
#include "channels/varer_orud_window.h"
#include "channels/whiteboard_palette.h"
#include "channels/whiteboard_pickers.h"
#include "channels/session_camera.h"
#include "channels/session_sound.h"
#include "channels/instant_message_window.h"
#include "channels/new_message_notice.h"
#include "foundation/preferences.h"
#include "foundation/reporting.h"
#include "foundation/share_users.h"
#include "platform/frame_buffer.h"
#include "platform/input.h"
#include "platform/ticks.h"
#include "relay/relayed_shares.h"
#include "rendezvous/rendezvous_client.h"
#include "rendezvous/rendezvous_windows.h"
#include "session/session_whiteboard.h"
#include "session/session_files.h"
#include "session/session_instant_messages.h"
#include "session/share_session.h"
#include "shell/network_rates.h"
#include "shell/option_values.h"
#include "shell/share_offer_control.h"
#include "shell/share_setup_model.h"
#include "shell/toolkit/toolkit.h"
#include "shell/web_page.h"
#include "updater/auto_updater.h"
#include "updater/auto_updater_window.h"

namespace pendrel {

class shellApp;

// Modal reports become askok dialogs, alerts lines of the alert-messages window.
class shellReporter final : public reporter {
 public:
  explicit shellReporter(shellApp& app) : app_(app) {}
  void modalMessage(const std::string& text) override;
  void alertMessage(const std::string& text) override;
  // What happened to viewers is kept in the same log without bringing its window forward over
  // the window the user works in.
  void eventMessage(const std::string& text) override;

 private:
  shellApp& app_;
};

// Lines the alert-messages window keeps; older ones make room for new ones.
inline constexpr size_t alertLineLimit = 500;

struct mainWindowState {
  ttt window = nullptr;
  ttt startStopButton = nullptr;
  ttt disconnectButton = nullptr;
  ttt statusLabel = nullptr;
  ttt focusBox = nullptr;
  ttt disconnectItem = nullptr;
  bool startDisplayed = true;
  bool connectedTextShown = false;
  std::string statusText = "Not Connected.";
  bool viewerLoggedIn = false;
  bool periodicStampSet = false;
  uint32_t periodicStamp = 0;
};

struct shareSetupWindowState {
  ttt window = nullptr;
  ttt nameField = nullptr, addressField = nullptr, portField = nullptr;
  ttt newUserButton = nullptr, deleteUserButton = nullptr, moveUpButton = nullptr, moveDownButton = nullptr;
  ttt userList = nullptr, passwordField = nullptr, administratorBox = nullptr, disabledBox = nullptr;
  ttt cancelButton = nullptr, shareButton = nullptr, focusField = nullptr;
  bool shareDisplayed = true;
  bool leave = false;
  bool leftWithOK = false;
  std::string globalPassWord;
};

struct optionsWindowState {
  ttt window = nullptr;
  std::array<ttt, 5> boxes{};
  connectionOptionsModel model;
  bool leave = false;
  bool leftWithOK = false;
};

struct shareOptionsWindowState {
  ttt window = nullptr;
  std::array<ttt, 5> boxes{};  // in the order of shareOptionKeys; autodetectwan is hidden
  ttt accountField = nullptr, accountPasswordField = nullptr, computerNameField = nullptr, focusField = nullptr;
  maskedFieldEditor accountPassword;
  bool leave = false;
  bool leftWithOK = false;
  // Program-wide values read by the session and the LAN service.
  bool autoShare = false, autoDetectLan = true, autoDetectWan = false, showFirstUser = true;
  bool localHasMousePriority = true;
  std::string wanName, wanPassword;
};

struct statsWindowState {
  ttt window = nullptr;
  ttt status = nullptr, verification = nullptr, encryption = nullptr, freeMemory = nullptr;
  ttt totalRead = nullptr, totalSent = nullptr;
  ttt hourIn = nullptr, hourOut = nullptr, minuteIn = nullptr, minuteOut = nullptr, secondIn = nullptr,
      secondOut = nullptr;
  statsPacer pacer;
  directionRates read, sent;
  bool busy = false;
};

struct soundWindowState {
  ttt window = nullptr;
  ttt microphoneBox = nullptr, speakersBox = nullptr, playThroughBox = nullptr, sendBox = nullptr,
      playReceivedBox = nullptr;
  bool leave = false;
  bool seen = false;  // drawn since it was last shown
  uint32_t lastRedraw = 0;
  bool startingUp = false;
  bool prefsWrittenBack = false;
};

struct cameraWindowState {
  ttt window = nullptr;
  ttt localPicture = nullptr, remotePicture = nullptr;
  ttt activateBox = nullptr, sendBox = nullptr, showBox = nullptr;
  std::array<ttt, 4> depthButtons{};
  bool startingUp = false;
};

struct windowPlace {
  const char* stem;
  ttt* window;
};

// The machine services the program runs on; the program hands in the X11 ones.
struct shellServices {
  tickClock& clock;
  frameBuffer& display;
  inputSink& input;
  clipboardService* clipboard = nullptr;
  frontWindowService* front = nullptr;
  // Draws attention to a window when a message arrives while another application is in front.
  attentionService* attention = nullptr;
  // Marks a shown window (its X11 id) as this process's, for the front-window service.
  std::function<void(unsigned long window)> markOwnWindow;
  // Which areas of the display may have changed (none: every pass reads what it compares).
  displayChangeHints* hints = nullptr;
  // Gives up this program's claim on the preferences folder, for the new version an update
  // starts just before this one quits.
  std::function<void()> releasePreferencesFolder = nullptr;
  // The microphone and the speakers (none: the sound window switches nothing on), and the
  // camera at a device path (the preference "cameradevice").
  soundSource* microphone = nullptr;
  soundSink* speakers = nullptr;
  std::function<std::unique_ptr<cameraSource>(const std::string& devicePath)> openCamera;
  // Hands over what to do when the display's server goes away (called once the toolkit
  // has opened the display); the action ends the program.
  std::function<void(std::function<void()> action)> watchDisplayLoss = nullptr;
};

class shellApp {
 public:
  explicit shellApp(shellServices services);
  ~shellApp();
  shellApp(const shellApp&) = delete;
  shellApp& operator=(const shellApp&) = delete;

  // Start-up in its order, then the event loop; returns when the program quits.
  int main();

  // Drivers.
  void periodic();
  void mainFuncPeriodic();
  void taskFunction();

  // Sharing.
  int32_t startSharing();
  void startClicked();
  void disconnectClicked();
  bool areWeConnected() const { return session_ && session_->areWeConnected(); }
  bool areWeListening() const { return session_ && session_->areWeListening(); }

  // Quitting.
  void menuQuit();
  // The X server went away: the viewer is told, the preferences are saved, nothing of the
  // display is touched; the program ends right after.
  void displayLost();
  void mainWinDelete();
  // The platform's quit request (a signal), acted on by the driver once every modal loop
  // has been left. It is obeyed whoever is connected: a signal never comes from the viewer.
  void requestQuit();
  bool quitting() const { return quitDone_; }
  // Arms the next expiry of the timer task at the session's period; returns it in ms.
  int32_t armTaskTimer();

  // Windows of their own.
  // Appends a red line to the alert log and shows its window (unless bringForward is false).
  void addAlertMessage(const std::string& text, bool bringForward = true);
  void alertMessageScreen();
  void aboutScreen();
  int optionsScreen();
  int shareOptionsScreen();
  void shareOptionOKClicked();
  int shareInitScreen(bool show);
  void shareOKClicked();
  void netStatsScreen();
  void soundScreen();
  void cameraScreen();
  sessionSound* sound() { return sound_.get(); }
  sessionCamera* camera() { return camera_.get(); }
  void updateStats();
  // The Varer-Orud whiteboard: the Colors and Tools windows and the "Varer-Orud" window.
  void varerOrudScreen();
  void IMScreen();

  // Window places.
  void moveAllWindowsFromPrefs();
  void saveAllWindowsToPrefs();
  void moveOurWindow(ttt window, int32_t x, int32_t y, bool visible);
  bool getWindowPosFromPrefs(const std::string& xKey, const std::string& yKey, const std::string& vKey,
                             int32_t* x, int32_t* y, int32_t* visible) const;
  void setWindowPosToPrefs(ttt window, const std::string& xKey, const std::string& yKey, const std::string& vKey);

  void saveUsersAndPasswordsToPrefs() { setupModel_.saveUsersAndPasswordsToPrefs(); }
  std::string getLocalIP() const;
  // What the LAN broadcast service answers at this moment.
  shareAnnouncement lanAnnouncement() const;
  // Starts or stops the LAN broadcast service as "Activate Auto Detection via LAN" says.
  void followAutoDetectLan();

  appPreferences& prefs() { return myPrefs_; }
  // The updater, for the service messages that offer and deliver an update.
  autoUpdater& updater() { return *updater_; }
  shareSession* session() { return session_.get(); }
  rendezvousClient* rendezvous() { return rendezvous_.get(); }
  shareSetupModel& setupModel() { return setupModel_; }
  reporter& report() { return reporter_; }
  const mainWindowState& mainWindow() const { return main_; }
  const shareSetupWindowState& setupWindow() const { return setup_; }

 private:
  std::vector<windowPlace> windowPlaces();
  void buildMainWindow();
  void buildMenuBar();
  void editMenuAction(int action);
  void aboutGui();
  void optionsGui();
  void netStatsGui();
  void shareInitGui();
  void shareOptionsGui();
  void alertMessageGui();
  void autoUpdaterGui();
  void varerOrudGui();
  void moveVarerOrudWindowsFromPrefs();
  void saveVarerOrudWindowsToPrefs();
  // The sound and camera windows and their handlers.
  void soundGui();
  void soundOKClicked();
  void updateSoundWin();
  void adjustSoundGui();
  void tellPlaySoundFromRemote();
  void activateMicrophoneClicked();
  void activateSpeakersClicked();
  void reportSoundFailure(const std::string& text);
  void setSoundOptionsFromPrefs();
  void cameraGui();
  void cameraOKClicked();
  void activateCameraClicked();
  void sendCaputuredVideoClicked();
  void playReceivedVideoClicked();
  void switchRemoteCameraDepth(int32_t depth);
  void updateCameraWin();
  void setCameraOptionsFromPrefs();
  void makeSoundAndCamera();
  void IMGui();
  void openUpLoadDirectory();
  void setAllOptionsFromPrefs();
  void fillShareOptionsBoxes();
  void initializeClient();
  void releaseClient();
  void initializeSharesArray();
  bool relayRunning() const { return relayed_ && relayed_->running(); }
  void installTaskTimer();
  void stopTaskTimer();
  // Re-arms the timer task at once when the session asks for a shorter period.
  void followTaskPeriod();

  // Share setup window helpers.
  void refreshSetupWindow();
  void rebuildUserList();
  void showSetupUser();
  void setupPasswordKey(int key);
  void setupListClicked();
  void showSharingState();
  // A viewer has logged in: a non-administrator's login locks the users controls.
  void updateInitFields(bool administrator);
  // The logged-in viewer has gone: the users controls work again and keep what they show,
  // so a password being typed at that moment stays.
  void unlockInitFields();
  std::array<ttt, 6> usersControls() const;

  void refreshStats();
  void showStatus();

  shellServices services_;
  tickClock& clock_;
  frameBuffer& display_;
  shellReporter reporter_;
  toolkitDialogs dialogs_;
  appPreferences myPrefs_;
  shareUsersTable users_;
  shareSetupModel setupModel_;
  std::unique_ptr<shareSession> session_;
  // The whiteboard lives on the session's channels; it goes before the session does.
  whiteboardChoices boardChoices_;
  whiteboardPalette boardPalette_;
  std::unique_ptr<sessionVarerOrud> varerOrud_;
  std::unique_ptr<whiteboardPickers> boardPickers_;
  std::unique_ptr<varerOrudWindow> varerOrudWindow_;
  std::unique_ptr<sessionSound> sound_;
  std::unique_ptr<cameraSource> cameraDevice_;
  std::unique_ptr<sessionCamera> camera_;
  broadcastService lanService_;
  autoUpdaterWindow updaterWindow_;
  std::unique_ptr<autoUpdater> updater_;
  shareOfferControl offerControl_;
  std::unique_ptr<rendezvousClient> rendezvous_;
  std::unique_ptr<rendezvousWindows> rendezvousWindows_;
  // The shares served through the service's relay, and whether the direct share listened
  // when the first of them started (it listens again after the last one).
  std::unique_ptr<relayedShares> relayed_;
  bool listenedBeforeRelay_ = false;
  webLauncher web_;
  std::vector<std::pair<std::string, bool>> earlyAlerts_;  // text, bring the window forward
  std::unique_ptr<sessionInstantMessages> messages_;
  std::unique_ptr<sessionFiles> files_;
  std::unique_ptr<newMessageNotice> notice_;
  std::unique_ptr<instantMessageWindow> instantMessages_;
  std::deque<int32_t> alertLineBytes_;  // the lines the alert window holds, oldest first

  mainWindowState main_;
  shareSetupWindowState setup_;
  optionsWindowState options_;
  shareOptionsWindowState shareOptions_;
  statsWindowState stats_;
  soundWindowState soundWin_;
  cameraWindowState cameraWin_;
  ttt aboutWindow_ = nullptr;
  ttt alertWindow_ = nullptr;
  ttt alertText_ = nullptr;
  bool aboutLeave_ = false;

  int32_t gQuit_ = 0;
  bool quitBySignal_ = false;
  bool quitDone_ = false;
  bool periodicBusy_ = false;
  bool mainPeriodicBusy_ = false;
  bool quitBusy_ = false;
  bool taskTimerRunning_ = false;
  int32_t armedTaskDelay_ = 0;  // the period the pending timer task was armed with, in ms
};

}  // namespace pendrel
