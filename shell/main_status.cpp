/*
 * Chooses the wording from the status alone, with a connection taking precedence over listening.
 * While the user is still empty, the viewer is described as logging in, by address only.
 */
#include "shell/main_status.h"

namespace pendrel {

std::string mainStatusText(const sharingStatus& status) {
  if (status.connected) {
    if (status.user.empty()) return "Connected Directly.\nA viewer at " + status.viewerAddress + " is logging in.";
    return "Connected Directly.\n\"" + status.user + "\" from " + status.viewerAddress + ".";
  }
  if (!status.listening) return "Not Connected.\nNot sharing.";
  return "Not Connected.\nSharing on " + status.address + " port " + std::to_string(status.port) + ".";
}

}  // namespace pendrel
