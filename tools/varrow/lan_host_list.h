#pragma once
// The connect dialog's list of Pendrel hosts on the local network: it broadcasts a request
// when shown (and on "Search Again"), lists every host that answers, and fills the dialog's
// fields from the one the user picks.

#include <FL/Fl_Group.H>
#include <FL/Fl_Hold_Browser.H>

#include <functional>
#include <string>

#include "tools/viewer/lan_search.h"

namespace pendrel {

// One line of the list, plain text: name, where to connect, state.
std::string lanHostLine(const foundHost& found);

// Where to connect to a found host: the address it announces, else the one it answered from.
std::string lanHostAddress(const foundHost& found);

class lanHostList final : public Fl_Group {
 public:
  // picked: called with the host the user selected.
  lanHostList(int x, int y, int w, int h, std::function<void(const foundHost&)> picked);
  ~lanHostList() override;

  // Opens the search (port and address as lanSearch::open) and sends the first request;
  // target empty broadcasts on every interface.
  bool startSearch(uint16_t port = lanDiscoveryPort, uint32_t bindAddress = INADDR_ANY, std::string target = "");
  void searchAgain();
  // Reads answers and refreshes the lines; the dialog's timer calls it.
  void poll();
  const lanSearch& search() const { return search_; }
  Fl_Hold_Browser& browser() { return *browser_; }

 private:
  static void pickedCallback(Fl_Widget* widget, void* data);
  static void searchCallback(Fl_Widget* widget, void* data);
  static void pollTimeout(void* data);
  void refresh();

  Fl_Hold_Browser* browser_;
  lanSearch search_;
  std::string target_;
  std::function<void(const foundHost&)> picked_;
};

}  // namespace pendrel
