#pragma once
// The rendezvous client's windows: login, create user, change password, the friends list
// with its banner and the settings, the conversations, the room list and the room window,
// the port tester, and the "Login" menu. They show what the client tells them (they are its
// view) and turn clicks and keys into the client's actions. Every text from the service or
// from a friend is shown as plain text: labels, list items, titles and transcripts of the
// toolkit never read format codes.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "channels/whiteboard_board.h"
#include "channels/whiteboard_palette.h"
#include "rendezvous/rendezvous_client.h"
#include "shell/masked_field.h"
#include "shell/toolkit/toolkit.h"

namespace pendrel {

class boardView;

// A password field that shows bullets while the characters stay in its editor.
struct maskedPasswordField {
  ttt field = nullptr;
  maskedFieldEditor editor;
};

// The room board's own shapes leave as message 43, marked with their tool.
class roomShapeOutlet final : public shapeOutlet {
 public:
  explicit roomShapeOutlet(rendezvousClient& client) : client_(client) {}
  void sendShape(const uint8_t* message, int32_t length, int32_t tool) override;

 private:
  rendezvousClient& client_;
};

class rendezvousWindows final : public rendezvousView {
 public:
  // openWebPage opens an address in the browser (the banner's targets).
  rendezvousWindows(rendezvousClient& client, appPreferences& prefs, std::function<void(const std::string&)> openWebPage);
  ~rendezvousWindows() override;

  // Built hidden at start-up, in the order the program builds its windows.
  void friendsListGui();
  void chatRoomListGui();
  void portTestGui();
  void loginGui();
  // The "Login" menu, in the menu bar made last.
  void buildLoginMenu();
  // Start-up's last question: the free account, asked once.
  void offerFreeAccount();
  // The banner's rotation; run with the program's one-second work.
  void friendsListPeriodic();

  // rendezvousView
  void showLoginWindow() override;
  void loginAgain() override { loginClicked(); }
  void hideLoginWindow() override;
  void emptyCorvaneFields(const std::string& name) override;
  void showCreateUserWindow() override;
  void showFriendsWindow(const std::string& title) override;
  void hideFriendsWindow() override;
  void friendsChanged() override;
  void conversationOpened(int32_t index) override;
  void conversationLine(int32_t index, const std::string& prefix, const std::string& text, lineKind kind) override;
  void conversationTyping(int32_t index, bool shown) override;
  void roomListChanged() override;
  void roomEntered() override;
  void roomMembersChanged() override;
  void roomText(const std::string& user, const std::string& text, bool own) override;
  void roomNotice(const std::string& text, uint32_t colour) override;
  void hideRoomWindow() override;
  void hideRoomWindows() override;
  void roomShape(int32_t mode, const uint8_t* record, int32_t length) override;
  void hidePortTesterWindow() override;
  void portTesterAddresses(const std::string& publicAddress) override;

  // The room window's whiteboard, sharing the program's tool and colour choices with the
  // session's board; showPickers shows the Tools and Colors windows.
  void attachRoomBoard(whiteboardChoices& choices, const whiteboardPalette& palette, std::function<void()> showPickers);
  void roomBoardTick() override;
  // The program's new-message notice, for a conversation window (its X11 id) that got a line.
  void setNewMessageNotice(std::function<void(unsigned long window)> notify) { notify_ = std::move(notify); }

  // Menu entry points.
  void loginScreenG();
  void createNewUserG();
  void changePasswordG();
  void friendsListScreenG();
  void corvaneSettingsG();
  void showChatRoomsG();
  void showPortTestWindowG();

 private:
  struct conversationWindow {
    ttt window = nullptr, transcript = nullptr, entry = nullptr, typing = nullptr, send = nullptr;
  };

  void bindMaskedField(maskedPasswordField& masked);
  void fillMaskedField(maskedPasswordField& masked, const std::string& password);
  void loginClicked();
  void createUserClicked();
  void changePasswordClicked();
  void buildCreateUserWindow();
  void buildChangePasswordWindow();
  void buildSettingsWindow();
  void buildConversationWindows();
  void buildRoomWindow();
  void refreshFriendsList();
  void redrawBanner();
  void bannerHit(point where);
  void conversationKey(int32_t index, int key);
  void conversationSend(int32_t index);
  void closeConversation(int32_t index);
  void roomEntryKey(int key);
  void roomSend();
  void roomListJump(int key);

  rendezvousClient& client_;
  appPreferences& prefs_;
  std::function<void(const std::string&)> openWebPage_;
  std::function<void(unsigned long window)> notify_;

  // Login.
  ttt loginWindow_ = nullptr, loginName_ = nullptr, rememberBox_ = nullptr, loginFocus_ = nullptr;
  maskedPasswordField loginPassword_;
  ttt createWindow_ = nullptr, createName_ = nullptr, createFocus_ = nullptr;
  maskedPasswordField createPassword_, createConfirm_;
  ttt changeWindow_ = nullptr, changeFocus_ = nullptr;
  maskedPasswordField changeCurrent_, changeNew_, changeConfirm_;

  // Friends.
  ttt friendsWindow_ = nullptr, friendsList_ = nullptr, friendsCounter_ = nullptr;
  ttt showOnline_ = nullptr, showOffline_ = nullptr, banner_ = nullptr;
  int32_t bannerEntry_ = 0;
  uint32_t lastRotation_ = 0;
  ttt settingsWindow_ = nullptr, settingsPort_ = nullptr, settingsAllow_ = nullptr;

  // Conversations.
  std::array<conversationWindow, conversationCount> conversations_{};

  // Rooms.
  ttt roomsWindow_ = nullptr, roomList_ = nullptr, roomJump_ = nullptr;
  std::string jumpText_;
  uint32_t lastJumpKey_ = 0;
  ttt roomWindow_ = nullptr, roomTranscript_ = nullptr, roomEntry_ = nullptr,
      roomMembers_ = nullptr;
  roomShapeOutlet roomOutlet_{client_};
  std::unique_ptr<whiteboardBoard> roomBoardModel_;
  boardView* roomBoardView_ = nullptr;
  std::function<void()> showPickers_;
  bool textQuestionPending_ = false;

  // Port tester.
  ttt portWindow_ = nullptr, portPublic_ = nullptr, portLocal_ = nullptr, portField_ = nullptr;
};

}  // namespace pendrel
