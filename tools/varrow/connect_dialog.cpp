/*
 * Asks for host, port, user name and password in a modal FLTK window and runs the event loop
 * itself until the user answers. The button callbacks only record the answer and hide the window;
 * the fields are read afterwards, and the request changes only when Connect was chosen. Choosing
 * an entry in the host list fills in the fields but does not connect.
 */
#include "tools/varrow/connect_dialog.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Int_Input.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Secret_Input.H>
#include <FL/Fl_Window.H>
#include <strings.h>

#include <cstdlib>
#include <memory>

#include "tools/varrow/lan_host_list.h"

namespace pendrel {

// An IPv6 address contains colons itself, so brackets set the port apart: ::1 with port 5000
// becomes [::1]:5000.
std::string hostTitle(const connectionRequest& request) {
  const bool ipv6 = request.host.find(':') != std::string::npos;
  return (ipv6 ? "[" + request.host + "]" : request.host) + ":" + std::to_string(request.port);
}
namespace {

// Lives on the stack of askForConnection, which waits for the answer before it returns, so the
// callbacks' pointer stays valid.
struct dialogState {
  bool answered = false;
  bool accepted = false;
};

// The dialog a button or the dialog itself (its close box, Escape) belongs to.
Fl_Window* dialogOf(Fl_Widget* widget) { return widget->as_window() ? widget->as_window() : widget->window(); }

void connectPressed(Fl_Widget* widget, void* data) {
  auto* state = static_cast<dialogState*>(data);
  state->answered = true;
  state->accepted = true;
  dialogOf(widget)->hide();
}

// Leaves accepted false, which is how the caller tells this from Connect.
void cancelPressed(Fl_Widget* widget, void* data) {
  static_cast<dialogState*>(data)->answered = true;
  dialogOf(widget)->hide();
}

}  // namespace

// explicit_bzero is not optimised away as a plain memset could be. It must come before clear,
// which sets the size to 0.
void wipeSecret(std::string& secret) {
  explicit_bzero(secret.data(), secret.size());
  secret.clear();
}

bool askForConnection(connectionRequest& request, const std::string& explanation) {
  dialogState state;
  // The window becomes the current FLTK group, so widgets created before end() join it and are
  // deleted with it.
  auto window = std::make_unique<Fl_Window>(380, 380, "Connect to a Pendrel host");
  auto* host = new Fl_Input(110, 15, 250, 25, "Host:");
  auto* port = new Fl_Int_Input(110, 45, 80, 25, "Port:");
  auto* user = new Fl_Input(110, 75, 250, 25, "User name:");
  auto* password = new Fl_Secret_Input(110, 105, 250, 25, "Password:");
  auto* message = new Fl_Box(15, 135, 350, 50);
  message->align(FL_ALIGN_INSIDE | FL_ALIGN_WRAP | FL_ALIGN_LEFT);
  message->labelcolor(FL_DARK_RED);
  message->copy_label(explanation.c_str());
  auto* found = new lanHostList(15, 190, 350, 140, [&](const foundHost& picked) {
    host->value(lanHostAddress(picked).c_str());
    port->value(std::to_string(picked.host.port).c_str());
    // A host without a first user leaves the name already typed untouched.
    if (!picked.host.firstUser.empty()) user->value(picked.host.firstUser.c_str());
    password->take_focus();
  });
  auto* cancel = new Fl_Button(180, 345, 85, 25, "Cancel");
  auto* connect = new Fl_Return_Button(275, 345, 90, 25, "Connect");
  window->end();
  found->startSearch();
  host->value(request.host.c_str());
  port->value(std::to_string(request.port).c_str());
  user->value(request.user.c_str());
  connect->callback(connectPressed, &state);
  cancel->callback(cancelPressed, &state);
  window->callback(cancelPressed, &state);  // the window's close box
  window->set_modal();
  window->show();
  // The first empty field gets the typing focus, so a prefilled dialog asks for the password.
  if (request.host.empty())
    host->take_focus();
  else if (request.user.empty())
    user->take_focus();
  else
    password->take_focus();
  while (!state.answered && window->shown()) Fl::wait();
  if (state.accepted) {
    request.host = host->value();
    request.port = std::atoi(port->value());
    request.user = user->value();
    // Wiped before the assignment, which could otherwise free the old buffer or leave the tail of
    // a longer password behind.
    wipeSecret(request.password);
    request.password = password->value();
  }
  // Fl_Input keeps its text in its own buffer; overwrite it there before the widget goes.
  const std::string zeros(static_cast<size_t>(password->size()), '\0');
  password->replace(0, password->size(), zeros.data(), static_cast<int>(zeros.size()));
  password->value("");
  return state.accepted;
}

}  // namespace pendrel
