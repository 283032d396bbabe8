#pragma once
// varrow's Friends window: log in to the rendezvous service or create an account, see the
// friends and who is online, add a friend, ask a friend for control of the friend's desktop
// and answer a friend's invitation. It only shows and reports what the user chose;
// friendsActions carries it out. Everything from the service or from friends is shown as
// plain text.

#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Hold_Browser.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Int_Input.H>
#include <FL/Fl_Secret_Input.H>
#include <FL/Fl_Window.H>

#include <string>
#include <vector>

#include "rendezvous/rendezvous_messages.h"

namespace pendrel {

struct serviceLogin {
  std::string host = "localhost";
  int port = 13013;
  std::string name;
  std::string password;
};

class friendsActions {
 public:
  virtual ~friendsActions() = default;
  virtual void loginChosen(serviceLogin login, bool createAccount) = 0;
  virtual void logoutChosen() = 0;
  virtual void addFriendChosen(const std::string& name) = 0;
  virtual void requestControlChosen(const std::string& friendName) = 0;
  virtual void invitationAnswered(const std::string& inviter, bool accept) = 0;
};

// FLTK reads '@' in labels as a symbol and in browser lines as a format; texts from others
// must show as they are.
std::string plainLabel(const std::string& text);

class friendsWindow final : public Fl_Window {
 public:
  friendsWindow(friendsActions& actions, const serviceLogin& defaults);

  void setStatus(const std::string& text);
  void setLoggedIn(bool loggedIn);
  void showFriends(const std::vector<friendEntry>& friends);
  void showInvitation(const std::string& inviter);  // empty: none
  const std::string& invitation() const { return inviter_; }
  std::string selectedFriend() const;
  friendsActions& actions() { return actions_; }

  // The fields as the user filled them; the password is taken out of its field.
  serviceLogin takeLogin();
  std::string takeFriendName();

 private:
  friendsActions& actions_;
  Fl_Input* host_;
  Fl_Int_Input* port_;
  Fl_Input* name_;
  Fl_Secret_Input* password_;
  Fl_Button* login_;
  Fl_Button* create_;
  Fl_Button* logout_;
  Fl_Hold_Browser* list_;
  Fl_Input* newFriend_;
  Fl_Button* add_;
  Fl_Button* request_;
  Fl_Box* invitationText_;
  Fl_Button* accept_;
  Fl_Button* decline_;
  Fl_Box* status_;
  std::vector<std::string> shownNames_;
  std::string inviter_;
  std::string invitationLabel_;
  std::string statusText_;
};

}  // namespace pendrel
