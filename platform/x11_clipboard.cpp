/*
 * Offers and fetches clipboard text through X selections. setText() stores the text and takes
 * ownership, but other clients get it only while the caller keeps running serviceRequests().
 * Fetching is asynchronous: requestText() leaves reply_ ready or pending, serviceRequests() passes
 * the owner's answer to receiveReply(), and takeText() hands over the result. waitForEvents() lets
 * a caller sleep between these steps. Without a successful open(), setText() and requestText()
 * return false.
 */
#include "platform/x11_clipboard.h"

#include <X11/Xatom.h>
#include <poll.h>

#include <chrono>

#include "platform/x11_error_trap.h"

namespace pendrel {
namespace {

// UTF-8 to Latin-1 for STRING targets; characters Latin-1 has not become '?'.
std::string latin1FromUtf8(const std::string& utf8) {
  std::string latin1;
  for (size_t i = 0; i < utf8.size();) {
    const unsigned char lead = static_cast<unsigned char>(utf8[i]);
    // The lead byte gives the sequence length; a stray continuation byte counts as a single byte
    // and ends up as '?'.
    int length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 1;
    // A sequence cut off by the end of the text is taken byte by byte, so the loop below never
    // reads past the end.
    if (i + static_cast<size_t>(length) > utf8.size()) length = 1;
    // For C3 A9 the length is 2: C3 & 1F is 3, and (3 << 6) | 29 gives E9, which Latin-1 has. E2
    // 82 AC gives 20AC, above FF, so it becomes one '?'.
    uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (int k = 1; k < length; ++k) code = (code << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    latin1 += (length == 1 && lead >= 0x80) || code > 0xFF ? '?' : static_cast<char>(code);
    i += static_cast<size_t>(length);
  }
  return latin1;
}

// Each Latin-1 byte is its own code point, so bytes from 80 up become two: E9 turns into C3 A9.
std::string utf8FromLatin1(const std::string& latin1) {
  std::string utf8;
  for (unsigned char c : latin1) {
    if (c < 0x80) {
      utf8 += static_cast<char>(c);
    } else {
      utf8 += static_cast<char>(0xC0 | (c >> 6));
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return utf8;
}

}  // namespace

x11Clipboard::~x11Clipboard() { close(); }

bool x11Clipboard::open(const char* displayName) {
  close();
  display_ = XOpenDisplay(displayName);
  if (!display_) return false;
  XSetWindowAttributes attributes{};
  // serverTime() depends on this mask: without it no PropertyNotify would arrive.
  attributes.event_mask = PropertyChangeMask;
  window_ = XCreateWindow(display_, DefaultRootWindow(display_), -10, -10, 1, 1, 0, CopyFromParent, InputOnly,
                          CopyFromParent, CWEventMask, &attributes);
  clipboard_ = XInternAtom(display_, "CLIPBOARD", False);
  targets_ = XInternAtom(display_, "TARGETS", False);
  utf8_ = XInternAtom(display_, "UTF8_STRING", False);
  text_ = XInternAtom(display_, "TEXT", False);
  textPlainUtf8_ = XInternAtom(display_, "text/plain;charset=utf-8", False);
  incr_ = XInternAtom(display_, "INCR", False);
  transfer_ = XInternAtom(display_, "PENDREL_CLIPBOARD", False);
  timestamp_ = XInternAtom(display_, "PENDREL_TIMESTAMP", False);
  return true;
}

void x11Clipboard::close() {
  if (!display_) return;
  XDestroyWindow(display_, window_);
  XCloseDisplay(display_);
  display_ = nullptr;
  window_ = 0;
  owned_ = false;
  content_.clear();
  reply_ = clipboardReply::failed;
}

size_t x11Clipboard::largestProperty() const {
  // Zero means the server has no extended request lengths, so the core limit applies. With 65535
  // units the result is 65535 * 4 - 256 = 261884 bytes.
  long units = XExtendedMaxRequestSize(display_);
  if (units == 0) units = XMaxRequestSize(display_);
  // Four bytes a unit, less room for the request's own fields.
  return static_cast<size_t>(units) * 4 - 256;
}

Time x11Clipboard::serverTime() {
  // Owning a selection wants a real timestamp: touch a property of our window and take the
  // time of the notice the server sends back.
  unsigned char nothing = 0;
  // Appending zero bytes leaves the property as it is but still raises a PropertyNotify.
  XChangeProperty(display_, window_, timestamp_, XA_STRING, 8, PropModeAppend, &nothing, 0);
  XFlush(display_);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (std::chrono::steady_clock::now() < deadline) {
    XEvent event;
    // Takes only PropertyNotify events off the queue; selection requests that arrive meanwhile
    // stay there for serviceRequests().
    if (XCheckTypedWindowEvent(display_, window_, PropertyNotify, &event) && event.xproperty.atom == timestamp_)
      return event.xproperty.time;
    waitForEvents(10);
  }
  return CurrentTime;
}

bool x11Clipboard::setText(const char* text, size_t length) {
  // Checked before content_ is touched, so a refused text leaves the one being served intact.
  if (!display_ || length > largestProperty()) return false;
  content_.assign(text, length);
  ownedSince_ = serverTime();
  XSetSelectionOwner(display_, clipboard_, window_, ownedSince_);
  // XSetSelectionOwner has no reply and the server ignores it when the time is out of date, so
  // ownership is confirmed by asking.
  owned_ = XGetSelectionOwner(display_, clipboard_) == window_;
  return owned_;
}

bool x11Clipboard::requestText() {
  if (!display_) return false;
  received_.clear();
  // Our own text is copied directly: a request to ourselves would need serviceRequests() to run
  // before it was answered.
  if (owned_) {
    received_ = content_;
    reply_ = clipboardReply::ready;
    return true;
  }
  if (XGetSelectionOwner(display_, clipboard_) == None) {
    // Nobody holds the clipboard: it is empty.
    reply_ = clipboardReply::ready;
    return true;
  }
  // Clears what an earlier transfer may have left, so that only the new answer can be read from
  // the property.
  XDeleteProperty(display_, window_, transfer_);
  askedFor_ = utf8_;
  XConvertSelection(display_, clipboard_, utf8_, transfer_, window_, CurrentTime);
  XFlush(display_);
  reply_ = clipboardReply::pending;
  return true;
}

clipboardReply x11Clipboard::takeText(std::string& text) {
  // Pending and failed are returned with text untouched, so a caller can poll until the state
  // changes.
  const clipboardReply reply = reply_;
  if (reply == clipboardReply::ready) {
    text = received_;
    received_.clear();
    reply_ = clipboardReply::failed;  // done: the next take needs a new request
  }
  return reply;
}

void x11Clipboard::serviceRequests() {
  if (!display_) return;
  while (XPending(display_) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    switch (event.type) {
      case SelectionRequest:
        serveRequest(event.xselectionrequest);
        break;
      case SelectionClear:
        // Another client has taken the selection, so the stored text is no longer ours to serve.
        if (event.xselectionclear.selection == clipboard_) {
          owned_ = false;
          content_.clear();
        }
        break;
      case SelectionNotify:
        receiveReply(event.xselection);
        break;
      default:
        break;
    }
  }
}

void x11Clipboard::serveRequest(const XSelectionRequestEvent& request) {
  // The answer echoes the request's fields so that the requestor can match it to what it asked
  // for.
  XSelectionEvent answer{};
  answer.type = SelectionNotify;
  answer.display = display_;
  answer.requestor = request.requestor;
  answer.selection = request.selection;
  answer.target = request.target;
  answer.time = request.time;
  // Clients from before the property field was used give None: the target names it then.
  const Atom property = request.property == None ? request.target : request.property;
  // None tells the requestor that it was refused; only a branch that writes the property replaces
  // it.
  answer.property = None;
  // A request stamped before we took ownership is meant for an earlier owner and is refused.
  // CurrentTime carries no such stamp and is accepted.
  const bool ours = owned_ && request.selection == clipboard_ &&
                    (request.time == CurrentTime || request.time >= ownedSince_);
  x11ErrorTrap trap(display_);  // the requestor may be gone already
  if (ours && request.target == targets_) {
    // Xlib takes format 32 data as an array of longs, which is what Atom is, so the list needs no
    // packing.
    const Atom offered[] = {targets_, utf8_, textPlainUtf8_, text_, XA_STRING};
    XChangeProperty(display_, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(offered), static_cast<int>(std::size(offered)));
    answer.property = property;
  } else if (ours && (request.target == utf8_ || request.target == textPlainUtf8_ || request.target == text_)) {
    XChangeProperty(display_, request.requestor, property, request.target == textPlainUtf8_ ? textPlainUtf8_ : utf8_,
                    8, PropModeReplace, reinterpret_cast<const unsigned char*>(content_.data()),
                    static_cast<int>(content_.size()));
    answer.property = property;
  } else if (ours && request.target == XA_STRING) {
    const std::string latin1 = latin1FromUtf8(content_);
    XChangeProperty(display_, request.requestor, property, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(latin1.data()), static_cast<int>(latin1.size()));
    answer.property = property;
  }
  XEvent event{};
  event.xselection = answer;
  // Sent on refusal too, or the requestor would wait for an answer that never comes.
  XSendEvent(display_, request.requestor, False, NoEventMask, &event);
  XFlush(display_);
}

void x11Clipboard::receiveReply(const XSelectionEvent& reply) {
  // Drops answers nobody is waiting for, such as one that arrives after the request was settled.
  if (reply_ != clipboardReply::pending || reply.selection != clipboard_ || reply.requestor != window_) return;
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  // XGetWindowProperty counts its length in four-byte units, whatever the property's format.
  const long wanted = static_cast<long>(largestProperty() / 4);
  if (reply.property != None &&
      XGetWindowProperty(display_, window_, transfer_, 0, wanted, True, AnyPropertyType, &type, &format, &count,
                         &after, &data) != Success)
    type = None;
  // Some owners answer every target with what they hold, an image say: only text is text.
  const bool text = type == utf8_ || type == textPlainUtf8_ || type == XA_STRING;
  // For format 8 the count is in bytes; a nonzero remainder means that the property holds more
  // than was asked for.
  const bool whole = format == 8 && after == 0;
  if (text && whole && data) received_.assign(reinterpret_cast<const char*>(data), count);
  if (data) XFree(data);
  if (type == incr_ || (text && !whole)) {
    // Transfers in pieces (INCR) are far beyond the texts a session moves.
    reply_ = clipboardReply::failed;
    return;
  }
  if (!text) {
    // No UTF-8 form: ask once more for plain Latin-1 text.
    if (askedFor_ == utf8_) {
      // Recording the second target ends the retries: if STRING brings no text either, the request
      // fails. reply_ stays pending meanwhile.
      askedFor_ = XA_STRING;
      XConvertSelection(display_, clipboard_, XA_STRING, transfer_, window_, CurrentTime);
      XFlush(display_);
      return;
    }
    reply_ = clipboardReply::failed;
    return;
  }
  // Callers get UTF-8 whichever form the owner sent.
  if (type == XA_STRING) received_ = utf8FromLatin1(received_);
  reply_ = clipboardReply::ready;
}

void x11Clipboard::waitForEvents(int timeoutMs) {
  // Events Xlib has already read no longer make the socket readable, so polling without this check
  // could sleep while work is waiting.
  if (!display_ || XPending(display_) > 0) return;
  pollfd ready{ConnectionNumber(display_), POLLIN, 0};
  poll(&ready, 1, timeoutMs);
}

}  // namespace pendrel
