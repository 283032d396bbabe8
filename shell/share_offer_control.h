#pragma once
// The desktop share as the rendezvous client offers it to a friend: while an offer runs the
// share listens on the Direct Connect Port and proves viewers against the one-time user
// only; afterwards it is what it was (listening on the user's own port with the user's own
// users, or not sharing). Neither the one-time user nor the port reaches the preferences.

#include <functional>
#include <optional>
#include <vector>

#include "rendezvous/share_offer.h"
#include "session/challenge.h"

namespace pendrel {

class frameBuffer;
class shareSession;

class shareOfferControl final : public shareControl {
 public:
  // session() gives the running session; refreshed() runs after the share changed.
  shareOfferControl(std::function<shareSession*()> session, frameBuffer& display, std::function<void()> refreshed);

  bool offerShare(int port, const oneTimeCredentials& credentials) override;
  bool connectToViewer(const std::string& address, int port) override;
  bool connectingToViewer() const override;
  bool sessionConnected() const override;
  void restoreShare() override;

  // The one-time user while an offer runs; nothing otherwise.
  std::optional<userCredentials> offeredUser() const;

 private:
  std::function<shareSession*()> session_;
  frameBuffer& display_;
  std::function<void()> refreshed_;
  bool offering_ = false;
  bool sharedBefore_ = false;
  oneTimeCredentials credentials_;
};

}  // namespace pendrel
