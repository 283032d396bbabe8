#include "platform/x11_frame_buffer.h"

#include "platform/x11_error_trap.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrandr.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>
#include <vector>

namespace pendrel {

namespace {

enum class pixelConversion {
  none,        // the image already holds the engine's form
  rgb565,      // 16-bit 5-6-5 to 1-5-5-5
  generic32,   // any other TrueColor layout to 0x00RRGGBB, through XGetPixel
  generic16,   // any other 15/16-bit layout to 1-5-5-5, through XGetPixel
};

// The value of one colour channel, scaled to `bits` bits.
uint32_t channelValue(unsigned long pixel, unsigned long mask, int bits) {
  if (mask == 0) return 0;
  int shift = std::countr_zero(mask);
  int width = std::popcount(mask);
  uint32_t value = static_cast<uint32_t>((pixel & mask) >> shift);
  if (width >= bits) return value >> (width - bits);
  // Widen by repeating the top bits, so the full value maps to the full value.
  uint32_t out = 0;
  for (int have = 0; have < bits; have += width) out = (out << width) | value;
  int excess = ((bits + width - 1) / width) * width - bits;
  return out >> excess;
}

bool hostIsLittleEndian() { return std::endian::native == std::endian::little; }

}  // namespace

struct x11FrameBuffer::x11State {
  Display* display = nullptr;
  Window root = 0;
  bool haveShm = false;
  bool haveRandr = false;
  int randrEventBase = 0;

  XImage* image = nullptr;
  XShmSegmentInfo shm{};
  bool shmAttached = false;
  // A server pixmap over the same segment, when the server offers shared pixmaps: the server
  // copies what is asked for of the root into it, and so into the image, without a reply
  // carrying the pixels.
  Pixmap sharedPixmap = 0;
  GC copyGc = nullptr;
  // For spread rows: GCs whose clip list holds the rows residue, residue + rowStride, ... so
  // that one copy of the whole screen brings in just those rows. Made when first needed and
  // kept until the image goes, one per residue of the stride last asked for.
  uint32_t rowStride = 0;
  std::vector<GC> rowGcs;
  std::vector<char> privateBlock;  // the image's pixels when not shared
  std::vector<uint8_t> converted;  // the engine's form when the image needs conversion
  pixelConversion conversion = pixelConversion::none;
  uint32_t width = 0;   // the screen's
  uint32_t height = 0;
  uint32_t imageRows = 0;  // the band's greatest height: the image's
  // The band a read fills, from the frame buffer's layout: display rows top .. top + rows - 1
  // are the image's rows 0 .. rows - 1.
  uint32_t top = 0;
  uint32_t rows = 0;
  VisualID visualId = 0;  // of the root when the image was made
  int depth = 0;

  // The band read ahead: the server copies it into a second segment through a pixmap over
  // it, both made when first asked for and kept with the image.
  XShmSegmentInfo aheadShm{};
  bool aheadAttached = false;
  Pixmap aheadPixmap = 0;
  bool aheadRefused = false;  // the server would not make them: not asked again for this image
  bool aheadPending = false;
  uint32_t aheadTaken = 0;
  uint32_t aheadTop = 0;
  uint32_t aheadRows = 0;
  // The copy in flight reports its errors here, never to Xlib's handler that ends the process;
  // it lives until the copy is taken or dropped, and no other read of this connection is made
  // meanwhile (each read drops it first).
  std::optional<x11ErrorTrap> aheadTrap;

  // The image still fits a root of these attributes: describing again keeps it, its segment
  // and its pixels, so a session starting on an unchanged display neither reallocates nor
  // faults in a fresh segment.
  bool imageFits(const XWindowAttributes& attributes) const {
    return image && width == static_cast<uint32_t>(attributes.width) &&
           height == static_cast<uint32_t>(attributes.height) && depth == attributes.depth &&
           visualId == XVisualIDFromVisual(attributes.visual);
  }

  ~x11State() {
    releaseImage();
    if (display) XCloseDisplay(display);
  }

  bool connect(const std::string& name) {
    display = XOpenDisplay(name.empty() ? nullptr : name.c_str());
    if (!display) return false;
    root = DefaultRootWindow(display);
    haveShm = XShmQueryExtension(display);
    int errorBase = 0;
    haveRandr = XRRQueryExtension(display, &randrEventBase, &errorBase);
    if (haveRandr) XRRSelectInput(display, root, RRScreenChangeNotifyMask);
    return true;
  }

  void releaseImage() {
    if (!image) return;
    releaseAhead();
    releaseRowGcs();
    if (copyGc) XFreeGC(display, copyGc);
    if (sharedPixmap) XFreePixmap(display, sharedPixmap);
    copyGc = nullptr;
    sharedPixmap = 0;
    detachSegment(shm, shmAttached);
    image->data = nullptr;  // the pixels are not Xlib's to free
    XDestroyImage(image);
    image = nullptr;
    privateBlock.clear();
  }

  void releaseRowGcs() {
    for (GC gc : rowGcs)
      if (gc) XFreeGC(display, gc);
    rowGcs.clear();
    rowStride = 0;
  }

  // Builds a shared image of a band's size; false leaves no image behind.
  bool createSharedImage(Visual* visual, int depth) {
    image = XShmCreateImage(display, visual, depth, ZPixmap, nullptr, &shm, width, imageRows);
    if (!image) return false;
    if (!attachSegment(shm, static_cast<size_t>(image->bytes_per_line) * imageRows + frameBufferSlackBytes))
      return dropImage();
    image->data = shm.shmaddr;
    shmAttached = true;
    return true;
  }

  // A private segment attached by both sides; false leaves none behind.
  bool attachSegment(XShmSegmentInfo& segment, size_t bytes) {
    segment.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (segment.shmid < 0) return false;
    segment.shmaddr = static_cast<char*>(shmat(segment.shmid, nullptr, 0));
    if (segment.shmaddr == reinterpret_cast<char*>(-1)) {
      shmctl(segment.shmid, IPC_RMID, nullptr);
      return false;
    }
    segment.readOnly = False;
    bool attached = false;
    {
      x11ErrorTrap trap(display);
      attached = XShmAttach(display, &segment) && !trap.failed();
    }
    // Both sides hold the segment now (or never will): nobody else can attach to it from here
    // on, and it disappears with the last detach.
    shmctl(segment.shmid, IPC_RMID, nullptr);
    if (!attached) shmdt(segment.shmaddr);
    return attached;
  }

  // ---- reading ahead

  bool aheadReady() {
    if (aheadAttached) return true;
    if (aheadRefused || !attachSegment(aheadShm, static_cast<size_t>(image->bytes_per_line) * imageRows)) {
      aheadRefused = true;
      return false;
    }
    aheadAttached = true;
    x11ErrorTrap trap(display);
    aheadPixmap = XShmCreatePixmap(display, root, aheadShm.shmaddr, &aheadShm, width, imageRows,
                                   static_cast<unsigned>(depth));
    if (trap.failed()) {
      if (aheadPixmap) XFreePixmap(display, aheadPixmap);
      aheadPixmap = 0;
      aheadRefused = true;
      return false;
    }
    return true;
  }

  bool startAhead(uint32_t bandTop) {
    // Only where the image is the engine's form: refresh() then takes the rows as they came.
    if (!sharedPixmap || conversion != pixelConversion::none || bandTop >= height) return false;
    dropAhead();
    if (!aheadReady()) return false;
    aheadTop = bandTop;
    aheadRows = std::min(imageRows, height - bandTop);
    aheadTrap.emplace(display);
    XCopyArea(display, root, aheadPixmap, copyGc, 0, static_cast<int>(bandTop), width, aheadRows, 0, 0);
    XFlush(display);
    aheadPending = true;
    return true;
  }

  // The band read ahead into the image, when it is the band now to be read and the copy
  // succeeded; otherwise it is dropped and false says to read the band now.
  bool takeAhead() {
    if (!aheadPending) return false;
    if (aheadTop != top || aheadRows != rows) {
      dropAhead();
      return false;
    }
    const bool copied = !aheadTrap->failed();
    aheadTrap.reset();
    aheadPending = false;
    if (!copied) return false;
    std::memcpy(image->data, aheadShm.shmaddr, static_cast<size_t>(image->bytes_per_line) * rows);
    ++aheadTaken;
    return true;
  }

  void dropAhead() {
    aheadTrap.reset();  // waits for the copy: its errors, if any, are nobody's now
    aheadPending = false;
  }

  void releaseAhead() {
    dropAhead();
    if (aheadPixmap) XFreePixmap(display, aheadPixmap);
    aheadPixmap = 0;
    detachSegment(aheadShm, aheadAttached);
    aheadRefused = false;
  }

  // The server lets go of the segment before this side does.
  void detachSegment(XShmSegmentInfo& segment, bool& attached) {
    if (!attached) return;
    XShmDetach(display, &segment);
    XSync(display, False);
    shmdt(segment.shmaddr);
    attached = false;
  }

  // The pixmap lays its rows out as the image does (same depth, width and server padding);
  // when it cannot be made, rows and areas are read as without it.
  void createSharedPixmap(int depth) {
    int major = 0, minor = 0;
    Bool pixmaps = False;
    if (!XShmQueryVersion(display, &major, &minor, &pixmaps) || !pixmaps) return;
    if (XShmPixmapFormat(display) != ZPixmap) return;
    x11ErrorTrap trap(display);
    Pixmap pixmap = XShmCreatePixmap(display, root, shm.shmaddr, &shm, width, imageRows, static_cast<unsigned>(depth));
    XGCValues values;
    values.subwindow_mode = IncludeInferiors;  // the screen as shown, children included
    values.graphics_exposures = False;
    GC gc = XCreateGC(display, pixmap, GCSubwindowMode | GCGraphicsExposures, &values);
    if (trap.failed()) {
      if (gc) XFreeGC(display, gc);
      if (pixmap) XFreePixmap(display, pixmap);
      return;
    }
    sharedPixmap = pixmap;
    copyGc = gc;
  }

  bool createPrivateImage(Visual* visual, int depth) {
    image = XCreateImage(display, visual, depth, ZPixmap, 0, nullptr, width, imageRows, 32, 0);
    if (!image) return false;
    privateBlock.assign(static_cast<size_t>(image->bytes_per_line) * imageRows + frameBufferSlackBytes, 0);
    image->data = privateBlock.data();
    return true;
  }

  bool dropImage() {
    image->data = nullptr;
    XDestroyImage(image);
    image = nullptr;
    return false;
  }

  // Reads the whole band; a band shorter than the image (at the bottom of the screen) cannot
  // be read with XShmGetImage, which reads the image's full size.
  bool readBand() {
    x11ErrorTrap trap(display);
    bool ok = true;
    if (shmAttached && rows == imageRows) ok = XShmGetImage(display, root, image, 0, static_cast<int>(top), AllPlanes);
    else if (sharedPixmap) queueCopy(0, top, width, rows);
    else ok = XGetSubImage(display, root, 0, static_cast<int>(top), width, rows, AllPlanes, ZPixmap, image, 0, 0) != nullptr;
    return !trap.failed() && ok;
  }

  // The GC that lets through the image's rows residue, residue + stride, ... (residue < stride
  // < imageRows).
  GC rowGc(uint32_t residue, uint32_t stride) {
    if (stride != rowStride) {
      releaseRowGcs();
      rowGcs.assign(stride, nullptr);
      rowStride = stride;
    }
    GC& gc = rowGcs[residue];
    if (gc) return gc;
    std::vector<XRectangle> rows;
    rows.reserve((imageRows - residue + stride - 1) / stride);
    for (uint32_t y = residue; y < imageRows; y += stride)
      rows.push_back({0, static_cast<short>(y), static_cast<unsigned short>(width), 1});
    XGCValues values;
    values.subwindow_mode = IncludeInferiors;
    values.graphics_exposures = False;
    gc = XCreateGC(display, sharedPixmap, GCSubwindowMode | GCGraphicsExposures, &values);
    // Rows top-down, one rectangle per band: the order the server keeps its regions in.
    XSetClipRectangles(display, gc, 0, 0, rows.data(), static_cast<int>(rows.size()), YXBanded);
    return gc;
  }

  // The first of the rows firstRow, firstRow + stride, ... that is not above the band.
  uint32_t firstRowInBand(uint32_t firstRow, uint32_t stride) const {
    if (firstRow >= top) return firstRow;
    return static_cast<uint32_t>(firstRow + uint64_t{top - firstRow + stride - 1} / stride * stride);
  }

  // Copies the band's rows from `first` on, every stride-th, of the root into the shared
  // pixmap, and so into the image: one request through the clip list of those rows, one
  // round trip.
  bool copyRows(uint32_t first, uint32_t stride) {
    if (stride >= rows) return copyArea(0, first, width, 1);
    x11ErrorTrap trap(display);
    XCopyArea(display, root, sharedPixmap, rowGc((first - top) % stride, stride), 0, static_cast<int>(first), width,
              top + rows - first, 0, static_cast<int>(first - top));
    return !trap.failed();
  }

  bool copyArea(uint32_t x, uint32_t y, uint32_t columns, uint32_t rows) {
    x11ErrorTrap trap(display);
    queueCopy(x, y, columns, rows);
    return !trap.failed();
  }

  // Display area (x, y) lands at (x, y - top) of the pixmap: the band's place.
  void queueCopy(uint32_t x, uint32_t y, uint32_t columns, uint32_t areaRows) {
    XCopyArea(display, root, sharedPixmap, copyGc, static_cast<int>(x), static_cast<int>(y), columns, areaRows,
              static_cast<int>(x), static_cast<int>(y - top));
  }

  // The part of an area that lies on the screen and in the band; false when none does.
  bool clip(const displayArea& area, displayArea& inBand) const {
    const uint64_t first = std::max<uint64_t>(area.y, top);
    const uint64_t last = std::min<uint64_t>(uint64_t{area.y} + area.height, uint64_t{top} + rows);
    if (area.x >= width || area.width == 0 || first >= last) return false;
    inBand = {area.x, static_cast<uint32_t>(first), static_cast<uint32_t>(std::min<uint64_t>(area.width, width - area.x)),
              static_cast<uint32_t>(last - first)};
    return true;
  }

  void convertArea(const displayArea& area) {
    if (conversion == pixelConversion::none) return;
    for (uint32_t y = area.y; y < area.y + area.height; ++y) convertRow(y - top);
  }

  bool readArea(uint32_t x, uint32_t y, uint32_t columns, uint32_t areaRows) {
    if (sharedPixmap) return copyArea(x, y, columns, areaRows);
    x11ErrorTrap trap(display);
    bool ok = XGetSubImage(display, root, static_cast<int>(x), static_cast<int>(y), columns, areaRows, AllPlanes,
                           ZPixmap, image, static_cast<int>(x), static_cast<int>(y - top)) != nullptr;
    return !trap.failed() && ok;
  }

  void convert() {
    for (uint32_t y = 0; y < rows; ++y) convertRow(y);
  }

  // y: a row of the image (of the band).
  void convertRow(uint32_t y) {
    switch (conversion) {
      case pixelConversion::none: return;
      case pixelConversion::rgb565: convert565(y); return;
      case pixelConversion::generic32: convertGeneric(y, 4); return;
      case pixelConversion::generic16: convertGeneric(y, 2); return;
    }
  }

  void convert565(uint32_t y) {
    const uint16_t* in = reinterpret_cast<const uint16_t*>(image->data + static_cast<size_t>(y) * image->bytes_per_line);
    uint16_t* out = reinterpret_cast<uint16_t*>(converted.data() + static_cast<size_t>(y) * width * 2);
    for (uint32_t x = 0; x < width; ++x) {
      uint16_t p = in[x];
      out[x] = static_cast<uint16_t>(((p >> 1) & 0x7FE0) | (p & 0x001F));
    }
  }

  void convertGeneric(uint32_t y, uint32_t bytesPerPixel) {
    uint8_t* row = converted.data() + static_cast<size_t>(y) * width * bytesPerPixel;
    for (uint32_t x = 0; x < width; ++x) {
      unsigned long p = XGetPixel(image, x, y);
      if (bytesPerPixel == 4) {
        uint32_t v = (channelValue(p, image->red_mask, 8) << 16) |
                     (channelValue(p, image->green_mask, 8) << 8) | channelValue(p, image->blue_mask, 8);
        std::memcpy(row + x * 4, &v, 4);
      } else {
        uint16_t v = static_cast<uint16_t>((channelValue(p, image->red_mask, 5) << 10) |
                                           (channelValue(p, image->green_mask, 5) << 5) |
                                           channelValue(p, image->blue_mask, 5));
        std::memcpy(row + x * 2, &v, 2);
      }
    }
  }
};

x11FrameBuffer::x11FrameBuffer(std::string displayName) : displayName_(std::move(displayName)) {}

x11FrameBuffer::~x11FrameBuffer() = default;

bool x11FrameBuffer::usesSharedMemory() const { return x_ && x_->shmAttached; }

namespace {

// The root's colour table, read again on every description: programs may change it.
bool queryColorTable(Display* display, const XWindowAttributes& root, colorTable& colors) {
  int entries = std::min(root.visual->map_entries, 256);
  std::vector<XColor> cells(entries);
  for (int i = 0; i < entries; ++i) cells[i].pixel = static_cast<unsigned long>(i);
  x11ErrorTrap trap(display);
  XQueryColors(display, root.colormap, cells.data(), entries);
  if (trap.failed()) return false;
  colors = {};
  for (int i = 0; i < entries; ++i)
    colors[i] = {static_cast<uint8_t>(cells[i].red >> 8), static_cast<uint8_t>(cells[i].green >> 8),
                 static_cast<uint8_t>(cells[i].blue >> 8)};
  return true;
}

}  // namespace

bool x11FrameBuffer::describe() {
  if (!x_) {
    auto state = std::make_unique<x11State>();
    if (!state->connect(displayName_)) return false;
    x_ = std::move(state);
  }
  x11State& x = *x_;
  displayChanged();  // changes up to now are part of this description
  XWindowAttributes attributes;
  const bool described = XGetWindowAttributes(x.display, x.root, &attributes) != 0;
  if (described && x.imageFits(attributes)) {
    if (layout_.bytesPerPixel == 1) hasColorTable_ = queryColorTable(x.display, attributes, colors_);
    return true;
  }
  x.releaseImage();
  layout_ = {};
  hasColorTable_ = false;
  if (!described) return false;

  x.width = static_cast<uint32_t>(attributes.width);
  x.height = static_cast<uint32_t>(attributes.height);
  x.imageRows = std::min(x.height, frameBufferBandRows);
  Visual* visual = attributes.visual;
  int depth = attributes.depth;
  int visualClass = visual->c_class;
  bool trueColor = visualClass == TrueColor || visualClass == DirectColor;
  bool indexed = visualClass == PseudoColor || visualClass == StaticColor || visualClass == GrayScale ||
                 visualClass == StaticGray;

  uint32_t bytesPerPixel;
  if (trueColor && (depth == 24 || depth == 32)) bytesPerPixel = 4;
  else if (trueColor && (depth == 15 || depth == 16)) bytesPerPixel = 2;
  else if (indexed && depth == 8) bytesPerPixel = 1;
  else return false;

  if (!(x.haveShm && x.createSharedImage(visual, depth)) && !x.createPrivateImage(visual, depth)) return false;
  if (x.shmAttached) x.createSharedPixmap(depth);
  XImage* image = x.image;
  bool nativeOrder = (image->byte_order == LSBFirst) == hostIsLittleEndian();

  if (bytesPerPixel == 1) {
    if (image->bits_per_pixel != 8) return false;
    x.conversion = pixelConversion::none;
  } else if (bytesPerPixel == 4) {
    bool direct = image->bits_per_pixel == 32 && nativeOrder && image->red_mask == 0xFF0000 &&
                  image->green_mask == 0x00FF00 && image->blue_mask == 0x0000FF;
    x.conversion = direct ? pixelConversion::none : pixelConversion::generic32;
  } else {
    bool plain = image->bits_per_pixel == 16 && nativeOrder && image->blue_mask == 0x001F;
    if (plain && image->red_mask == 0x7C00 && image->green_mask == 0x03E0) x.conversion = pixelConversion::none;
    else if (plain && image->red_mask == 0xF800 && image->green_mask == 0x07E0) x.conversion = pixelConversion::rgb565;
    else x.conversion = pixelConversion::generic16;
  }

  if (x.conversion == pixelConversion::none) {
    layout_ = {reinterpret_cast<uint8_t*>(image->data), static_cast<uint32_t>(image->bytes_per_line), bytesPerPixel,
               x.width, x.height};
  } else {
    x.converted.assign(static_cast<size_t>(x.width) * bytesPerPixel * x.imageRows + frameBufferSlackBytes, 0);
    layout_ = {x.converted.data(), x.width * bytesPerPixel, bytesPerPixel, x.width, x.height};
  }
  selectBand(0);

  x.visualId = XVisualIDFromVisual(visual);
  x.depth = depth;
  if (bytesPerPixel == 1) hasColorTable_ = queryColorTable(x.display, attributes, colors_);
  return true;
}



bool x11FrameBuffer::readyToRead() {
  if (!x_ || !x_->image) return false;
  x_->top = layout_.bandTop;
  x_->rows = layout_.bandRows;
  return true;
}

bool x11FrameBuffer::refresh() {
  if (!readyToRead()) return false;
  if (x_->takeAhead()) return true;
  if (!x_->readBand()) return false;
  x_->convert();
  return true;
}

bool x11FrameBuffer::refreshRows(uint32_t firstRow, uint32_t stride) {
  if (!readyToRead()) return false;
  x_->dropAhead();
  x11State& x = *x_;
  if (!x.sharedPixmap) return refresh();
  if (stride == 0) stride = 1;
  const uint32_t first = x.firstRowInBand(firstRow, stride);
  if (first >= x.top + x.rows) return true;
  if (!x.copyRows(first, stride)) return false;
  for (uint64_t y = first; y < x.top + x.rows; y += stride) x.convertRow(static_cast<uint32_t>(y) - x.top);
  return true;
}

bool x11FrameBuffer::refreshArea(uint32_t left, uint32_t top, uint32_t width, uint32_t height) {
  if (!readyToRead()) return false;
  x_->dropAhead();
  x11State& x = *x_;
  displayArea area;
  if (!x.clip({left, top, width, height}, area)) return true;
  if (!x.readArea(area.x, area.y, area.width, area.height)) return false;
  x.convertArea(area);
  return true;
}

bool x11FrameBuffer::refreshAreas(const displayArea* areas, uint32_t count) {
  if (!readyToRead()) return false;
  x_->dropAhead();
  x11State& x = *x_;
  if (!x.sharedPixmap) return frameBuffer::refreshAreas(areas, count);
  {
    x11ErrorTrap trap(x.display);
    displayArea area;
    for (uint32_t i = 0; i < count; ++i)
      if (x.clip(areas[i], area)) x.queueCopy(area.x, area.y, area.width, area.height);
    if (trap.failed()) return false;
  }
  displayArea area;
  for (uint32_t i = 0; i < count; ++i)
    if (x.clip(areas[i], area)) x.convertArea(area);
  return true;
}

bool x11FrameBuffer::usesSharedPixmap() const { return x_ && x_->sharedPixmap != 0; }

bool x11FrameBuffer::readBandAhead(uint32_t top) { return x_ && x_->image && x_->startAhead(top); }

void x11FrameBuffer::forgetBandAhead() {
  if (x_) x_->dropAhead();
}

uint32_t x11FrameBuffer::bandsTakenAhead() const { return x_ ? x_->aheadTaken : 0; }

bool x11FrameBuffer::displayChanged() {
  if (!x_ || !x_->haveRandr) return false;
  bool changed = false;
  while (XPending(x_->display) > 0) {
    XEvent event;
    XNextEvent(x_->display, &event);
    if (event.type == x_->randrEventBase + RRScreenChangeNotify) {
      XRRUpdateConfiguration(&event);
      changed = true;
    }
  }
  return changed;
}

}  // namespace pendrel
