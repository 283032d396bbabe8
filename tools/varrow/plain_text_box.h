#pragma once
// A box that draws its text as it is: FLTK's '@' symbols and '&' shortcuts are not read, so
// names and messages from the host show exactly as they arrived.

#include <FL/Fl_Box.H>

#include <string>

namespace pendrel {

class plainTextBox final : public Fl_Box {
 public:
  plainTextBox(int x, int y, int w, int h) : Fl_Box(x, y, w, h) { box(FL_NO_BOX); }
  void setText(const std::string& text);
  const std::string& text() const { return text_; }
  void draw() override;

 private:
  std::string text_;
};

}  // namespace pendrel
