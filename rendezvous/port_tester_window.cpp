// The port tester window.

#include "rendezvous/rendezvous_windows.h"
#include "shell/local_ip.h"

namespace pendrel {

// Builds the port tester window once and passes its buttons to the client, which does the testing
// and saving. Opening it needs a login; the client is prepared first and the fields are then
// filled from it. Cancel and the close box both tell the client before hiding.
void rendezvousWindows::portTestGui() {
  portWindow_ = new_window("Port Tester", newrect(340, 200, 320, 160), windowFixed);
  newlabel("Public IP Address:", newrect(10, 12, 150, 22), alignRight);
  portPublic_ = newlabel("N/A", newrect(165, 12, 150, 22));
  newlabel("Local IP Address:", newrect(10, 40, 150, 22), alignRight);
  portLocal_ = newlabel("N/A", newrect(165, 40, 150, 22));
  newlabel("Direct Port:", newrect(10, 72, 150, 22), alignRight);
  portField_ = newfield("", newrect(165, 70, 70, 24));
  setkeydown(portField_, [](ttt field, int key) {
    // Digits, control codes below 32 and Delete get through; '-' does not. The range is not
    // checked here.
    if ((key >= '0' && key <= '9') || key < 32 || key == keyDelete) passOntoField(field, key);
  });
  newbutton("Test", newrect(242, 68, 65, 28), [this](ttt) { client_.portTestTestClicked(gettext(portField_)); });
  newbutton("Cancel", newrect(50, 115, 90, 30), [this](ttt) {
    client_.portTestCancelClicked();
    hide(portWindow_);
  });
  newbutton("Save", newrect(180, 115, 90, 30), [this](ttt) {
    // A refused port keeps the window open for correction.
    if (client_.portTestSaveClicked(gettext(portField_))) hide(portWindow_);
  });
  setclose(portWindow_, [this](ttt) {
    client_.portTestCancelClicked();
    hide(portWindow_);
  });
  // Called for its side effect: it stores the default port when the setting is missing.
  client_.reversePort();
}

void rendezvousWindows::showPortTestWindowG() {
  if (!client_.loggedIn()) {
    askok("You must log in first in order to use the Port Tester.");
    return;
  }
  client_.openPortTester();
  settext(portField_, std::to_string(client_.lastPortTestPortNumber()));
  settext(portLocal_, getLocalIP().substr(0, 100));
  show(portWindow_);
}

void rendezvousWindows::portTesterAddresses(const std::string& publicAddress) {
  settext(portPublic_, publicAddress.empty() ? "N/A" : publicAddress);
}

void rendezvousWindows::hidePortTesterWindow() { hide(portWindow_); }

}  // namespace pendrel
