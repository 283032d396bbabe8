// "Connection Options" and "Share Options".

#include "shell/shell_app.h"

namespace pendrel {
namespace {

const char* const connectionOptionTexts[5] = {"Verify Integrity of All Packets Outbound",
                                              "Verify Integrity of All Packets Inbound", "Use DES Encryption Outbound",
                                              "Use DES Encryption Inbound", "Pause Display and Use of Desktop"};
// Indexed like connectionOptionTexts and the connectionOption values, so the three must keep the
// same order.
const int connectionOptionWidths[5] = {265, 265, 200, 200, 265};

void setChecked(ttt box, bool checked) {
  if (checked) checkG(box); else uncheck(box);
}

// A stored account password of exactly "0" is the store's empty text.
std::string storedPassword(const appPreferences& prefs, const char* key) {
  char text[prefTextSize];
  prefs.getPref(key, text);
  return hasPassword(text) ? text : "";
}

}  // namespace

// Builds the window and its callbacks, then fills the boxes from the store and passes the stored
// pause on to the session. session_ is used here without a test, so it must exist before this
// runs.
void shellApp::optionsGui() {
  options_.window = new_window("Connection Options", newrect(320, 120, 300, 345), windowFixed);
  for (size_t i = 0; i < 5; ++i) {
    // Rows are 40 apart: box 0 sits at y 21 and box 4 at y 181, just above the note at 221.
    options_.boxes[i] = newcheckbox(connectionOptionTexts[i], newrect(20, 21 + 40 * int(i), connectionOptionWidths[i], 30),
                                    [this, i](ttt box) {
                                      // Indexes 0 to 3 are the protection boxes. A click counts as
                                      // a change even if a second click puts the box back, because
                                      // the model keeps only a flag.
                                      if (i != pauseDisplay) {
                                        options_.model.protectionClicked();
                                        return;
                                      }
                                      // Pausing takes effect at once; Cancel does not undo it.
                                      session_->setPauseDisplay(ischecked(box));
                                    });
  }
  newlabel("* Note: Checking An Option Requires The Viewing Computer To Use That Feature If Not Already Chosen By "
           "Them.",
           newrect(20, 221, 245, 70));
  // The boxes are left as clicked; optionsScreen refills them from the store before the next
  // showing.
  newbutton("Cancel", newrect(57, 293, 85, 29), [this](ttt) {
    hide(options_.window);
    options_.leave = true;
  });
  newbutton("OK", newrect(160, 293, 89, 29), [this](ttt) {
    optionValues<5> values{};
    for (size_t i = 0; i < 5; ++i) values[i] = ischecked(options_.boxes[i]);
    // The values are stored before the message appears, so the message reports a change already
    // saved.
    const std::string message = options_.model.okClicked(myPrefs_, values, areWeConnected());
    if (!message.empty()) askok(message);
    hide(options_.window);
    options_.leftWithOK = true;
    options_.leave = true;
  });
  setclose(options_.window, [this](ttt window) {
    hide(window);
    options_.leave = true;
  });
  setAllOptionsFromPrefs();
  session_->setPauseDisplay(ischecked(options_.boxes[pauseDisplay]));
}

// The model's first call also writes the values back to the store, so even filling the boxes can
// change the preferences once.
void shellApp::setAllOptionsFromPrefs() {
  const optionValues<5> values = options_.model.setAllOptionsFromPrefs(myPrefs_);
  for (size_t i = 0; i < 5; ++i) setChecked(options_.boxes[i], values[i]);
}

// Shows the dialog until a callback sets options_.leave. Returns 1 after OK, and 0 after Cancel or
// closing the window.
int shellApp::optionsScreen() {
  setAllOptionsFromPrefs();
  // Showing the dialog changes nothing: the pause box shows the pause in force, which a click
  // set (Cancel keeps it) or the viewer asked for, and the viewer is not told anything.
  setChecked(options_.boxes[pauseDisplay], session_->pauseDisplayChecked());
  // The protection boxes are locked only while a viewer without administrator rights is connected.
  // The loop stops before pauseDisplay (4), so the pause box stays usable.
  const bool greyed = areWeConnected() && !session_->connectedUserIsAdministrator();
  for (size_t i = 0; i < pauseDisplay; ++i) {
    if (greyed) disable(options_.boxes[i]); else enable(options_.boxes[i]);
  }
  // After an earlier showing both flags may still be true, so they are cleared before the modal
  // loop is handed leave.
  options_.leave = false;
  options_.leftWithOK = false;
  runmodal(options_.window, options_.leave);
  return options_.leftWithOK ? 1 : 0;
}

void shellApp::shareOptionsGui() {
  // The lambda copies the name into a std::string before its local buffer goes out of scope.
  shareOptions_.wanName = [&] {
    char text[prefTextSize];
    return std::string(myPrefs_.getPref("registeredusernameWAN", text));
  }();
  shareOptions_.wanPassword = storedPassword(myPrefs_, "registeredpasswordWAN");
  shareOptions_.window = new_window("Share Options", newrect(340, 140, 310, 240), windowFixed);
  const char* const texts[5] = {"Auto-Share Desktop on Launch", "Activate Auto Detection via Internet",
                                "Activate Auto Detection via LAN", "Show 1st User With Auto Detect via LAN",
                                "Give This Computer Mouse Priority"};
  // Indexed by shareOption. Entries 1 and 2 share one place, which works because the wide-area box
  // is hidden below.
  const rect places[5] = {newrect(20, 20, 285, 30), newrect(20, 60, 265, 30), newrect(20, 60, 265, 30),
                          newrect(20, 100, 285, 30), newrect(20, 140, 285, 30)};
  // The boxes have no click handler: their state is read only when OK is handled, so Cancel has
  // nothing to undo in the store.
  for (size_t i = 0; i < 5; ++i) shareOptions_.boxes[i] = newcheckbox(texts[i], places[i], nullptr);
  // Held values that the window never shows: the wide-area box and the account fields.
  hide(shareOptions_.boxes[autoDetectWanOption]);
  shareOptions_.accountField = newfield(shareOptions_.wanName, newrect(165, 90, 117, 23));
  shareOptions_.accountPasswordField = newsecretfield(newrect(165, 120, 117, 23));
  setdata(shareOptions_.accountPasswordField, protectedFieldTag);
  shareOptions_.computerNameField = newfield("", newrect(165, 150, 117, 23));
  for (ttt hidden : {shareOptions_.accountField, shareOptions_.accountPasswordField, shareOptions_.computerNameField})
    hide(hidden);
  // The editor holds the real password; the field on screen is only ever given asterisks.
  shareOptions_.accountPassword.fill(shareOptions_.wanPassword);
  newbutton("Cancel", newrect(57, 195, 85, 29), [this](ttt) {
    shareOptions_.wanName = [&] {
      char text[prefTextSize];
      return std::string(myPrefs_.getPref("registeredusernameWAN", text));
    }();
    // The editor is refilled from the store as well, since a later OK saves the editor's text and
    // would otherwise keep the abandoned one.
    shareOptions_.wanPassword = storedPassword(myPrefs_, "registeredpasswordWAN");
    shareOptions_.accountPassword.fill(shareOptions_.wanPassword);
    settext(shareOptions_.accountPasswordField, std::string(size_t(shareOptions_.accountPassword.shown()), '*'));
    hide(shareOptions_.window);
    shareOptions_.leave = true;
  });
  newbutton("OK", newrect(160, 195, 89, 29), [this](ttt) { shareOptionOKClicked(); });
  // Placed at 1000, 1000, outside the 310 by 240 window, so it is never seen; the OK handler moves
  // the focus here, away from the other controls.
  shareOptions_.focusField = newfield("", newrect(1000, 1000, 5, 5));
  disable(shareOptions_.focusField);
  setredraw(shareOptions_.window, [](ttt, rect) {
    setrgb(makergb(0, 0, 0));
    drawline(point{10, 56}, point{300, 56});
    drawline(point{10, 180}, point{300, 180});
  });
  setclose(shareOptions_.window, [this](ttt window) {
    hide(window);
    shareOptions_.leave = true;
  });
  fillShareOptionsBoxes();
}

// Brings boxes, held copies and computer name in line with the store. It runs when the window is
// built and again before each showing, which also discards box changes left by Cancel.
void shellApp::fillShareOptionsBoxes() {
  const optionValues<5> values = readOptions(myPrefs_, shareOptionKeys);
  for (size_t i = 0; i < 5; ++i) setChecked(shareOptions_.boxes[i], values[i]);
  shareOptions_.autoShare = values[autoShareOption];
  shareOptions_.autoDetectLan = values[autoDetectLanOption];
  shareOptions_.autoDetectWan = values[autoDetectWanOption];
  shareOptions_.showFirstUser = values[showFirstUserOption];
  shareOptions_.localHasMousePriority = values[mouseSharePriorityOption];
  char text[prefTextSize];
  settext(shareOptions_.computerNameField, myPrefs_.getPref("computernameb", text));
}

int shellApp::shareOptionsScreen() {
  fillShareOptionsBoxes();
  shareOptions_.leave = false;
  shareOptions_.leftWithOK = false;
  runmodal(shareOptions_.window, shareOptions_.leave);
  return shareOptions_.leftWithOK ? 1 : 0;
}

// Serves this window's OK button and also the "Share" button of the setup window, which calls it
// while starting to share. It therefore works from the controls' present contents, whether or not
// this window is showing.
void shellApp::shareOptionOKClicked() {
  optionValues<5> values{};
  for (size_t i = 0; i < 5; ++i) values[i] = ischecked(shareOptions_.boxes[i]);
  // The values are in shareOptionKeys order, the same order as the boxes.
  storeOptions(myPrefs_, shareOptionKeys, values);
  shareOptions_.autoShare = values[autoShareOption];
  shareOptions_.autoDetectLan = values[autoDetectLanOption];
  shareOptions_.autoDetectWan = values[autoDetectWanOption];
  shareOptions_.showFirstUser = values[showFirstUserOption];
  shareOptions_.localHasMousePriority = values[mouseSharePriorityOption];
  followAutoDetectLan();
  // A missing session is allowed here; the priority is still stored above.
  if (session_) session_->setLocalMousePriority(shareOptions_.localHasMousePriority);
  shareOptions_.wanName = gettext(shareOptions_.accountField);
  myPrefs_.setPref("registeredusernameWAN", shareOptions_.wanName.c_str());
  // Taken from the editor, because the field's own text is just asterisks.
  shareOptions_.wanPassword = shareOptions_.accountPassword.passwordText();
  myPrefs_.setPref("registeredpasswordWAN", shareOptions_.wanPassword.c_str());
  // A stored password is shown as a fixed number of asterisks, so the field does not reveal its
  // length.
  settext(shareOptions_.accountPasswordField, shareOptions_.wanPassword.empty() ? "" : std::string(size_t(filledBulletCount), '*'));
  // Must come before shareInitScreen, which reads the computer name back from the store into the
  // setup window.
  myPrefs_.setPref("computernameb", gettext(shareOptions_.computerNameField).c_str());
  setFocus(shareOptions_.focusField);
  // With false the setup window is only refreshed, not shown.
  shareInitScreen(false);
  hide(shareOptions_.window);
  shareOptions_.leftWithOK = true;
  shareOptions_.leave = true;
}

}  // namespace pendrel
