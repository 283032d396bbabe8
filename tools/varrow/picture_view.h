#pragma once
// The remote screen inside varrow's window: a widget that holds the picture the host sent,
// draws only what changed, and turns the pointer, the wheel and the keys over it into input
// for the host. Coordinates sent to the host are host-screen pixels: the widget's own
// coordinates times the zoom factor, since a zoomed picture arrives reduced.

#include <FL/Fl_Widget.H>

#include <cstdint>
#include <string>
#include <vector>

#include "screen/screen_info.h"
#include "tools/varrow/key_translation.h"

namespace pendrel {

// Where the view's input goes; the window connects it to the session.
class remoteInput {
 public:
  virtual ~remoteInput() = default;
  virtual void pointer(int32_t x, int32_t y, int32_t buttons, int32_t modifiers) = 0;
  virtual void wheel(int32_t delta) = 0;
  virtual void key(const keyMessage& message) = 0;
  // The user pressed the key that opens varrow's own menu instead of typing it to the host.
  virtual void menuKey() = 0;
  // The local clipboard's text, asked for with requestClipboard().
  virtual void clipboardText(const char* text) = 0;
};

class pictureView final : public Fl_Widget {
 public:
  pictureView(int x, int y, int width, int height);

  // A new, black picture of this size; the widget takes the same size.
  void setPictureSize(int width, int height);
  // Copies a rectangle of a picture held at a sending depth into the view: 1-byte palette
  // indices at depth 8 (palette: 256 colours 0x00RRGGBB), 2-byte 5-6-5 values at 16, 4-byte
  // 0x00RRGGBB words at 24. The source has the view's picture size.
  void putPixels(const screenInfo& source, int depth, const uint32_t* palette, int x, int y, int width, int height);
  void setZoom(int factor) { zoom_ = factor < 1 ? 1 : factor; }
  // Fitted, the picture is scaled to the widget's size (keeping its proportions) instead of
  // the widget taking the picture's size.
  void setFit(bool fit);
  bool fitted() const { return fit_; }
  // Forgets the picture; until the next one the widget shows text (why there is none).
  void clearPicture(const std::string& text);
  void setInput(remoteInput* input) { input_ = input; }
  // Asks FLTK for the CLIPBOARD text; it arrives at remoteInput::clipboardText.
  void requestClipboard();
  int pictureWidth() const { return pictureWidth_; }
  int pictureHeight() const { return pictureHeight_; }
  // The picture as 3 bytes per pixel (red, green, blue), row by row.
  const std::vector<uint8_t>& rgb() const { return rgb_; }

  void draw() override;
  int handle(int event) override;

 private:
  void sendPointer();

  // The part of the widget the picture covers: its own size, or scaled when fitted.
  int shownWidth() const;
  int shownHeight() const;

  int pictureWidth_ = 0;
  int pictureHeight_ = 0;
  int zoom_ = 1;
  bool fit_ = false;
  std::string notice_;
  std::vector<uint8_t> rgb_;
  std::vector<uint8_t> scaledRow_;
  remoteInput* input_ = nullptr;
};

// The size a picture of pictureWidth x pictureHeight is shown at in an area of areaWidth x
// areaHeight when fitted: as large as fits, proportions kept, never below 1 x 1.
struct shownSize {
  int width, height;
};
shownSize fittedSize(int pictureWidth, int pictureHeight, int areaWidth, int areaHeight);

// The picture pixel under offset (x, y) of a picture shown at `shown`, clamped to the picture.
struct picturePoint {
  int x, y;
};
picturePoint pictureAt(int x, int y, shownSize shown, int pictureWidth, int pictureHeight);

// The colour of one picture value at a sending depth, as 0x00RRGGBB.
uint32_t pictureColor(int depth, uint32_t value, const uint32_t* palette);

// Bits of the button byte the host reads: 0 the left, 1 the middle, 2 the right button.
int32_t buttonByte(int eventState);

}  // namespace pendrel
