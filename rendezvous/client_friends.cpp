// The friends list, presence, the invitation and the request for control, the banner's
// targets and the settings window's values.

#include <cstdlib>

#include "rendezvous/rendezvous_client.h"

namespace pendrel {

namespace {

// Accepts one to five digits and nothing else, so signs and spaces fail and atoi cannot overflow:
// the largest input, 99999, fits and is then refused by the range. 0 and 65535 pass, 65536 does
// not. The port is written even when the range refuses it, so callers must go by the result.
bool validPort(const std::string& text, int32_t* port) {
  if (text.empty() || text.size() > 5) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  *port = int32_t(std::atoi(text.c_str()));
  return *port >= 0 && *port <= 65535;
}

constexpr const char* portRangeText = "The port number needs to be within the range 0 to 65535.  Try again.";

}  // namespace

bool parsePortText(const std::string& text, int32_t* port) { return validPort(text, port); }

void rendezvousClient::friendsListArrived(const std::vector<friendSlot>& entries, int32_t clientId,
                                          const std::string& publicAddress) {
  // The list replaces the old one as a whole; the return value is how many entries did not fit.
  const int32_t leftOut = friends_.replaceAll(entries);
  if (leftOut > 0)
    services_.report.alertMessage("Only the first 100 friends of your friends list are shown (" +
                                  std::to_string(leftOut) + " left out).");
  loginClientID_ = clientId;
  publicIPAddress_ = publicAddress;
  // The rows may now stand for other friends, so the old selection is dropped.
  friends_.selectRow(-1);
  // The arrival of the friends list is what counts as being logged in, not the accepted password;
  // the windows change over below for the same reason.
  loggedIn_ = true;
  view_->friendsChanged();
  view_->portTesterAddresses(publicIPAddress_);
  view_->showFriendsWindow(loginName_ + "'s Friends List");
  view_->hideLoginWindow();
  sendMachineTypeMessage();
}

void rendezvousClient::presenceArrived(const std::string& name, bool online) {
  // Presence for a name that is refused and not in the list is ignored. A refusal for a listed
  // friend still goes on to the refresh and the conversation line.
  if (friends_.setPresence(name, online) == friendsStore::presenceResult::refused && !friends_.find(name)) return;
  view_->friendsChanged();
  // The line goes only into a conversation already open; logging on or off does not open one.
  const int32_t index = conversationFor(name, false);
  if (index >= 0)
    view_->conversationLine(index, "", "\"" + name + "\"" + (online ? " has logged on." : " has logged off."),
                            lineKind::presence);
}

void rendezvousClient::friendRemoved(const std::string& name) {
  if (friends_.remove(name)) view_->friendsChanged();
}

void rendezvousClient::addFriendClicked() {
  if (friends_.full()) {
    services_.dialogs.askok("You can only have 100 friends in your friends list.  You will have to delete a friend first.");
    return;
  }
  std::string proposed = "Unamed";
  for (;;) {
    std::optional<std::string> answer = services_.dialogs.askstring("Friend's UserName:", proposed);
    // Cancelling and an empty answer both end the loop without sending anything.
    if (!answer || answer->empty()) return;
    if (answer->find(' ') == std::string::npos) {
      sendAddRemoveBuddy(*answer, true);
      return;
    }
    services_.dialogs.askok("You can not include spaces in the username.");
    // The refused name is offered again, so the user can take out the space instead of typing it
    // anew.
    proposed = *answer;
  }
}

void rendezvousClient::removeFriendClicked() {
  const std::string name = friends_.selectedName();
  if (name.empty()) {
    services_.dialogs.askok("No friend selected.");
    return;
  }
  if (services_.dialogs.askyesno("Are you sure you want to remove the friend \"" + name + "\" ?"))
    sendAddRemoveBuddy(name, false);
}

void rendezvousClient::controlDesktopClicked() {
  const std::string name = friends_.selectedName();
  if (name.empty()) {
    services_.dialogs.askok("You must select a friend first in order to request/invite desktop control.");
    return;
  }
  if (!friends_.showingOnline()) {
    services_.dialogs.askok("You can only request/invite desktop control with an online user.");
    return;
  }
  sendInviteControlDesktop(name);
  // Remembered for invitationAnswered: an acceptance is taken only from this friend. Inviting a
  // second friend therefore makes a late acceptance by the first count for nothing.
  lastFriendNameSelected_ = name;
}

void rendezvousClient::sendIMClicked() {
  const std::string name = friends_.selectedName();
  if (name.empty()) {
    services_.dialogs.askok("You must select a friend first in order to send an IM.");
    return;
  }
  if (!friends_.showingOnline()) {
    services_.dialogs.askok("You can only send an instant message to an online user.");
    return;
  }
  const int32_t index = conversationFor(name, true);
  // conversationFor tells the view only about a newly taken slot; this call covers a conversation
  // that was already there. With every slot in use nothing happens.
  if (index >= 0) view_->conversationOpened(index);
}

void rendezvousClient::bannerClicked(int32_t entry) {
  // Entries 1 to 4 are reported as they are; anything else, such as 5 or -1, is reported as 0.
  if (entry < 1 || entry > 4) entry = 0;
  sendAdvertisementHit(entry);
}

bool rendezvousClient::saveSettings(const std::string& portText, const std::string& autoAllow) {
  int32_t port = 0;
  // Checked before either value is stored, so a bad port leaves both settings as they were.
  if (!validPort(portText, &port)) {
    services_.dialogs.askok(portRangeText);
    return false;
  }
  services_.prefs.setPref(autoAllowKey, autoAllow.c_str());
  services_.prefs.setPref(reversePortKey, port);
  return true;
}

// ---- invitations and requests (acted on by the tick)

void rendezvousClient::requestForControl(const std::string& requester) {
  // Zeroed, so a missing setting leaves an empty text, which the test below takes as no allowed
  // friend.
  char allowed[prefTextSize] = {};
  if (services_.prefs.prefExists(autoAllowKey)) services_.prefs.getPref(autoAllowKey, allowed);
  // The one friend named in the settings gets in without a question, whatever the case of the
  // letters. The flag tells this connection apart from one the user agreed to, and is set before
  // the connection starts.
  if (allowed[0] && equalWithoutCase(allowed, requester)) {
    connectedByAllowedFriend_ = true;
    startDirectConnectViewToShare(requester);
    return;
  }
  if (!services_.dialogs.askyesno("The user \"" + requester +
                                  "\" is requesting control of your desktop.  Would you like to allow them to view "
                                  "and control your desktop?")) {
    // 3 is the code for declined, the same one requestAnswered and invitationAnswered read.
    sendRequestControlDesktopResponse(requester, 3);
    return;
  }
  connectedByAllowedFriend_ = false;
  startDirectConnectViewToShare(requester);
}

void rendezvousClient::invitationAnswered(const std::string& friendName, int32_t response) {
  // 1 means the friend runs the sharing program, 3 declined, 4 accepted; other codes are ignored.
  switch (response) {
    case 1:
      showText("The user \"" + friendName +
               "\" is running Pendrel and therefor can not view your desktop.  They need to be running Varrow in order "
               "to view and control your desktop");
      break;
    case 3:
      showText("The user \"" + friendName + "\" has declined your invitation to view and control your desktop.");
      break;
    case 4:
      // Only the friend invited last may take the offer.
      if (friendName == lastFriendNameSelected_) {
        connectedByAllowedFriend_ = false;
        startDirectConnectViewToShare(friendName);
      }
      break;
    default:
      break;
  }
}

void rendezvousClient::requestAnswered(const std::string& friendName, int32_t response) {
  // 2 means the friend runs the viewing program and 3 declined; any other code shows nothing.
  if (response == 2)
    showText("The user \"" + friendName +
             "\" is running Varrow and therefor can not share their desktop.  They need to be running Pendrel in "
             "order to have their desktop viewed and control controlled by you.");
  else if (response == 3)
    showText("The user \"" + friendName + "\" has declined your request to view and control their desktop.");
}

}  // namespace pendrel
