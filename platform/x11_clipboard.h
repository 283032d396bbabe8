#pragma once
// The clipboard on X11: the CLIPBOARD selection, owned and read through a hidden window on
// a connection of its own, so it works beside the toolkit's event loop and without one.
// Text goes out as UTF8_STRING (and Latin-1 STRING for old clients) and comes in as
// UTF8_STRING, or STRING when the owner offers nothing better. Texts too large for one
// property transfer are refused rather than cut.

#include <X11/Xlib.h>

#include <string>

#include "platform/clipboard.h"

namespace pendrel {

class x11Clipboard final : public clipboardService {
 public:
  x11Clipboard() = default;
  ~x11Clipboard() override;
  x11Clipboard(const x11Clipboard&) = delete;
  x11Clipboard& operator=(const x11Clipboard&) = delete;

  // Opens a connection to displayName (null: $DISPLAY) and creates the hidden window.
  bool open(const char* displayName = nullptr);
  void close();

  bool setText(const char* text, size_t length) override;
  bool requestText() override;
  void serviceRequests() override;
  clipboardReply takeText(std::string& text) override;
  void waitForEvents(int timeoutMs) override;

  // True while this process owns the clipboard.
  bool ownsClipboard() const { return owned_; }

 private:
  Time serverTime();
  void serveRequest(const XSelectionRequestEvent& request);
  void receiveReply(const XSelectionEvent& reply);
  size_t largestProperty() const;

  Display* display_ = nullptr;
  Window window_ = 0;
  Atom clipboard_ = 0;
  Atom targets_ = 0;
  Atom utf8_ = 0;
  Atom text_ = 0;
  Atom textPlainUtf8_ = 0;
  Atom incr_ = 0;
  Atom transfer_ = 0;   // our property the owner writes its answer to
  Atom timestamp_ = 0;  // the property touched to learn the server time

  bool owned_ = false;
  Time ownedSince_ = CurrentTime;
  std::string content_;  // what we serve while we own the clipboard

  clipboardReply reply_ = clipboardReply::failed;
  Atom askedFor_ = 0;
  std::string received_;
};

}  // namespace pendrel
