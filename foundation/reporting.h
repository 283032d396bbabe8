#pragma once
// Where the program's reports go. A modal message needs the user's attention at once (the
// shell shows it with askok); an alert is a line in the alert-messages window that must not
// block. Libraries report through this interface; the shell connects it to its dialogs.

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace pendrel {

class reporter {
 public:
  virtual ~reporter() = default;
  virtual void modalMessage(const std::string& text) = 0;
  virtual void alertMessage(const std::string& text) = 0;
  // A line of the same log that records what happened rather than a problem (a viewer
  // connected, was turned away, left); unless a reporter keeps them apart it is an alert.
  virtual void eventMessage(const std::string& text) { alertMessage(text); }
  // A condition that passes by itself (descriptors run out, a disk fills up) and must never
  // wait for anyone: an alert line, and a line on standard error for whoever runs the
  // program without looking at its windows.
  virtual void conditionMessage(const std::string& text) {
    alertMessage(text);
    std::fprintf(stderr, "pendrel: %s\n", text.c_str());
  }
};

// Reports a passing condition once when it begins, and again only after it has cleared.
class passingCondition {
 public:
  void raise(reporter& report, const std::string& text) {
    if (raised_) return;
    raised_ = true;
    report.conditionMessage(text);
  }
  void clear() { raised_ = false; }

 private:
  bool raised_ = false;
};

// Writes both kinds to standard error; the default for tools without windows.
class stderrReporter final : public reporter {
 public:
  void modalMessage(const std::string& text) override;
  void alertMessage(const std::string& text) override;
  void conditionMessage(const std::string& text) override { alertMessage(text); }
};

// Keeps every report, in order; used by tools that print a summary and by tests.
class collectingReporter final : public reporter {
 public:
  void modalMessage(const std::string& text) override { modals.push_back(text); }
  void alertMessage(const std::string& text) override { alerts.push_back(text); }
  void eventMessage(const std::string& text) override { events.push_back(text); }
  void conditionMessage(const std::string& text) override {
    alerts.push_back(text);
    conditions.push_back(text);
  }
  std::vector<std::string> modals;
  std::vector<std::string> conditions;  // also in alerts
  std::vector<std::string> alerts;
  std::vector<std::string> events;
};

// The local time as asctime writes it, without the line feed: "Fri Dec 18 15:09:45 2026";
// now, or at a given moment.
std::string timeText();
std::string timeText(std::time_t at);

}  // namespace pendrel
