// The toolkit's own modal dialogs. While one is up the event loop keeps running, so timers
// fire and sockets are served; the program's drivers guard themselves against re-entry.
// Each dialog window carries its text in the property _PENDREL_DIALOG_TEXT so that tools
// outside the program (assistive ones, end-to-end tests) can read what it says.

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <cstdio>
#include <memory>
#include <vector>

#include "shell/toolkit/toolkit.h"
#include "shell/toolkit/toolkit_state.h"
#include "shell/toolkit/widgets.h"

namespace pendrel {
namespace {

constexpr int dialogWidth = 420;
constexpr int margin = 16;
constexpr int buttonWidth = 96;
constexpr int buttonHeight = 28;

struct dialogRun {
  std::vector<Fl_Widget*> buttons;  // in the order of the texts given
  int chosen = 0;                   // 1-based button, 0 = closed
};

void chooseButton(Fl_Widget* widget, void* data) {
  auto run = static_cast<dialogRun*>(data);
  for (size_t index = 0; index < run->buttons.size(); ++index) {
    if (run->buttons[index] == widget) run->chosen = int(index + 1);
  }
  widget->window()->hide();
}

// The 1-based place of the last button that is present.
int lastButton(const std::vector<std::string>& buttons) {
  int last = 1;
  for (size_t index = 0; index < buttons.size(); ++index)
    if (!buttons[index].empty()) last = int(index + 1);
  return last;
}

void publishText(Fl_Window& window, const std::string& text) {
  const Atom property = XInternAtom(fl_display, "_PENDREL_DIALOG_TEXT", False);
  const Atom utf8 = XInternAtom(fl_display, "UTF8_STRING", False);
  XChangeProperty(fl_display, fl_xid(&window), property, utf8, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
  XFlush(fl_display);
}

// Shows text with the buttons (the first is the default, the last answers Escape and the
// window's close box); with `answer` also a text field. Returns the chosen button, 1-based.
int runDialog(const std::string& text, const std::vector<std::string>& buttons, std::string* answer) {
  toolkitState& state = toolkit();
  if (state.modalsBroken) {
    // Nobody will answer any more: the text is kept where the user can still read it.
    std::fprintf(stderr, "%s: %s\n", state.applicationName.empty() ? "dialog" : state.applicationName.c_str(),
                 text.c_str());
    return lastButton(buttons);
  }
  fl_font(FL_HELVETICA, FL_NORMAL_SIZE);
  int textWidth = dialogWidth - 2 * margin, textHeight = 0;
  fl_measure(text.c_str(), textWidth, textHeight, 0);
  textWidth = dialogWidth - 2 * margin;
  textHeight = std::max(textHeight + 8, 30);
  const int fieldTop = margin + textHeight + 8;
  const int buttonTop = fieldTop + (answer ? 34 : 0);
  const int height = buttonTop + buttonHeight + margin;

  Fl_Group* previous = Fl_Group::current();
  Fl_Group::current(nullptr);
  rect screen = screenbounds();
  auto window = std::make_unique<Fl_Window>(screen.x + (screen.width - dialogWidth) / 2,
                                            screen.y + (screen.height - height) / 3, dialogWidth, height, "Pendrel");
  auto* message = new tkLabel(margin, margin, textWidth, textHeight);
  message->copy_label(text.c_str());
  message->align(FL_ALIGN_LEFT | FL_ALIGN_TOP | FL_ALIGN_INSIDE | FL_ALIGN_WRAP);
  Fl_Input* field = nullptr;
  if (answer) {
    field = new Fl_Input(margin, fieldTop, dialogWidth - 2 * margin, 26);
    field->value(answer->c_str());
    field->position(field->size(), 0);
  }
  dialogRun run;
  run.buttons.assign(buttons.size(), nullptr);
  int right = dialogWidth - margin;
  for (size_t index = 0; index < buttons.size(); ++index) {
    if (buttons[index].empty()) continue;
    Fl_Button* button = index == 0 ? new Fl_Return_Button(right - buttonWidth, buttonTop, buttonWidth, buttonHeight)
                                   : new Fl_Button(right - buttonWidth, buttonTop, buttonWidth, buttonHeight);
    button->copy_label(buttons[index].c_str());
    button->callback(chooseButton, &run);
    run.buttons[index] = button;
    if (index + 1 == buttons.size() && buttons.size() > 1) button->shortcut(FL_Escape);
    right -= buttonWidth + 10;
  }
  window->end();
  Fl_Group::current(previous);
  window->set_modal();
  window->show();
  publishText(*window, text);
  if (field) field->take_focus();
  ++state.modalDepth;
  while (window->shown() && !state.modalsBroken) Fl::wait();
  --state.modalDepth;
  if (answer && field) *answer = field->value();
  // Closed from the window manager, or broken off: the answer of the last button, as with Escape.
  if (run.chosen == 0 || state.modalsBroken) run.chosen = lastButton(buttons);
  return run.chosen;
}

class fltkResponder final : public dialogResponder {
 public:
  void askok(const std::string& text) override { runDialog(text, {"OK"}, nullptr); }
  bool askyesno(const std::string& text) override { return runDialog(text, {"Yes", "No"}, nullptr) == 1; }
  std::optional<std::string> askstring(const std::string& question, const std::string& proposed) override {
    std::string answer = proposed;
    if (runDialog(question, {"OK", "Cancel"}, &answer) != 1) return std::nullopt;
    return answer;
  }
  int askbuttonstrings(const std::string& text, const std::string& first, const std::string& second,
                       const std::string& third) override {
    return runDialog(text, {first, second, third}, nullptr);
  }
};

dialogResponder& responder() {
  toolkitState& state = toolkit();
  if (state.responder) return *state.responder;
  if (!state.ownResponder) state.ownResponder = makeFltkResponder();
  return *state.ownResponder;
}

}  // namespace

std::unique_ptr<dialogResponder> makeFltkResponder() { return std::make_unique<fltkResponder>(); }

void askok(const std::string& text) { responder().askok(text); }
bool askyesno(const std::string& text) { return responder().askyesno(text); }
std::optional<std::string> askstring(const std::string& question, const std::string& proposed) {
  return responder().askstring(question, proposed);
}
int askbuttonstrings(const std::string& text, const std::string& first, const std::string& second,
                     const std::string& third) {
  return responder().askbuttonstrings(text, first, second, third);
}
void setDialogResponder(dialogResponder* replacement) { toolkit().responder = replacement; }

}  // namespace pendrel
