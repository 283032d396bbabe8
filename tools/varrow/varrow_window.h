#pragma once
// varrow's main window: a menu bar, the remote picture in a scrolling area and a status line.
// The menus only say what the user chose; varrowActions carries it out.

#include <FL/Fl_Box.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Scroll.H>

#include <string>

#include "tools/varrow/picture_view.h"

namespace pendrel {

// Colour choices of the View menu, as the host's resolution message carries them.
struct colourChoice {
  int32_t resolution = 16;  // 24, 16, 8, or 6 / 3 / 1 for the reduced palettes
  bool grey = false;
};

class varrowActions {
 public:
  virtual ~varrowActions() = default;
  virtual void connectChosen() = 0;
  virtual void disconnectChosen() = 0;
  virtual void quitChosen() = 0;
  virtual void colourChosen(colourChoice choice) = 0;
  virtual void zoomChosen(int factor) = 0;
  virtual void compressionChosen(int level) = 0;
  virtual void pauseChosen(bool paused) = 0;
  virtual void refreshChosen() = 0;
  virtual void pasteChosen() = 0;
  virtual void copyChosen() = 0;
  virtual void whiteboardChosen() = 0;
  virtual void instantMessageChosen() = 0;
  virtual void filesChosen() = 0;
  virtual void fitChosen(bool fit) = 0;
  virtual void fullScreenChosen(bool full) = 0;
  // Sends the key that opens varrow's menu (F8) to the host itself.
  virtual void sendMenuKeyChosen() = 0;
  // Sound and camera: each switch reports whether it took effect (by default none does).
  virtual bool playHostSoundChosen(bool) { return false; }
  virtual bool sendMicrophoneChosen(bool) { return false; }
  virtual void showHostCameraChosen(bool) {}
  virtual bool sendCameraChosen(bool) { return false; }
  virtual void friendsChosen() = 0;  // the Friends window: service login, friends, invitations
};

class varrowWindow final : public Fl_Double_Window {
 public:
  varrowWindow(int width, int height, varrowActions& actions);

  pictureView& picture() { return *picture_; }
  void setStatus(const std::string& text);
  // Enables the menu entries that need a session.
  void setConnected(bool connected);
  // Marks the menu entries that match the session's settings.
  void showSettings(colourChoice colour, int zoom, int compression, bool paused);
  // Sizes the window to the picture, as far as the screen allows (fitted: the picture to the
  // window instead).
  void fitToPicture();
  // Scales the picture to the window (proportions kept) or shows it pixel for pixel.
  void setFit(bool fit);
  void setFullScreen(bool full);
  // "HOST - varrow" while connected to HOST, "varrow" otherwise.
  void setHostTitle(const std::string& host);
  // The session is over: no picture of it stays, the window says why.
  void showEnded(const std::string& text);
  void resize(int x, int y, int width, int height) override;
  // Opens the menu at the pointer (the menu key over the picture).
  void popUpMenu();
  // Unchecks a sound or camera switch that could not be turned on.
  void uncheckMedia(int kind);

  varrowActions& actions() { return actions_; }

 private:
  void buildMenu();

  varrowActions& actions_;
  Fl_Menu_Bar* menuBar_;
  Fl_Scroll* scroller_;
  pictureView* picture_;
  Fl_Box* status_;
  std::string statusText_;
  std::string title_ = "varrow";
};

}  // namespace pendrel
