#pragma once
// The X11 root window as a frame buffer. The band is read with MIT-SHM into one shared image
// of the band's size (XShmGetImage, or copies on the server into a pixmap over the segment;
// plain XGetSubImage into a private image when the server has no MIT-SHM or the segment cannot
// be attached, e.g. on a remote server). The shared segment is created 0600 and
// marked for removal as soon as both sides are attached: no other user can read the screen
// through it, and a crash leaks nothing.
//
// Pixel forms (see frame_buffer.h): 24/32-bit TrueColor becomes 4 bytes 0x00RRGGBB (in place
// when the server already stores that); 15/16-bit becomes 2 bytes 1-5-5-5 (5-6-5 is converted
// here); 8-bit PseudoColor stays 1 byte with the colormap as colour table.
//
// X errors during a read (a screen that just shrank below the image) are trapped and turn into
// a failed refresh(), never into Xlib's default exit. Display-settings changes come from XRandR
// RRScreenChangeNotify events, drained by displayChanged() without blocking.

#include <memory>
#include <string>

#include "platform/frame_buffer.h"

namespace pendrel {

class x11FrameBuffer final : public frameBuffer {
 public:
  // An empty name means the DISPLAY environment variable. The connection opens at describe().
  explicit x11FrameBuffer(std::string displayName = {});
  ~x11FrameBuffer() override;
  x11FrameBuffer(const x11FrameBuffer&) = delete;
  x11FrameBuffer& operator=(const x11FrameBuffer&) = delete;

  bool describe() override;
  bool refresh() override;
  bool refreshRows(uint32_t firstRow, uint32_t stride) override;
  bool refreshArea(uint32_t x, uint32_t y, uint32_t width, uint32_t height) override;
  // With the shared pixmap, every area in one trapped batch: one round trip for all of them.
  bool refreshAreas(const displayArea* areas, uint32_t count) override;
  // With the shared pixmap and the engine's pixel form: the server copies the band into a
  // second segment while the engine works, and refresh() then copies it over.
  bool readBandAhead(uint32_t top) override;
  void forgetBandAhead() override;
  // How many refresh() calls took a band read ahead.
  uint32_t bandsTakenAhead() const;
  bool displayChanged() override;

  // Whether the current image is read through a shared segment (after describe()).
  bool usesSharedMemory() const;
  // Whether rows and areas are copied on the server into a pixmap over that segment (else
  // refreshRows() reads the whole screen and refreshArea() reads the area with a reply).
  bool usesSharedPixmap() const;

 private:
  struct x11State;
  // Hands the layout's band to the reads; false without an image.
  bool readyToRead();
  std::string displayName_;
  std::unique_ptr<x11State> x_;
};

}  // namespace pendrel
