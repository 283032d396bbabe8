// The alert-messages window, the about window and the saved places of every window.

#include <cstdint>
#include <cstdio>

#include "foundation/program_arguments.h"
#include "shell/shell_app.h"
#include "shell/window_place.h"

namespace pendrel {
namespace {

// A centred control is as wide as its text plus 25 pixels.
rect centred(const std::string& text, int32_t y, int32_t windowWidth, int32_t height) {
  const int32_t width = strsize(text).x + 25;
  return newrect((windowWidth - width) / 2, y, width, height);
}

}  // namespace

void shellApp::alertMessageGui() {
  alertWindow_ = new_window("Alert Messages", newrect(360, 100, 320, 400), windowFixed);
  alertText_ = newtextboxstyle("", newrect(10, 10, 300, 330));
  setdata(alertText_, protectedFieldTag);
  setkeydown(alertText_, [](ttt, int) {});  // read-only: typed keys are ignored
  newbutton("OK", newrect(130, 355, 90, 30), [this](ttt) { hide(alertWindow_); });
  for (const auto& [text, bringForward] : earlyAlerts_) addAlertMessage(text, bringForward);
  earlyAlerts_.clear();
}

void shellApp::addAlertMessage(const std::string& text, bool bringForward) {
  // Each line also goes to standard error, where logs, journals and tests read it.
  std::fprintf(stderr, "alert: %s\n", text.c_str());
  if (!alertText_) {
    if (earlyAlerts_.size() < alertLineLimit) earlyAlerts_.emplace_back(text, bringForward);
    return;
  }
  // A bounded log: whatever a peer makes the host report, the window never grows past it.
  if (alertLineBytes_.size() >= alertLineLimit) {
    selecttext(alertText_, 0, alertLineBytes_.front());
    inserttext(alertText_, "");
    alertLineBytes_.pop_front();
  }
  alertLineBytes_.push_back(static_cast<int32_t>(text.size() + 1));
  // The end of the text, however long the log has grown: an offset that is not beyond it
  // would put the line in the middle of earlier ones.
  selecttext(alertText_, INT32_MAX, INT32_MAX);
  settextrgb(alertText_, makergb(254, 0, 0));
  inserttext(alertText_, text);
  inserttext(alertText_, "\n");
  if (bringForward) show(alertWindow_);
}

void shellApp::alertMessageScreen() { show(alertWindow_); }

void shellApp::aboutGui() {
  constexpr int32_t width = 320;
  aboutWindow_ = new_window("About Pendrel", newrect(380, 120, width, 320), windowFixed);
  char contact[prefTextSize];
  myPrefs_.getPref("contactaddress", contact);
  const std::string contactText = contact[0] ? contact : "Pendrel, a remote desktop host";
  char contact2[prefTextSize];
  myPrefs_.getPref("contactaddress2", contact2);
  const std::string contactText2 = contact2[0] ? contact2 : "for X11 on Linux";
  // The program's picture: a drawn banner in place of a bundled image.
  setredraw(aboutWindow_, [](ttt, rect) {
    setrgb(makergb(40, 70, 120));
    fillrect(newrect(0, 22, width, 90));
    setrgb(makergb(250, 250, 250));
    const point size = strsize("Pendrel");
    drawstr(point{(width - size.x) / 2, 22 + (90 - size.y) / 2}, "Pendrel");
  });
  newlabel(contactText, centred(contactText, 132, width, 20), alignCenter);
  newlabel(contactText2, centred(contactText2, 162, width, 20), alignCenter);
  const std::string versionText = std::string("Version ") + pendrelVersion();
  newlabel(versionText, centred(versionText, 210, width, 20), alignCenter);
  newbutton("More Info", centred("More Info", 235, width, 24), [this](ttt) {
    char page[prefTextSize];
    myPrefs_.getPref("infopage", page);
    web_.launchWebPage(page[0] ? page : "localhost/pendrel");
  });
  rect ok = centred("OK", 290, width, 0);
  ok = newrect(ok.x - 20, ok.y - 20, ok.width + 40, ok.height + 20);
  newbutton("OK", ok, [this](ttt) {
    hide(aboutWindow_);
    aboutLeave_ = true;
  });
  setclose(aboutWindow_, [this](ttt window) {
    hide(window);
    aboutLeave_ = true;
  });
}

void shellApp::aboutScreen() {
  aboutLeave_ = false;
  runmodal(aboutWindow_, aboutLeave_);
}

// Window places.

void shellApp::moveOurWindow(ttt window, int32_t x, int32_t y, bool visible) {
  const rect place = getrect(window);
  const point kept = keepOnScreen(x, y, place.width, place.height, screenbounds());
  setWindowRect(window, newrect(kept.x, kept.y, place.width, place.height));
  if (visible) show(window);
}

bool shellApp::getWindowPosFromPrefs(const std::string& xKey, const std::string& yKey, const std::string& vKey,
                                     int32_t* x, int32_t* y, int32_t* visible) const {
  if (!myPrefs_.prefExists(xKey.c_str()) || !myPrefs_.prefExists(yKey.c_str())) return false;
  *x = myPrefs_.getPref(xKey.c_str(), static_cast<int32_t*>(nullptr));
  *y = myPrefs_.getPref(yKey.c_str(), static_cast<int32_t*>(nullptr));
  *visible = myPrefs_.getPref(vKey.c_str(), static_cast<int32_t*>(nullptr));
  return true;
}

void shellApp::setWindowPosToPrefs(ttt window, const std::string& xKey, const std::string& yKey,
                                   const std::string& vKey) {
  const rect place = getrect(window);
  myPrefs_.setPref(xKey.c_str(), place.x);
  myPrefs_.setPref(yKey.c_str(), place.y);
  myPrefs_.setPref(vKey.c_str(), isvisible(window) ? 1 : 0);
}

std::vector<windowPlace> shellApp::windowPlaces() {
  // In the order they are restored; the windows of other parts of the program join here.
  return {{"mainwin", &main_.window},       {"connectinitwin", &setup_.window},   {"optionswin", &options_.window},
          {"netstatswin", &stats_.window},  {"aboutwin", &aboutWindow_},          {"alertmessagewin", &alertWindow_},
          {"shareoptionswin", &shareOptions_.window}, {"soundwin", &soundWin_.window},
          {"camerawindow", &cameraWin_.window}};
}

void shellApp::moveAllWindowsFromPrefs() {
  for (const windowPlace& place : windowPlaces()) {
    const std::string stem = place.stem;
    int32_t x = 0, y = 0, visible = 0;
    if (!getWindowPosFromPrefs(stem + "x", stem + "y", stem + "v", &x, &y, &visible)) continue;
    if (place.window == &setup_.window && visible == 1) shareInitScreen(false);
    moveOurWindow(*place.window, x, y, visible != 0);
  }
  moveVarerOrudWindowsFromPrefs();
}

void shellApp::saveAllWindowsToPrefs() {
  for (const windowPlace& place : windowPlaces()) {
    if (!*place.window) continue;
    const std::string stem = place.stem;
    setWindowPosToPrefs(*place.window, stem + "x", stem + "y", stem + "v");
  }
  saveVarerOrudWindowsToPrefs();
}

}  // namespace pendrel
