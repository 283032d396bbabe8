// Logging in, the mutual challenge, creating an account and changing the login password.

#include <cstring>

#include "rendezvous/login_digest.h"
#include "rendezvous/rendezvous_client.h"
#include "session/challenge.h"

namespace pendrel {

namespace {

bool hasSpace(const std::string& text) { return text.find(' ') != std::string::npos; }

}  // namespace

// Returns false when a field is refused, before anything is stored or sent. Otherwise the name and
// password are kept in the members that the challenge functions read.
bool rendezvousClient::loginClicked(const std::string& name, const std::string& password, bool remember) {
  if (name.empty()) {
    services_.dialogs.askok("Please supply a username.");
    return false;
  }
  if (password.empty()) {
    services_.dialogs.askok("Please supply a password.");
    return false;
  }
  if (hasSpace(name)) {
    services_.dialogs.askok("You can not include spaces in the username.");
    return false;
  }
  // Stored before the connection starts, because serviceChallengeArrived answers with these
  // members as soon as the challenge comes.
  loginName_ = name;
  loginPassword_ = password;
  services_.prefs.setPref("registeredusername", name.c_str());
  // The name is saved either way; the password only if the user asked for it, and otherwise an
  // earlier saved one is overwritten.
  services_.prefs.setPref("registeredpassword", remember ? password.c_str() : "");
  services_.prefs.setPref("remembermyloginpassword", remember ? 1 : 0);
  if (!ourMainStream_) {
    startConnect(connectPurpose::login);
    return true;
  }
  // The service keeps its challenge after a rejection: the new name and password answer it.
  if (ourMainStream_->rendezvous.failedLoginCount > 0) answerChallenge(ourMainStream_);
  return true;
}

void rendezvousClient::loginCancelClicked() {
  closeServiceStream();
  shouldWeBeConnected_ = false;
  view_->hideLoginWindow();
}

void rendezvousClient::logoutChosen() {
  if (!ourMainStream_) {
    services_.dialogs.askok("You are not currently logged in.");
    return;
  }
  if (!services_.dialogs.askyesno("Are you sure you want to logout?")) return;
  // Nothing changes until the user has agreed; from here the connection is marked unwanted,
  // closed, and the windows go back to the login.
  shouldWeBeConnected_ = false;
  closeServiceStream();
  view_->hideFriendsWindow();
  view_->hideRoomWindows();
  view_->showLoginWindow();
}

bool rendezvousClient::createUserClicked(const std::string& name, const std::string& password,
                                         const std::string& confirmation) {
  if (name.empty()) {
    services_.dialogs.askok("Please supply your desired username.");
    return false;
  }
  if (password.empty()) {
    services_.dialogs.askok("Please supply a password.");
    return false;
  }
  if (confirmation.empty()) {
    services_.dialogs.askok("Please confirm your password.");
    return false;
  }
  if (password != confirmation) {
    services_.dialogs.askok("Your password did not confirm.  Please re-enter the password and confirm again.");
    return false;
  }
  if (hasSpace(name)) {
    services_.dialogs.askok("You can not include spaces in the username.");
    return false;
  }
  if (ourMainStream_) {
    // Set before the request goes out: while it is set, serviceChallengeArrived ignores
    // challenges, so no login is tried on this stream.
    ourMainStream_->rendezvous.creatingAccount = 1;
    sendCreateNewUser(name, password);
    return true;
  }
  // Without a stream the request cannot be sent yet, so name and password wait here while the
  // connection is made.
  pendingCreateName_ = name;
  pendingCreatePassword_ = password;
  startConnect(connectPurpose::create);
  return true;
}

bool rendezvousClient::changePasswordClicked(const std::string& current, const std::string& fresh,
                                             const std::string& confirmation) {
  if (current.empty()) {
    services_.dialogs.askok("Please supply current password.");
    return false;
  }
  if (fresh.empty()) {
    services_.dialogs.askok("Please supply new password.");
    return false;
  }
  if (confirmation.empty()) {
    services_.dialogs.askok("Please confirm new password.");
    return false;
  }
  if (fresh != confirmation) {
    services_.dialogs.askok("Your new password did not confirm.  Please re-enter a new password and confirm again.");
    return false;
  }
  // Held back until the service confirms the current password; passwordCheckArrived then puts it
  // in force. Until then loginPassword_ stays the old one.
  newPassword_ = fresh;
  sendCheckCurrentPassword(current);
  return true;
}

// ---- the mutual challenge

void rendezvousClient::answerChallenge(streamInfo* stream) {
  uint8_t digest[16];
  // The digest is made from the service's challenge, the name and the password, so the password
  // itself is not sent in this answer.
  rendezvousDigest(stream->rendezvous.serviceChallenge, loginName_.c_str(), loginPassword_.c_str(), digest);
  sendPassWordResponseMD5G(digest);
}

void rendezvousClient::serviceChallengeArrived(streamInfo* stream, const std::string& challenge) {
  if (stream->rendezvous.creatingAccount) return;
  // A challenge too long for the buffer is cut, leaving the last byte untouched. A shorter one is
  // padded with zeros, so nothing of an earlier challenge remains behind it.
  std::strncpy(stream->rendezvous.serviceChallenge, challenge.c_str(), sizeof stream->rendezvous.serviceChallenge - 1);
  if (loginName_.empty()) return;  // nobody to log in yet: the Login button answers it
  answerChallenge(stream);
}

void rendezvousClient::loginStatusArrived(streamInfo* stream, bool accepted) {
  if (!accepted) {
    // Only marked here; checkOneStreamForStuff counts the failure and asks the user.
    stream->rendezvous.loginRejected = 1;
    return;
  }
  stream->rendezvous.loginAccepted = 1;
  // A challenge whose digest holds no zero byte: the service's answer is then compared in
  // all 16 bytes, never as a text cut short.
  char challenge[64];
  uint32_t tick = services_.clock.tickCount();
  do {
    // The tick goes up by one on each try, so a refused challenge is followed by one made from a
    // different value.
    uniqueString(challenge, sizeof challenge, tick++);
  } while (digestHoldsZeroByte(challenge, loginName_.c_str(), loginPassword_.c_str()));
  // Kept so that serviceDigestArrived can check the answer against the very challenge that was
  // sent.
  std::strncpy(stream->rendezvous.ownChallenge, challenge, sizeof stream->rendezvous.ownChallenge - 1);
  sendPassWordChallengeG(challenge);
}

void rendezvousClient::serviceDigestArrived(streamInfo* stream, const std::string& received) {
  // An answer counts only after the login was accepted and our own challenge was made; before that
  // there is nothing to compare it with.
  if (!stream->rendezvous.loginAccepted || !stream->rendezvous.ownChallenge[0]) return;
  // Both tests are needed: the comparison gets only a pointer, and the length test refuses an
  // answer that is longer or shorter than a 16-byte digest.
  if (checkResponseMD5G(loginName_.c_str(), loginPassword_.c_str(), received.c_str(), stream->rendezvous.ownChallenge) &&
      received.size() == 16) {
    serviceProven_ = true;
    sendPassWordStatusG();
    return;
  }
  // A service that cannot prove the password is not the service: nothing more goes to it.
  later_.intercepted = true;
  stream->peerClosed = 1;
  shouldWeBeConnected_ = false;
}

// Acts on the marks that loginStatusArrived and serviceDigestArrived leave on the stream: first it
// turns on protection for a proven login, then it deals with a rejection.
void rendezvousClient::checkOneStreamForStuff(streamInfo* stream) {
  rendezvousStreamState& login = stream->rendezvous;
  // Our packets are protected with the password only once the service has proved it knows it.
  if (login.loginAccepted && !login.employSent && serviceProven_) {
    login.employSent = 1;
    // The message goes out before the password is set on the stream, so the service learns of the
    // change before packets are protected with it. employSent keeps this to once per stream.
    sendPassWordEmployG();
    clientServer_->setPassWordS(stream, loginPassword_.c_str());
    shouldWeBeConnected_ = true;
  }
  if (login.loginRejected) {
    // Cleared before any question, so one rejection is counted once.
    login.loginRejected = 0;
    shouldWeBeConnected_ = false;
    // The count goes 0 to 1 on the first rejection and 1 to 2 on the second, and both let the user
    // try again on the same stream. The third finds 2 and falls through to the closing below.
    if (login.failedLoginCount != 2) {
      ++login.failedLoginCount;
      services_.dialogs.askok(
          "Incorrect username and/or password.  Please verify they are correct and choose Login again.");
      view_->showLoginWindow();
      return;
    }
    // Asked after the stream is marked: the question must not hold a connection open.
    stream->peerClosed = 1;
    if (services_.dialogs.askyesno("You have tried 3 incorrect usernames and/or passwords.  Would you like to create a "
                                   "new free registered username for use with Varrow?"))
      view_->showCreateUserWindow();
    else
      services_.dialogs.askok("You can create a free username anytime by choosing 'Create New User...' from the "
                              "'Login' menu.");
  }
}

void rendezvousClient::askForNewPassword() {
  if (!forceUserNewPassword_) return;
  // Cleared before asking, so that a call made while the dialog is open does not ask a second
  // time.
  forceUserNewPassword_ = false;
  std::optional<std::string> answer;
  do {
    // An empty answer asks again; only a password or a cancel ends the loop.
    answer = services_.dialogs.askstring("This is your first time logging in.  Please enter a new password:", "");
  } while (answer && answer->empty());
  // The connection may have gone while the question was open; the answer is then dropped and
  // loginPassword_ stays as it was.
  if (!ourMainStream_ || ourMainStream_->peerClosed) return;
  if (!answer) {
    services_.dialogs.askok(
        "You are being logged off.  You will be asked again to choose a new password on your next login.");
    if (ourMainStream_) ourMainStream_->peerClosed = 1;
    shouldWeBeConnected_ = false;
    return;
  }
  loginPassword_ = *answer;
  // The order matters: the change and the employ message are sent under the old password, and only
  // then does the stream switch to the new one.
  sendChangeUserPassword(loginPassword_);
  sendPassWordEmployG();
  clientServer_->setPassWordS(ourMainStream_, loginPassword_.c_str());
}

void rendezvousClient::passwordCheckArrived(bool correct) {
  if (!correct) {
    later_.texts.push_back("You entered your current login password incorrectly.  Try again.");
    return;
  }
  // From here the confirmed new password is also the one used to answer later challenges. The
  // sends and the switch follow the same order as in askForNewPassword.
  loginPassword_ = newPassword_;
  sendChangeUserPassword(loginPassword_);
  sendPassWordEmployG();
  if (ourMainStream_) clientServer_->setPassWordS(ourMainStream_, loginPassword_.c_str());
}

}  // namespace pendrel
