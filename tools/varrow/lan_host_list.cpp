/*
 * Searches the local network for hosts and shows them as lines to pick from. startSearch() opens
 * the search, sends the first request and starts a timer; each tick polls for answers and rebuilds
 * the lines when poll() reports something. Line n stands for entry n - 1 of search_.hosts(), which
 * is how a click finds its host.
 */
#include "tools/varrow/lan_host_list.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>

namespace pendrel {

namespace {
constexpr double pollSeconds = 0.1;
}

std::string lanHostAddress(const foundHost& found) {
  return found.host.address.empty() || found.host.address == "0.0.0.0" ? found.senderAddress : found.host.address;
}

std::string lanHostLine(const foundHost& found) {
  std::string line = found.host.computerName.empty() ? "(unnamed)" : found.host.computerName;
  line += "  " + lanHostAddress(found) + ":" + std::to_string(found.host.port);
  // A host that isn't listening is shown as not sharing even if it is also marked connected.
  if (!found.host.listening)
    line += "  (not sharing)";
  else if (found.host.connected)
    line += "  (busy)";
  if (!found.host.firstUser.empty()) line += "  user " + found.host.firstUser;
  return line;
}

lanHostList::lanHostList(int x, int y, int w, int h, std::function<void(const foundHost&)> picked)
    : Fl_Group(x, y, w, h), picked_(std::move(picked)) {
  auto* label = new Fl_Box(x, y, w - 110, 20, "Computers on this network:");
  label->align(FL_ALIGN_INSIDE | FL_ALIGN_LEFT);
  auto* again = new Fl_Button(x + w - 105, y, 105, 20, "Search Again");
  again->labelsize(12);
  again->callback(searchCallback, this);
  browser_ = new Fl_Hold_Browser(x, y + 24, w, h - 24);
  // Names come from the network: no line may be read as formatting.
  browser_->format_char(0);
  browser_->callback(pickedCallback, this);
  end();
}

// The timer holds a plain pointer to this object and would call into freed memory if it were left
// running.
lanHostList::~lanHostList() { Fl::remove_timeout(pollTimeout, this); }

bool lanHostList::startSearch(uint16_t port, uint32_t bindAddress, std::string target) {
  target_ = std::move(target);
  // On failure the reason becomes the only line, no timer is started and the caller gets false.
  if (!search_.open(port, bindAddress)) {
    browser_->clear();
    browser_->add(("Cannot search: " + search_.error()).c_str());
    return false;
  }
  searchAgain();
  Fl::add_timeout(pollSeconds, pollTimeout, this);
  return true;
}

void lanHostList::searchAgain() {
  search_.forgetHosts();
  refresh();
  if (target_.empty())
    search_.sendRequest();
  else
    search_.sendRequestTo(target_);
}

void lanHostList::poll() {
  if (search_.poll()) refresh();
}

void lanHostList::refresh() {
  const int selected = browser_->value();
  browser_->clear();
  for (const foundHost& found : search_.hosts()) browser_->add(lanHostLine(found).c_str());
  // Clearing the browser drops the selection, so the same line number is selected again if it
  // still exists.
  if (selected > 0 && selected <= browser_->size()) browser_->value(selected);
}

void lanHostList::pickedCallback(Fl_Widget*, void* data) {
  auto* list = static_cast<lanHostList*>(data);
  const int line = list->browser_->value();
  const auto& hosts = list->search_.hosts();
  // Also covers a click on the "Cannot search" line, which has no host behind it.
  if (line < 1 || line > static_cast<int>(hosts.size())) return;
  if (list->picked_) list->picked_(hosts[line - 1]);
}

void lanHostList::searchCallback(Fl_Widget*, void* data) { static_cast<lanHostList*>(data)->searchAgain(); }

void lanHostList::pollTimeout(void* data) {
  static_cast<lanHostList*>(data)->poll();
  Fl::repeat_timeout(pollSeconds, pollTimeout, data);
}

}  // namespace pendrel
