#pragma once
// varrow as a whole: the window, the connect dialog and one viewer session at a time. The
// 10 ms timer polls the session, copies what the host changed into the picture and turns
// what the host says (refusals, a changed display, the end of the session) into messages.

#include <FL/Fl_Image.H>

#include <memory>
#include <string>
#include <vector>

#include "channels/varer_orud_window.h"
#include "channels/whiteboard_palette.h"
#include "channels/whiteboard_pickers.h"
#include "foundation/reporting.h"
#include "platform/ticks.h"
#include "screen/color_tables.h"
#include "tools/varrow/connect_dialog.h"
#include "tools/varrow/files_window.h"
#include "tools/varrow/message_window.h"
#include "tools/varrow/varrow_media.h"
#include "tools/varrow/friends_window.h"
#include "tools/varrow/varrow_window.h"
#include "tools/viewer/rendezvous_viewer.h"
#include "tools/viewer/viewer_session.h"

namespace pendrel {

// The messages varrow shows for the ways a session can end or be refused.
std::string refusedPasswordText();
std::string monitorChangedText();
std::string sessionEndedText(const std::string& reason);

class varrowApp final : public varrowActions, public remoteInput, public friendsActions {
 public:
  explicit varrowApp(connectionRequest request);
  ~varrowApp() override;

  // Shows the window and the connect dialog; returns when the user quits.
  int run();
  // The local IPv4 address (host order) a friend's reverse connection is awaited on; 0: any.
  void setReverseAddress(uint32_t address) { reverseAddress_ = address; }
  // The relay user a relayed desktop is viewed as; an empty text keeps the default.
  void setRelayCredentials(const std::string& user, const std::string& password);

  // varrowActions
  void connectChosen() override;
  void disconnectChosen() override;
  void quitChosen() override;
  void colourChosen(colourChoice choice) override;
  void zoomChosen(int factor) override;
  void compressionChosen(int level) override;
  void pauseChosen(bool paused) override;
  void refreshChosen() override;
  void pasteChosen() override;
  void copyChosen() override;
  void whiteboardChosen() override;
  void instantMessageChosen() override;
  void filesChosen() override;
  void fitChosen(bool fit) override;
  void fullScreenChosen(bool full) override;
  void sendMenuKeyChosen() override;
  bool playHostSoundChosen(bool on) override;
  bool sendMicrophoneChosen(bool on) override;
  void showHostCameraChosen(bool on) override;
  bool sendCameraChosen(bool on) override;
  void friendsChosen() override;

  // friendsActions
  void loginChosen(serviceLogin login, bool createAccount) override;
  void logoutChosen() override;
  void addFriendChosen(const std::string& name) override;
  void requestControlChosen(const std::string& friendName) override;
  void invitationAnswered(const std::string& inviter, bool accept) override;

  // remoteInput
  void pointer(int32_t x, int32_t y, int32_t buttons, int32_t modifiers) override;
  void wheel(int32_t delta) override;
  void key(const keyMessage& message) override;
  void menuKey() override;
  void clipboardText(const char* text) override;

 private:
  // Reports from the stream layer go to the status line, never to standard error, so that
  // nothing of a session is logged.
  class statusReporter final : public reporter {
   public:
    explicit statusReporter(varrowApp& app) : app_(app) {}
    void modalMessage(const std::string& text) override { app_.noteProblem(text); }
    void alertMessage(const std::string& text) override { app_.noteProblem(text); }

   private:
    varrowApp& app_;
  };

  static void tick(void* data);
  static void hostReadable(int socket, void* data);
  void poll();
  // Polls as soon as the host sends something, not only on the timer: a picture sent
  // without a limit in flight then arrives as fast as the link brings it.
  void watchHost();
  bool connectNow(const std::string& explanation);
  // Gives the session its event handlers and resets what the last one left.
  void watchSession();
  viewerWishes sessionWishes() const;
  // The rendezvous service: its events, and a friend's desktop once a way connected.
  void pollRendezvous();
  void rendezvousNoted(const rendezvousNote& note);
  void endSession(const std::string& message, bool askAgain);
  // A session of this window's own, or the rendezvous viewer's relayed one, which stays
  // with it (it hands the session what the relay delivers and polls it).
  void showSession(std::unique_ptr<viewerSession> owned);
  void showRelayedSession();
  void dropSession();
  bool showingRelayed() const { return session_ && !ownedSession_; }
  void followPicture();
  void noteProblem(const std::string& text);
  void showMessage(const std::string& text);
  bool viewing() const;
  void updateStatus();
  // The whiteboard windows of the session now running; they go when it ends.
  void openWhiteboard();
  void closeWhiteboard();
  // The instant-message and shared-files windows of the session now running.
  void openMessagesAndFiles();
  void closeMessagesAndFiles();

  connectionRequest request_;
  colourChoice colour_{16, false};
  int zoom_ = 1;
  int compression_ = 1;
  bool paused_ = false;

  monotonicTickClock clock_;
  statusReporter reporter_{*this};
  std::unique_ptr<colorTables> colours_;
  std::unique_ptr<varrowWindow> window_;
  std::unique_ptr<viewerSession> ownedSession_;
  viewerSession* session_ = nullptr;  // the session shown: the own one or the relayed one
  whiteboardPalette boardPalette_;
  std::unique_ptr<whiteboardPickers> boardPickers_;
  std::unique_ptr<varerOrudWindow> boardWindow_;
  std::unique_ptr<messageWindow> messageWindow_;
  std::unique_ptr<filesWindow> filesWindow_;
  varrowMedia media_{clock_};
  bool mediaAnnounced_ = false;
  // What the session told us that the timer acts on (handlers only record).
  std::string pendingMessage_;
  std::string copiedText_;
  bool hasCopiedText_ = false;
  bool settingsSent_ = false;
  bool passwordRefused_ = false;
  bool sessionEnded_ = false;
  std::string endReason_;
  // What the view shows, as the session's picture bytes, to find the rows that changed.
  std::vector<uint8_t> shadow_;
  int32_t shadowDepth_ = 0;
  std::string lastStatus_;
  int32_t shownTiles_ = -1;
  int32_t shownResets_ = -1;
  bool quitting_ = false;
  std::vector<uint8_t> varrowIcon_;
  std::unique_ptr<Fl_RGB_Image> varrowIconImage_;
  int watchedSocket_ = -1;

  serviceLogin serviceDefaults_;
  std::unique_ptr<friendsWindow> friendsWindow_;
  std::unique_ptr<rendezvousViewer> rendezvous_;
  bool rendezvousLoggedIn_ = false;
  bool relayedStarted_ = false;  // the service said a relayed session starts (165)
  uint32_t reverseAddress_ = 0;
  std::string relayUser_ = relayUserNameDefault;
  std::string relayPassword_ = relayUserPasswordDefault;
  std::string sessionPeer_;  // the friend whose desktop the session shows, or empty
};

}  // namespace pendrel
