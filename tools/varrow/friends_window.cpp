/*
 * Shows the login, the friends and an invitation, and passes each choice of the user to
 * friendsActions. The button callbacks find their window through owner(), collect the input with
 * takeLogin(), takeFriendName() or selectedFriend(), and call the matching action. Results come
 * back the other way, through setStatus(), setLoggedIn(), showFriends() and showInvitation(). The
 * window owns the strings behind its changing labels, and shownNames_ runs parallel to the lines
 * of the list.
 */
#include "tools/varrow/friends_window.h"

#include <FL/Fl.H>

#include <cstdlib>

namespace pendrel {
namespace {

// widget->window() gives the nearest enclosing window, so the cast holds only while the buttons
// sit directly in a friendsWindow and not in a window nested inside it.
friendsWindow& owner(Fl_Widget* widget) { return *static_cast<friendsWindow*>(widget->window()); }

void loginPressed(Fl_Widget* widget, void*) {
  friendsWindow& window = owner(widget);
  window.actions().loginChosen(window.takeLogin(), false);
}
void createPressed(Fl_Widget* widget, void*) {
  friendsWindow& window = owner(widget);
  window.actions().loginChosen(window.takeLogin(), true);
}
void logoutPressed(Fl_Widget* widget, void*) { owner(widget).actions().logoutChosen(); }
void addPressed(Fl_Widget* widget, void*) {
  friendsWindow& window = owner(widget);
  const std::string name = window.takeFriendName();
  if (!name.empty()) window.actions().addFriendChosen(name);
}
void requestPressed(Fl_Widget* widget, void*) {
  friendsWindow& window = owner(widget);
  const std::string name = window.selectedFriend();
  if (name.empty())
    window.setStatus("Select an online friend first.");
  else
    window.actions().requestControlChosen(name);
}
// Serves both buttons: the constructor gives Accept a non-null pointer and Decline a null one, and
// only that difference is read.
void answerPressed(Fl_Widget* widget, void* accept) {
  friendsWindow& window = owner(widget);
  const std::string inviter = window.invitation();
  if (inviter.empty()) return;
  // The invitation is cleared before the answer is reported, so it can't be answered twice, and a
  // new one shown from within invitationAnswered() is not wiped out afterwards. The local copy of
  // the name survives the clearing.
  window.showInvitation("");
  window.actions().invitationAnswered(inviter, accept != nullptr);
}

}  // namespace

// Doubles each '@', which FLTK draws as a single one: "a@b" becomes "a@@b". List lines don't need
// this because the browser's format character is switched off.
std::string plainLabel(const std::string& text) {
  std::string plain;
  for (char c : text) {
    if (c == '@') plain += '@';
    plain += c;
  }
  return plain;
}

friendsWindow::friendsWindow(friendsActions& actions, const serviceLogin& defaults)
    : Fl_Window(360, 520, "Friends"), actions_(actions) {
  host_ = new Fl_Input(110, 10, 170, 25, "Service:");
  port_ = new Fl_Int_Input(285, 10, 65, 25);
  name_ = new Fl_Input(110, 40, 240, 25, "User name:");
  password_ = new Fl_Secret_Input(110, 70, 240, 25, "Password:");
  login_ = new Fl_Button(10, 102, 105, 25, "Log In");
  create_ = new Fl_Button(125, 102, 120, 25, "Create Account");
  logout_ = new Fl_Button(255, 102, 95, 25, "Log Out");
  list_ = new Fl_Hold_Browser(10, 140, 340, 210, "Friends");
  list_->align(FL_ALIGN_TOP_LEFT);
  list_->format_char(0);  // names are shown as they are
  newFriend_ = new Fl_Input(10, 358, 235, 25);
  add_ = new Fl_Button(255, 358, 95, 25, "Add Friend");
  request_ = new Fl_Button(10, 390, 340, 25, "Request Control of Friend's Desktop");
  invitationText_ = new Fl_Box(10, 422, 340, 40);
  invitationText_->align(FL_ALIGN_INSIDE | FL_ALIGN_WRAP | FL_ALIGN_LEFT);
  accept_ = new Fl_Button(150, 462, 95, 22, "Accept");
  decline_ = new Fl_Button(255, 462, 95, 22, "Decline");
  status_ = new Fl_Box(0, 492, 360, 28);
  status_->box(FL_THIN_DOWN_BOX);
  status_->align(FL_ALIGN_INSIDE | FL_ALIGN_LEFT | FL_ALIGN_CLIP | FL_ALIGN_WRAP);
  end();
  host_->value(defaults.host.c_str());
  port_->value(std::to_string(defaults.port).c_str());
  name_->value(defaults.name.c_str());
  login_->callback(loginPressed);
  create_->callback(createPressed);
  logout_->callback(logoutPressed);
  add_->callback(addPressed);
  request_->callback(requestPressed);
  accept_->callback(answerPressed, reinterpret_cast<void*>(1));
  decline_->callback(answerPressed, nullptr);
  // These calls set the starting state and touch the widgets created above, so they have to stay
  // at the end of the constructor.
  showInvitation("");
  setLoggedIn(false);
  setStatus("Log in to see your friends.");
}

void friendsWindow::setStatus(const std::string& text) {
  // label() keeps the pointer and makes no copy, so the text has to live in a member for as long
  // as it is shown.
  statusText_ = plainLabel(text);
  status_->label(statusText_.c_str());
  status_->redraw();
}

// Logging out also empties the friends list. Accept and Decline are left alone, as they depend
// only on whether an invitation is shown.
void friendsWindow::setLoggedIn(bool loggedIn) {
  for (Fl_Widget* widget : {static_cast<Fl_Widget*>(add_), static_cast<Fl_Widget*>(request_),
                            static_cast<Fl_Widget*>(logout_), static_cast<Fl_Widget*>(newFriend_)})
    loggedIn ? widget->activate() : widget->deactivate();
  for (Fl_Widget* widget : {static_cast<Fl_Widget*>(login_), static_cast<Fl_Widget*>(create_)})
    loggedIn ? widget->deactivate() : widget->activate();
  if (!loggedIn) showFriends({});
}

// Online friends first, each in the order the service keeps them.
void friendsWindow::showFriends(const std::vector<friendEntry>& friends) {
  // The selection is read before the list is cleared and restored by name, because a friend who
  // comes online moves to another line. With Ann offline and Bob online the lines are Bob, Ann;
  // once Ann is online too, the order given by the service applies again.
  const std::string selected = selectedFriend();
  list_->clear();
  shownNames_.clear();
  for (int online = 1; online >= 0; --online)
    for (const friendEntry& entry : friends) {
      if ((entry.online != 0) != (online != 0)) continue;
      list_->add((entry.name + (online ? "   (online)" : "   (offline)")).c_str());
      // Stores the bare name at the same position as its line, whose text also carries the online
      // state.
      shownNames_.push_back(entry.name);
      if (entry.name == selected) list_->select(list_->size());
    }
}

std::string friendsWindow::selectedFriend() const {
  const int line = list_->value();
  return line >= 1 && line <= static_cast<int>(shownNames_.size()) ? shownNames_[static_cast<size_t>(line - 1)] : "";
}

void friendsWindow::showInvitation(const std::string& inviter) {
  // inviter_ keeps the name unchanged for the answer, while invitationLabel_ holds the text
  // prepared for display.
  inviter_ = inviter;
  invitationLabel_ =
      inviter.empty() ? std::string() : plainLabel("\"" + inviter + "\" invites you to view and control their desktop.");
  invitationText_->label(invitationLabel_.c_str());
  invitationText_->redraw();
  inviter.empty() ? accept_->deactivate() : accept_->activate();
  inviter.empty() ? decline_->deactivate() : decline_->activate();
}

serviceLogin friendsWindow::takeLogin() {
  serviceLogin login;
  login.host = host_->value();
  login.port = std::atoi(port_->value());
  login.name = name_->value();
  // value() points into the widget's own buffer, so the password has to be copied before the field
  // is emptied.
  login.password = password_->value();
  password_->value("");
  return login;
}

std::string friendsWindow::takeFriendName() {
  std::string name = newFriend_->value();
  newFriend_->value("");
  return name;
}

}  // namespace pendrel
