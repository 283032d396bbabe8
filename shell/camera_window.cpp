// The "Video Camera" window: this side's picture and the viewer's, the camera switch, what
// is sent and shown, and the depth this side asks the viewer for.

#include "shell/shell_app.h"

namespace pendrel {
namespace {

struct depthChoice {
  const char* text;
  int32_t depth;
};
// The position in this table is also the position of the button in cameraWin_.depthButtons, and
// cameraGui checks entry 0. Entry 0 must therefore stay the 16-bit depth that
// setCameraOptionsFromPrefs gives the session at start, or the checked button and the session
// would disagree.
constexpr depthChoice depthChoices[4] = {{"16-Bit (High Resolution)", 16},
                                         {"8-Bit (Medium Resolution)", 8},
                                         {"6-Bit (Low Resolution)", 6},
                                         {"3-Bit (Very Low Resolution)", 3}};

void setChecked(ttt box, bool on) {
  if (on) checkG(box); else uncheck(box);
}

}  // namespace

void shellApp::cameraGui() {
  cameraWin_.window = new_window("Video Camera", newrect(200, 140, 700, 420), windowFixed);
  newlabel("Local Video:", newrect(20, 1, 150, 18));
  newlabel("Remote Video:", newrect(360, 1, 150, 18));
  auto picture = [this](rect place, bool local) {
    return newdrawing(place, [this, local](ttt, rect) {
      // camera_ is looked up at each drawing, not when the window is built, so the window can
      // exist without a camera; the area is then simply left undrawn.
      if (!camera_) return;
      bitblt(local ? camera_->localPicture() : camera_->remotePicture(), cameraWidthGui, cameraHeightGui,
             cameraWidthGui, point{0, 0});
    });
  };
  cameraWin_.localPicture = picture(newrect(21, 21, cameraWidthGui, cameraHeightGui), true);
  cameraWin_.remotePicture = picture(newrect(361, 21, cameraWidthGui, cameraHeightGui), false);
  cameraWin_.activateBox = newcheckbox("Activate Video Camera", newrect(20, 262, 280, 25),
                                       [this](ttt) { activateCameraClicked(); });
  cameraWin_.sendBox = newcheckbox("Send Captured Video To Remote", newrect(20, 292, 280, 25),
                                   [this](ttt) { sendCaputuredVideoClicked(); });
  // Sending stays unavailable until updateCameraWin sees the camera accepted.
  disable(cameraWin_.sendBox);
  newradiogroup();
  // Each button captures its own copy of index, so the callback still finds its depth after the
  // loop has ended. The rows are 24 pixels apart: index 2 lies at y = 262 + 48 = 310.
  for (int index = 0; index < 4; ++index)
    cameraWin_.depthButtons[static_cast<size_t>(index)] =
        newradiobutton(depthChoices[index].text, newrect(360, 262 + 24 * index, 280, 22),
                       [this, index](ttt) { switchRemoteCameraDepth(depthChoices[index].depth); });
  checkG(cameraWin_.depthButtons[0]);
  cameraWin_.showBox = newcheckbox("Show Captured Video From Remote", newrect(360, 360, 300, 25),
                                   [this](ttt) { playReceivedVideoClicked(); });
  newbutton("OK", newrect(600, 386, 80, 28), [this](ttt) { cameraOKClicked(); });
  setredraw(cameraWin_.window, [](ttt, rect) {
    setrgb(makergb(0, 0, 0));
    // The frames start at (20, 20) and (360, 20), one pixel up and left of the pictures, so the
    // pictures don't paint over their top and left edges.
    drawrect(newrect(20, 20, 322, 232));
    drawrect(newrect(360, 20, 322, 232));
  });
  // Closing the window goes the same way as OK, so it saves the choices too; there is no way to
  // leave the window that discards them.
  setclose(cameraWin_.window, [this](ttt) { cameraOKClicked(); });
}

void shellApp::cameraScreen() { show(cameraWin_.window); }

// Saves the three check boxes as 1 or 0, the form setCameraOptionsFromPrefs reads back. The chosen
// depth isn't saved, and hiding the window leaves a running camera running.
void shellApp::cameraOKClicked() {
  myPrefs_.setPref("activatecamera", ischecked(cameraWin_.activateBox) ? 1 : 0);
  myPrefs_.setPref("sendcapturedvideo", ischecked(cameraWin_.sendBox) ? 1 : 0);
  myPrefs_.setPref("playreceivedvideo", ischecked(cameraWin_.showBox) ? 1 : 0);
  hide(cameraWin_.window);
}

void shellApp::activateCameraClicked() {
  if (!camera_) return;
  if (ischecked(cameraWin_.activateBox)) {
    // The answer comes on a later tick: the first frame, or the wait running out.
    disable(cameraWin_.sendBox);
    camera_->activateCameraClicked();
    // Asking at once, rather than waiting for the next tick, shows a result that is already there,
    // such as an immediate failure.
    updateCameraWin();
    return;
  }
  camera_->shutDownCamera();
  // Only the box is disabled; its check mark stays, so the choice applies again when the camera is
  // next accepted.
  disable(cameraWin_.sendBox);
}

void shellApp::sendCaputuredVideoClicked() {
  if (camera_) camera_->sendVideoToRemote = ischecked(cameraWin_.sendBox);
}

void shellApp::playReceivedVideoClicked() {
  const bool show = ischecked(cameraWin_.showBox);
  // The session gets the choice whether or not a viewer is there. The message to the viewer goes
  // out only when one is connected and the screen dimensions have been sent;
  // switchRemoteCameraDepth keeps to the same rule.
  session_->setPlayVideoFromRemote(show);
  if (session_->areWeConnected() && session_->state().sentScreenDimensions) session_->sendWillPlayVideo(show);
}

void shellApp::switchRemoteCameraDepth(int32_t depth) {
  session_->setRemoteCameraDepth(depth);
  if (session_->areWeConnected() && session_->state().sentScreenDimensions) session_->sendRemoteCameraDepth(depth);
}

// Every tick: the outcome of switching the camera on, and the pictures that changed.
void shellApp::updateCameraWin() {
  if (!camera_ || !cameraWin_.window) return;
  switch (camera_->takeActivationResult()) {
    case sessionCamera::activation::accepted:
      enable(cameraWin_.sendBox);
      // The box may have been checked while it was disabled, for example from the preferences, so
      // its state is carried over to the camera only now.
      camera_->sendVideoToRemote = ischecked(cameraWin_.sendBox);
      cameraWin_.startingUp = false;
      break;
    case sessionCamera::activation::failed: {
      // The box has to show that no camera is running; otherwise pressing OK would save the camera
      // as activated.
      uncheck(cameraWin_.activateBox);
      disable(cameraWin_.sendBox);
      const std::string text = camera_->activationError();
      // At start-up a missing camera is told in an alert line, never by holding the start.
      if (cameraWin_.startingUp)
        addAlertMessage(text);
      else
        askok(text);
      // Cleared after either outcome, so that a failure after a later click by the user is told in
      // a dialog and not as an alert line.
      cameraWin_.startingUp = false;
      break;
    }
    default:
      break;
  }
  if (camera_->localChanged) {
    // The flag is cleared even while the window is hidden. Nothing is lost by that, because the
    // drawing callback fetches the camera's current picture whenever it runs.
    camera_->localChanged = false;
    if (isvisible(cameraWin_.window)) redraw(cameraWin_.localPicture);
  }
  if (camera_->remoteChanged) {
    camera_->remoteChanged = false;
    if (isvisible(cameraWin_.window)) redraw(cameraWin_.remotePicture);
  }
}

// Applies the saved choices in a fixed order: the boxes are set before activation, because
// activateCameraClicked reads the activate box and an acceptance reads the send box.
void shellApp::setCameraOptionsFromPrefs() {
  auto preference = [this](const char* key) {
    // Only a stored 1 means on. A stored 2, for example, reads as off and is written back as 0 at
    // the end.
    return myPrefs_.getPref(key, static_cast<int32_t*>(nullptr)) == 1;
  };
  const bool activate = preference("activatecamera");
  const bool send = preference("sendcapturedvideo");
  const bool show = preference("playreceivedvideo");
  char address[prefTextSize];
  myPrefs_.getPref("camerasupportaddress", address);
  if (camera_) camera_->setSupportAddress(address[0] ? address : defaultCameraSupportAddress);
  setChecked(cameraWin_.sendBox, send);
  setChecked(cameraWin_.showBox, show);
  if (camera_) camera_->sendVideoToRemote = false;  // until the camera is accepted
  session_->setPlayVideoFromRemote(show);
  session_->setRemoteCameraDepth(16);
  setChecked(cameraWin_.activateBox, activate);
  if (activate) {
    // Must be set before activateCameraClicked, which calls updateCameraWin and so may report a
    // failure before it returns.
    cameraWin_.startingUp = true;
    activateCameraClicked();
  }
  // Writes the values read above, not the state of the boxes. If the camera fails during this
  // start, its box is unchecked but the preference stays 1, so the next start tries again.
  myPrefs_.setPref("activatecamera", activate ? 1 : 0);
  myPrefs_.setPref("sendcapturedvideo", send ? 1 : 0);
  myPrefs_.setPref("playreceivedvideo", show ? 1 : 0);
}

}  // namespace pendrel
