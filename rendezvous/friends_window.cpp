// The friends list window with its banner, the settings window and the "Login" menu.

#include "rendezvous/rendezvous_windows.h"

namespace pendrel {

namespace {
constexpr rect bannerArea{30, 16, 188, 80};
constexpr uint32_t bannerRotation = 240;  // ticks
// The banner's four entries; the second and fourth show the same picture.
constexpr int32_t bannerPictureOf[4] = {0, 1, 2, 1};
// Widths, colours and texts are indexed by picture, 0 to 2, not by banner entry, 0 to 3;
// bannerPictureOf translates between them.
constexpr int32_t bannerPictureWidth[3] = {188, 150, 120};
constexpr rgb bannerColour[3] = {0x3060A0, 0x4C8C3C, 0xA05030};
constexpr const char* bannerText[3] = {"Corvane", "Friends", "Rooms"};
}  // namespace

// Builds the friends window and then the settings and conversation windows. The left edge leaves
// 10 free at the right: on a screen 1024 wide starting at 0 it is 766, and 766 + 248 = 1014.
void rendezvousWindows::friendsListGui() {
  const rect screen = screenbounds();
  friendsWindow_ = new_window("Friends List", newrect(screen.x + screen.width - 258, screen.y + 10, 248, 618), windowFixed);
  banner_ = newdrawing(bannerArea, [this](ttt, rect) { redrawBanner(); });
  setmousedown(banner_, [this](ttt, int, point where) { bannerHit(where); });
  newbutton("Add", newrect(20, 104, 95, 28), [this](ttt) { client_.addFriendClicked(); });
  newbutton("Remove", newrect(133, 104, 95, 28), [this](ttt) { client_.removeFriendClicked(); });
  friendsCounter_ = newlabel(friendsCounterText(0, 0), newrect(10, 138, 228, 20), alignCenter);
  newradiogroup();
  showOnline_ = newradiobutton("Show Online", newrect(20, 160, 105, 22), [this](ttt) {
    // The store must switch lists before the refresh, which reads the displayed names from it.
    client_.friends().showOnline(true);
    refreshFriendsList();
  });
  showOffline_ = newradiobutton("Show Offline", newrect(128, 160, 110, 22), [this](ttt) {
    client_.friends().showOnline(false);
    refreshFriendsList();
  });
  // Matches the store, which starts out showing the online friends.
  checkG(showOnline_);
  friendsList_ = newlistbox({}, newrect(10, 188, 228, 330), [this](ttt list) {
    // The list box holds exactly the displayed names in order, so its row number can go to the
    // store unchanged.
    client_.friends().selectRow(getlistitem(list));
  });
  newbutton("Invite to Control My Desktop", newrect(14, 528, 220, 30), [this](ttt) { client_.controlDesktopClicked(); });
  newbutton("SendIM", newrect(20, 572, 95, 30), [this](ttt) { client_.sendIMClicked(); });
  newbutton("Close", newrect(133, 572, 95, 30), [this](ttt) { hide(friendsWindow_); });
  // Closing only hides the window; showFriendsWindow and friendsListScreenG show the same one
  // again.
  setclose(friendsWindow_, [this](ttt window) { hide(window); });
  buildSettingsWindow();
  buildConversationWindows();
}

void rendezvousWindows::buildSettingsWindow() {
  settingsWindow_ = new_window("Corvane Settings for Pendrel", newrect(320, 240, 290, 150), windowFixed);
  newlabel("Direct Connect Port:", newrect(10, 20, 140, 22), alignRight);
  settingsPort_ = newfield("", newrect(155, 18, 110, 24));
  // Lets through digits, control keys below 32 and Delete, and drops the rest. It does not judge
  // the number's range; the text goes to saveSettings as typed.
  setkeydown(settingsPort_, [](ttt field, int key) {
    if ((key >= '0' && key <= '9') || key < 32 || key == keyDelete) passOntoField(field, key);
  });
  newlabel("Auto-Allow Friend:", newrect(10, 56, 140, 22), alignRight);
  settingsAllow_ = newfield("", newrect(155, 54, 110, 24));
  newbutton("Cancel", newrect(40, 100, 90, 30), [this](ttt) { hide(settingsWindow_); });
  newbutton("OK", newrect(160, 100, 90, 30), [this](ttt) {
    // A false result keeps the window open with the user's entries still in it.
    if (client_.saveSettings(gettext(settingsPort_), gettext(settingsAllow_))) hide(settingsWindow_);
  });
  setclose(settingsWindow_, [this](ttt window) { hide(window); });
}

// Both fields are filled afresh at each opening, so edits given up with Cancel do not reappear.
// The buffer starts zeroed, which leaves the friend's field empty when no preference is stored.
void rendezvousWindows::corvaneSettingsG() {
  char allowed[prefTextSize] = {};
  if (prefs_.prefExists(autoAllowKey)) prefs_.getPref(autoAllowKey, allowed);
  settext(settingsAllow_, allowed);
  settext(settingsPort_, std::to_string(client_.reversePort()));
  show(settingsWindow_);
}

void rendezvousWindows::buildLoginMenu() {
  new_menu("Login");
  newmenuitem("Port Tester...", 0, [this](ttt) { showPortTestWindowG(); });
  newmenuitem("Corvane Settings...", 0, [this](ttt) { corvaneSettingsG(); });
  newmenuitem("Create New User...", 0, [this](ttt) { createNewUserG(); });
  newmenuitem("Login As User...", 0, [this](ttt) { loginScreenG(); });
  newmenuitem("Show Friends List...", 0, [this](ttt) { friendsListScreenG(); });
  newmenuitem("Change Login Password...", 0, [this](ttt) { changePasswordG(); });
  newmenuitem("Show Chat Rooms...", 0, [this](ttt) { showChatRoomsG(); });
  newmenuitem("Logout...", 0, [this](ttt) { client_.logoutChosen(); });
}

// The names are replaced first and the row is set after that, since the row refers to the new
// list. A row of -1 selects nothing.
void rendezvousWindows::refreshFriendsList() {
  friendsStore& friends = client_.friends();
  changelistbox(friendsList_, friends.displayed());
  if (friends.selectedRow() >= 0) setlistitem(friendsList_, friends.selectedRow());
  settext(friendsCounter_, friendsCounterText(friends.onlineCount(), friends.offlineCount()));
}

void rendezvousWindows::friendsChanged() { refreshFriendsList(); }

void rendezvousWindows::showFriendsWindow(const std::string& title) {
  settext(friendsWindow_, title);
  refreshFriendsList();
  show(friendsWindow_);
}

void rendezvousWindows::hideFriendsWindow() { hide(friendsWindow_); }

// The way in from the menu: it needs a login and keeps the title that showFriendsWindow last set.
void rendezvousWindows::friendsListScreenG() {
  if (!client_.loggedIn()) {
    askok("You must log in first for your friends list to be available.");
    return;
  }
  refreshFriendsList();
  show(friendsWindow_);
}

// Meant to be called again and again; it does nothing before the window exists or while it is
// hidden, so the banner stands still then.
void rendezvousWindows::friendsListPeriodic() {
  if (!friendsWindow_ || !isvisible(friendsWindow_)) return;
  // Turns milliseconds into sixtieths of a second: 4000 ms give 240 ticks. As exactly 240 is still
  // too early, the entry changes just after four seconds.
  const uint32_t now = uint32_t(currenttime() * 60 / 1000);
  if (now - lastRotation_ <= bannerRotation) return;
  lastRotation_ = now;
  bannerEntry_ = (bannerEntry_ + 1) % 4;
  redraw(banner_);
}

void rendezvousWindows::redrawBanner() {
  // Pictures drawn in place of bundled images: three distinct ones, the second used twice.
  const int32_t picture = bannerPictureOf[bannerEntry_];
  const int32_t width = bannerPictureWidth[picture];
  setrgb(0xFFFFFF);
  // The whole area is painted white first, because a narrower picture would leave the sides of a
  // wider one standing.
  fillrect(newrect(0, 0, bannerArea.width, bannerArea.height));
  // Centres the picture: a width of 150 leaves (188 - 150) / 2 = 19 at each side.
  const int32_t left = (bannerArea.width - width) / 2;
  setrgb(bannerColour[picture]);
  fillrect(newrect(left, 0, width, bannerArea.height));
  setrgb(0xFFFFFF);
  const point size = strsize(bannerText[picture]);
  // Centres the text across the picture and sets it a third of its height below the middle: at
  // height 15 that is 40 + 5 = 45.
  drawstr(point{left + (width - size.x) / 2, bannerArea.height / 2 + size.y / 3}, bannerText[picture]);
  setrgb(0x000000);
  drawrect(newrect(left, 0, width, bannerArea.height));
}

// Targets go by entry, not picture, so the two entries that share a picture can lead to different
// pages. The client is told 1 to 4 for an entry with a target and 0 for one without, even though
// no page opens then.
void rendezvousWindows::bannerHit(point where) {
  const std::string& target = client_.bannerTargets()[size_t(bannerEntry_)];
  if (!target.empty()) openWebPage_(target);
  client_.bannerClicked(target.empty() ? 0 : bannerEntry_ + 1);
}

}  // namespace pendrel
