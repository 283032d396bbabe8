#pragma once
// Every modal dialog of the program goes through one responder. The toolkit's own responder
// shows real dialogs (and keeps timers and sockets served while they are up); a test puts a
// scripted responder in its place to answer them and to read the texts shown.

#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace pendrel {

class dialogResponder {
 public:
  virtual ~dialogResponder() = default;
  virtual void askok(const std::string& text) = 0;
  // True for yes.
  virtual bool askyesno(const std::string& text) = 0;
  // The text entered, or nothing when the dialog was cancelled.
  virtual std::optional<std::string> askstring(const std::string& question, const std::string& proposed) = 0;
  // 1, 2 or 3 for the button chosen; an empty button text means that button is absent.
  virtual int askbuttonstrings(const std::string& text, const std::string& first, const std::string& second,
                               const std::string& third) = 0;
};

// Answers from a prepared queue and keeps every text it was shown, in order. When the queue
// is empty a question is answered "no", a string question is cancelled and a button choice
// gives the first button.
class scriptedResponder final : public dialogResponder {
 public:
  struct answer {
    bool yes = false;
    std::optional<std::string> text;
    int button = 1;
  };
  void answerYes() { answers.push_back({true, std::nullopt, 1}); }
  void answerNo() { answers.push_back({false, std::nullopt, 1}); }
  void answerText(std::optional<std::string> text) { answers.push_back({false, std::move(text), 1}); }
  void answerButton(int button) { answers.push_back({false, std::nullopt, button}); }

  void askok(const std::string& text) override { shown.push_back(text); }
  bool askyesno(const std::string& text) override;
  std::optional<std::string> askstring(const std::string& question, const std::string& proposed) override;
  int askbuttonstrings(const std::string& text, const std::string& first, const std::string& second,
                       const std::string& third) override;

  std::deque<answer> answers;
  std::vector<std::string> shown;

 private:
  answer next();
};

}  // namespace pendrel
