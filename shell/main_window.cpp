// The "Share Desktop" window and the menu bar.

#include "shell/main_status.h"
#include "shell/shell_app.h"

namespace pendrel {
namespace {

// Passed as a plain int by the Edit menu's items to editMenuAction, where editSelectAll is handled
// by the default branch.
enum editAction { editCut, editCopy, editPaste, editClear, editSelectAll };

}  // namespace

void shellApp::buildMainWindow() {
  main_.window = new_window("Share Desktop", newrect(40, 60, 245, 155), windowFixed);
  // One button serves for both Start and Stop: mainFuncPeriodic changes its text, and startClicked
  // goes by main_.startDisplayed.
  main_.startStopButton = newbutton("Start", newrect(12, 20, 100, 30), [this](ttt) { startClicked(); });
  newbutton("Options", newrect(12, 70, 100, 30), [this](ttt) { optionsScreen(); });
  main_.disconnectButton = newbutton("Disconnect", newrect(120, 20, 100, 30), [this](ttt) { disconnectClicked(); });
  // This button and the menu's disconnect item both begin disabled; mainFuncPeriodic then switches
  // them together whenever main_.connectedTextShown changes, so they must begin in the same state.
  disable(main_.disconnectButton);
  newbutton("Statistics", newrect(120, 70, 100, 30), [this](ttt) { netStatsScreen(); });
  main_.statusLabel = newlabel("Not Connected.", newrect(14, 119, 245, 40), alignLeft);
  // Off-screen, so that no visible control holds the keyboard focus.
  main_.focusBox = newtextbox("", newrect(1000, 1000, 20, 20));
  setclose(main_.window, [this](ttt) { mainWinDelete(); });
}

void shellApp::buildMenuBar() {
  newmenubar(main_.window);
  new_menu("Share");
  newmenuitem("About Pendrel...", 0, [this](ttt) { aboutScreen(); });
  newmenuitem("Share Desktop...", 'S', [this](ttt) {
    show(main_.window);
  });
  newmenuitem("Share Options...", 'T', [this](ttt) { shareOptionsScreen(); });
  newmenuitem("Connection Initialization...", 'I', [this](ttt) { shareInitScreen(true); });
  newmenuitem("Connection Options...", 'O', [this](ttt) { optionsScreen(); });
  newmenuitem("Sound Settings...", 'P', [this](ttt) { soundScreen(); });
  newmenuitem("Video Camera Window...", 'L', [this](ttt) { cameraScreen(); });
  newmenuitem("Network Statistics...", 'N', [this](ttt) { netStatsScreen(); });
  newmenuitem("Show Varer-Orud Windows...", 'B', [this](ttt) { varerOrudScreen(); });
  newmenuitem("Instant Message...", 0, [this](ttt) { IMScreen(); });
  newmenuitem("Show Alert Messages Window...", 'E', [this](ttt) { alertMessageScreen(); });
  main_.disconnectItem = newmenuitem("Disconnect From Viewer...", 'D', [this](ttt) { disconnectClicked(); });
  disable(main_.disconnectItem);
  if (!isAquaInterface()) newmenuitem("Quit", 'Q', [this](ttt) { menuQuit(); });
  new_menu("Edit");
  newmenuitem("Cut", 'X', [this](ttt) { editMenuAction(editCut); });
  newmenuitem("Copy", 'C', [this](ttt) { editMenuAction(editCopy); });
  newmenuitem("Paste", 'V', [this](ttt) { editMenuAction(editPaste); });
  newmenuitem("Clear", 0, [this](ttt) { editMenuAction(editClear); });
  newmenuitem("Select All", 'A', [this](ttt) { editMenuAction(editSelectAll); });
  new_menu("Help");
  newmenuitem("Connect To Quillon...", 0, [this](ttt) {
    char address[prefTextSize];
    // Read at each click, so a changed preference takes effect without rebuilding the menu; an
    // empty one leads to the page on this computer.
    myPrefs_.getPref("supportpage", address);
    web_.launchWebPage(address[0] ? address : "localhost/quillon");
  });
}

void shellApp::editMenuAction(int action) {
  // The menu acts on whichever field has the focus; with none, the command does nothing.
  ttt field = focusedobject();
  if (!field) return;
  // Cut, Paste and Clear would change the text without passing through maskedFieldEditor::key, and
  // the bullets would no longer match the password kept there. Copy and Select All change nothing,
  // so they stay allowed.
  const bool protectedField = getdata(field) == protectedFieldTag;
  switch (action) {
    case editCut:
      if (!protectedField) cuttext(field);
      break;
    case editCopy:
      copytext(field);
      break;
    case editPaste:
      if (!protectedField) pastetext(field);
      break;
    case editClear:
      if (!protectedField) cleartext(field);
      break;
    default:
      selectalltext(field);
      break;
  }
}

void shellApp::mainFuncPeriodic() {
  // Keeps a nested call, made while a pass is still under way, from starting a second one. Any
  // return added below the point where the flag is set must clear it, or the periodic work stops
  // for good.
  if (mainPeriodicBusy_) return;
  const uint32_t now = clock_.tickCount();
  // The first call only sets the stamp, so the first pass comes a second later.
  if (!main_.periodicStampSet) {
    main_.periodicStampSet = true;
    main_.periodicStamp = now;
  }
  // Lets a pass run once 60 ticks have gone by: with a stamp of 1000, it waits at 1059 and runs at
  // 1060. The unsigned difference stays right when the tick counter wraps round to 0.
  if (now - main_.periodicStamp <= 59) return;
  main_.periodicStamp = now;
  mainPeriodicBusy_ = true;
  web_.reap();
  if (rendezvousWindows_) rendezvousWindows_->friendsListPeriodic();
  const bool listening = areWeListening();
  // startDisplayed remembers which text the button has, so the text is set only when sharing
  // starts or stops, not on every pass.
  if (listening && main_.startDisplayed) {
    settext(main_.startStopButton, "Stop");
    main_.startDisplayed = false;
  } else if (!listening && !main_.startDisplayed) {
    settext(main_.startStopButton, "Start");
    main_.startDisplayed = true;
  }
  const bool connected = areWeConnected();
  const bool loggedIn = connected && session_->state().remoteIsAuthorized;
  // Acts only on a change of login, so the setup fields are updated once when a viewer has been
  // authorized and unlocked once when that ends. A viewer who is connected but not yet authorized
  // doesn't count.
  if (loggedIn != main_.viewerLoggedIn) {
    main_.viewerLoggedIn = loggedIn;
    if (loggedIn) updateInitFields(session_->connectedUserIsAdministrator());
    else unlockInitFields();
  }
  // A relayed share is ended by the same button and item.
  const bool disconnectable = connected || relayRunning();
  if (disconnectable != main_.connectedTextShown) {
    // The button and the Share menu's item both disconnect the viewer, so both follow it.
    for (ttt control : {main_.disconnectButton, main_.disconnectItem})
      disconnectable ? enable(control) : disable(control);
    main_.connectedTextShown = disconnectable;
  }
  showStatus();
  mainPeriodicBusy_ = false;
}

void shellApp::showStatus() {
  sharingStatus status;
  status.listening = areWeListening();
  if (status.listening) {
    char listenAddress[prefTextSize];
    myPrefs_.getPref("listenaddress", listenAddress);
    // An empty preference or "0", the store's empty text, means that no listen address was chosen.
    // The local address is then looked up anew on each pass, so a changed address reaches the
    // window.
    status.address = listenAddress[0] && std::string(listenAddress) != "0" ? listenAddress : getLocalIP();
    status.port = session_->listeningPort();
  }
  status.connected = areWeConnected();
  status.user = session_->connectedUserName();
  status.viewerAddress = session_->viewerAddress();
  const std::string text = mainStatusText(status);
  // Called on every pass, so the label is set only when its text differs from the last one shown.
  if (text == main_.statusText) return;
  main_.statusText = text;
  settext(main_.statusLabel, text);
}

void shellApp::startClicked() {
  // Goes by the text on the button, not by whether sharing is on at this moment. The text can lag
  // by about a second, and the click should do what the button said.
  if (main_.startDisplayed) {
    shareInitScreen(true);
    return;
  }
  if (areWeConnected() &&
      !askyesno("There is a viewer connected to this share.  The connection will be closed.  Are you sure you want "
                "to do this?"))
    return;
  // The button's text isn't changed here; the next pass of mainFuncPeriodic sees that sharing has
  // stopped and puts "Start" back.
  session_->stopSharing();
  if (isvisible(setup_.window)) refreshSetupWindow();
}

void shellApp::disconnectClicked() {
  // A relayed share is handled first and ends the call even if the user answers no, so the
  // question about a direct viewer never follows it.
  if (relayRunning()) {
    if (askyesno(relayDisconnectQuestion)) relayed_->disconnectShare();
    return;
  }
  if (!areWeConnected()) return;
  if (!askyesno("Are you sure you want disconnect the viewer currently connected to this share?")) return;
  session_->disconnectViewer();
}

}  // namespace pendrel
