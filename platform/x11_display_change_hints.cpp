/*
 * Tells the caller which parts of the screen were drawn on since it last asked. start() connects
 * once and creates a fresh damage object, collect() turns the server's damage region into a list
 * of areas, and stop() drops the object but keeps the connection for the next start(). The
 * reported flag links the server's notices to collect(): the region is fetched only once a notice
 * has come in.
 */
#include "platform/x11_display_change_hints.h"

#include "platform/x11_error_trap.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>

#include <algorithm>

namespace pendrel {

// Owns the connection and the server objects made on it. A connect() that fails midway needs no
// cleanup of its own, since the destructor frees whatever exists.
struct x11DisplayChangeHints::x11State {
  Display* display = nullptr;
  Window root = 0;
  int damageEventBase = 0;
  Damage damage = 0;
  XserverRegion region = 0;  // receives the damage region at each collect()
  bool watching = false;
  bool reported = false;  // the damage region became non-empty since the last collect()

  ~x11State() {
    if (!display) return;
    // The damage object and region go first, as freeing them needs the open display.
    destroyDamage();
    if (region) XFixesDestroyRegion(display, region);
    XCloseDisplay(display);
  }

  bool connect(const std::string& name) {
    display = XOpenDisplay(name.empty() ? nullptr : name.c_str());
    if (!display) return false;
    root = DefaultRootWindow(display);
    int errorBase = 0, fixesEventBase = 0, major = 0, minor = 0;
    if (!XDamageQueryExtension(display, &damageEventBase, &errorBase) || !XDamageQueryVersion(display, &major, &minor))
      return false;
    // XFixes must be told the version the client speaks before its regions can be used.
    if (!XFixesQueryExtension(display, &fixesEventBase, &errorBase) || !XFixesQueryVersion(display, &major, &minor))
      return false;
    x11ErrorTrap trap(display);
    region = XFixesCreateRegion(display, nullptr, 0);
    return !trap.failed();
  }

  void destroyDamage() {
    if (!damage) return;
    x11ErrorTrap trap(display);
    XDamageDestroy(display, damage);
    damage = 0;
  }

  // Notices already sent by the server; true when one says the region became non-empty.
  bool drainEvents() {
    bool any = false;
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      any |= event.type == damageEventBase + XDamageNotify;
    }
    return any;
  }

  // Takes the damage region and empties it on the server; false on an X error.
  bool takeRegion(changedAreas& out) {
    XRectangle* rectangles = nullptr;
    int count = 0;
    {
      x11ErrorTrap trap(display);
      // With None as the repair region all the damage moves into region and the object is left
      // empty, so the next drawing raises a new notice.
      XDamageSubtract(display, damage, None, region);
      rectangles = XFixesFetchRegion(display, region, &count);
      if (trap.failed()) {
        if (rectangles) XFree(rectangles);
        return false;
      }
    }
    for (int i = 0; i < count; ++i) {
      const XRectangle& r = rectangles[i];
      // Parts left of or above the screen are cut off before the unsigned casts. With x = -5 and
      // width 20, left is 0 and right is 15, so 15 columns remain; with x = -30 right is -10 and
      // the rectangle is skipped.
      const int left = std::max<int>(r.x, 0), top = std::max<int>(r.y, 0);
      const int right = r.x + r.width, bottom = r.y + r.height;
      if (right <= left || bottom <= top) continue;
      addChangedArea(out, {static_cast<uint32_t>(left), static_cast<uint32_t>(top), static_cast<uint32_t>(right - left),
                           static_cast<uint32_t>(bottom - top)});
    }
    if (rectangles) XFree(rectangles);
    return true;
  }
};

x11DisplayChangeHints::x11DisplayChangeHints(std::string displayName) : displayName_(std::move(displayName)) {}

x11DisplayChangeHints::~x11DisplayChangeHints() = default;

bool x11DisplayChangeHints::start() {
  if (!x_) {
    // Kept in a local until connected, so x_ is either null or usable and a later start() can try
    // again.
    auto state = std::make_unique<x11State>();
    if (!state->connect(displayName_)) return false;
    x_ = std::move(state);
  }
  x11State& x = *x_;
  x.watching = false;
  x.destroyDamage();
  // A leftover notice would otherwise count as damage to the new object.
  x.drainEvents();  // notices of an earlier damage object
  {
    x11ErrorTrap trap(x.display);
    x.damage = XDamageCreate(x.display, x.root, XDamageReportNonEmpty);
    if (trap.failed()) {
      x.damage = 0;
      return false;
    }
  }
  x.reported = false;
  x.watching = true;
  return true;
}

void x11DisplayChangeHints::stop() {
  if (!x_) return;
  x_->watching = false;
  x_->destroyDamage();
}

bool x11DisplayChangeHints::collect(changedAreas& out) {
  out.count = 0;
  if (!x_ || !x_->watching) return false;
  x11State& x = *x_;
  x.reported |= x.drainEvents();
  // True with no areas means that nothing has changed; false means that there are no hints to rely
  // on.
  if (!x.reported) return true;
  if (!x.takeRegion(out)) {
    out.count = 0;
    // After an X error, collect() returns false until start() succeeds again.
    stop();
    return false;
  }
  x.reported = false;
  return true;
}

}  // namespace pendrel
