#pragma once
// Display change hints from the X DAMAGE extension on the root window, on a connection of
// their own. The damage object reports only that its region became non-empty (one event,
// however much is drawn after it); collect() then takes the region from the server and
// empties it in one round trip, so a still screen costs no request at all. The server answers
// that request only after every drawing it processed before, so a read the caller makes once
// collect() returned sees at least what the areas it got describe.
//
// A server without DAMAGE (or without XFixes, whose regions carry the areas) offers no hints;
// an X error on these requests loses them.

#include <memory>
#include <string>

#include "platform/display_change_hints.h"

namespace pendrel {

class x11DisplayChangeHints final : public displayChangeHints {
 public:
  // An empty name means the DISPLAY environment variable. The connection opens at start().
  explicit x11DisplayChangeHints(std::string displayName = {});
  ~x11DisplayChangeHints() override;
  x11DisplayChangeHints(const x11DisplayChangeHints&) = delete;
  x11DisplayChangeHints& operator=(const x11DisplayChangeHints&) = delete;

  bool start() override;
  void stop() override;
  bool collect(changedAreas& out) override;

 private:
  struct x11State;
  std::string displayName_;
  std::unique_ptr<x11State> x_;
};

}  // namespace pendrel
