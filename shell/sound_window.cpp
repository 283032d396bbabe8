// The "Sound Preferences" window: microphone and speakers on and off, the two levels as rows
// of discs, and whether recorded sound is sent and received sound played.

#include "shell/shell_app.h"

namespace pendrel {
namespace {

constexpr int32_t layoutOffset = 50;  // the check boxes sit this far below their old places
constexpr int32_t levelDiscs = 8;
// Ticks between redraws of the levels while the window is shown.
constexpr uint32_t soundRedrawTicks = 14;

void drawLevelRow(int32_t y, int32_t level) {
  for (int32_t k = 0; k < levelDiscs; ++k) {
    setrgb(makergb(0, 0, 0));
    drawellipse(newrect(104 + 26 * k, y, 14, 14));
    setrgb(k < level ? makergb(0, 0, 0) : makergb(255, 255, 255));
    fillellipse(newrect(106 + 26 * k, y + 2, 10, 10));
  }
}

}  // namespace

void shellApp::soundGui() {
  const int32_t s = layoutOffset;
  soundWin_.window = new_window("Sound Preferences", newrect(300, 120, 320, 330), windowFixed);
  newlabel("Microphone:", newrect(23, 21, 80, 20));
  newlabel("Speakers:", newrect(23, 41, 80, 20));
  soundWin_.microphoneBox = newcheckbox("Activate Microphone", newrect(20, s + 21, 250, 30),
                                        [this](ttt) { activateMicrophoneClicked(); });
  soundWin_.speakersBox = newcheckbox("Activate Speakers", newrect(20, s + 61, 265, 30),
                                      [this](ttt) { activateSpeakersClicked(); });
  soundWin_.playThroughBox = newcheckbox("PlayThrough Test", newrect(20, s + 101, 265, 30), [this](ttt) {
    if (sound_) sound_->playThrough = ischecked(soundWin_.playThroughBox);
    adjustSoundGui();
  });
  soundWin_.sendBox = newcheckbox("Send Recorded Sound To Remote", newrect(20, s + 141, 250, 30), [this](ttt) {
    if (sound_) sound_->sendSoundToRemote = ischecked(soundWin_.sendBox);
    adjustSoundGui();
  });
  soundWin_.playReceivedBox = newcheckbox("Play Received Sound From Remote", newrect(20, s + 181, 265, 30),
                                          [this](ttt) {
                                            adjustSoundGui();
                                            tellPlaySoundFromRemote();
                                          });
  newbutton("OK", newrect(210, s + 243, 89, 29), [this](ttt) { soundOKClicked(); });
  setredraw(soundWin_.window, [this](ttt, rect) {
    drawLevelRow(22, sound_ ? sound_->microphoneLevel : 0);
    drawLevelRow(42, sound_ ? sound_->speakerLevel : 0);
    setrgb(makergb(0, 0, 0));
    for (int32_t y : {layoutOffset + 16, layoutOffset + 136, layoutOffset + 216})
      drawline(point{10, y}, point{300, y});
  });
  setclose(soundWin_.window, [this](ttt) { soundOKClicked(); });
  adjustSoundGui();
}

void shellApp::soundScreen() {
  soundWin_.leave = false;
  soundWin_.seen = false;
  show(soundWin_.window);
  runmodal(soundWin_.window, soundWin_.leave);
}

void shellApp::soundOKClicked() {
  myPrefs_.setPref("activatemicrophone", ischecked(soundWin_.microphoneBox) ? 1 : 0);
  myPrefs_.setPref("activatespeakers", ischecked(soundWin_.speakersBox) ? 1 : 0);
  myPrefs_.setPref("sendrecordedsound", ischecked(soundWin_.sendBox) ? 1 : 0);
  myPrefs_.setPref("playreceivedsound", ischecked(soundWin_.playReceivedBox) ? 1 : 0);
  // The play-through test never outlives the window.
  uncheck(soundWin_.playThroughBox);
  if (sound_) sound_->playThrough = false;
  adjustSoundGui();
  soundWin_.leave = true;
  hide(soundWin_.window);
}

// The levels are redrawn on the first tick the window is seen, then every 14 ticks.
void shellApp::updateSoundWin() {
  if (!soundWin_.window || !isvisible(soundWin_.window)) {
    soundWin_.seen = false;
    return;
  }
  const uint32_t now = clock_.tickCount();
  if (soundWin_.seen && now - soundWin_.lastRedraw <= soundRedrawTicks) return;
  soundWin_.seen = true;
  soundWin_.lastRedraw = now;
  redraw(soundWin_.window);
}

void shellApp::adjustSoundGui() {
  soundBoxes boxes;
  boxes.microphone = ischecked(soundWin_.microphoneBox);
  boxes.speakers = ischecked(soundWin_.speakersBox);
  boxes.playThrough = ischecked(soundWin_.playThroughBox);
  boxes.sendRecorded = ischecked(soundWin_.sendBox);
  boxes.playReceived = ischecked(soundWin_.playReceivedBox);
  boxes = adjustSoundBoxes(boxes);
  auto apply = [](ttt box, bool checked, bool enabled) {
    if (checked) checkG(box); else uncheck(box);
    if (enabled) enable(box); else disable(box);
  };
  apply(soundWin_.playThroughBox, boxes.playThrough, boxes.playThroughEnabled);
  apply(soundWin_.sendBox, boxes.sendRecorded, boxes.sendRecordedEnabled);
  apply(soundWin_.playReceivedBox, boxes.playReceived, boxes.playReceivedEnabled);
  if (!sound_) return;
  sound_->playThrough = boxes.playThrough;
  sound_->sendSoundToRemote = boxes.sendRecorded;
  sound_->playSoundFromRemote = boxes.playReceived;
  session_->setPlaySoundFromRemote(boxes.playReceived);
}

// The viewer hears at once whether this side plays what it sends.
void shellApp::tellPlaySoundFromRemote() {
  const bool playing = ischecked(soundWin_.playReceivedBox);
  session_->setPlaySoundFromRemote(playing);
  if (session_->areWeConnected() && session_->state().sentScreenDimensions) session_->sendWillPlaySound(playing);
}

void shellApp::activateMicrophoneClicked() {
  if (!sound_) return;
  sound_->microphoneLevel = sound_->speakerLevel = 0;
  if (!ischecked(soundWin_.microphoneBox)) {
    sound_->closeSoundIn();
    adjustSoundGui();
    return;
  }
  if (sound_->initSoundIn() < 0 || !sound_->turnOnRecording()) {
    const std::string reason = sound_->soundErrorString();
    sound_->closeSoundIn();
    uncheck(soundWin_.microphoneBox);
    adjustSoundGui();
    reportSoundFailure(reason.empty() ? "Could not open microphone." : reason);
    return;
  }
  settimer(10);
  adjustSoundGui();
}

void shellApp::activateSpeakersClicked() {
  if (!sound_) return;
  sound_->microphoneLevel = sound_->speakerLevel = 0;
  if (ischecked(soundWin_.speakersBox)) {
    if (sound_->initSoundOut() < 0) {
      uncheck(soundWin_.speakersBox);
      reportSoundFailure(sound_->soundErrorString());
    }
  } else {
    sound_->closeSoundOut();
  }
  adjustSoundGui();
  tellPlaySoundFromRemote();
}

// A device that fails when the user switches it on is told in a dialog; one that fails at
// start-up in an alert line, so that a missing microphone never holds the program's start.
void shellApp::reportSoundFailure(const std::string& text) {
  if (soundWin_.startingUp)
    addAlertMessage(text);
  else
    askok(text);
}

void shellApp::setSoundOptionsFromPrefs() {
  auto preference = [this](const char* key) {
    return myPrefs_.getPref(key, static_cast<int32_t*>(nullptr)) == 1;
  };
  const bool wanted[4] = {preference("activatemicrophone"), preference("activatespeakers"),
                          preference("sendrecordedsound"), preference("playreceivedsound")};
  auto set = [](ttt box, bool on) {
    if (on) checkG(box); else uncheck(box);
  };
  set(soundWin_.microphoneBox, preference("activatemicrophone"));
  set(soundWin_.speakersBox, preference("activatespeakers"));
  set(soundWin_.sendBox, preference("sendrecordedsound"));
  set(soundWin_.playReceivedBox, preference("playreceivedsound"));
  // Opening what the preferences ask for, with the same checks as a click; the boxes that
  // depend on a device that would not open are unchecked by the rules.
  const bool send = ischecked(soundWin_.sendBox), playReceived = ischecked(soundWin_.playReceivedBox);
  soundWin_.startingUp = true;
  if (ischecked(soundWin_.microphoneBox)) activateMicrophoneClicked();
  if (ischecked(soundWin_.speakersBox)) activateSpeakersClicked();
  soundWin_.startingUp = false;
  set(soundWin_.sendBox, send);
  set(soundWin_.playReceivedBox, playReceived);
  adjustSoundGui();
  if (soundWin_.prefsWrittenBack) return;
  soundWin_.prefsWrittenBack = true;
  // What the user chose, not what opened this time: a device missing today keeps its setting.
  const char* keys[4] = {"activatemicrophone", "activatespeakers", "sendrecordedsound", "playreceivedsound"};
  for (int index = 0; index < 4; ++index) myPrefs_.setPref(keys[index], wanted[index] ? 1 : 0);
}

}  // namespace pendrel
