/*
 * Plays prepared answers to dialogs: each question adds its text to shown, then takes one entry
 * off the front of answers through next() and reads only the field that suits its kind.
 */
#include "shell/toolkit/responder.h"

namespace pendrel {

scriptedResponder::answer scriptedResponder::next() {
  if (answers.empty()) return {};
  answer front = answers.front();
  answers.pop_front();
  return front;
}

bool scriptedResponder::askyesno(const std::string& text) {
  shown.push_back(text);
  return next().yes;
}

// The proposed text is ignored.
std::optional<std::string> scriptedResponder::askstring(const std::string& question, const std::string&) {
  shown.push_back(question);
  return next().text;
}

int scriptedResponder::askbuttonstrings(const std::string& text, const std::string&, const std::string&,
                                        const std::string&) {
  shown.push_back(text);
  return next().button;
}

}  // namespace pendrel
