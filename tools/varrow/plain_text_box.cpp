/*
 * Draws a label whose text FLTK takes literally; setText redraws only on a change, and draw's last
 * argument turns '@' symbols off.
 */
#include "tools/varrow/plain_text_box.h"

#include <FL/fl_draw.H>

namespace pendrel {

void plainTextBox::setText(const std::string& text) {
  if (text == text_) return;
  text_ = text;
  redraw();
}

void plainTextBox::draw() {
  draw_box();
  fl_font(labelfont(), labelsize());
  fl_color(labelcolor());
  fl_draw(text_.c_str(), x() + 2, y(), w() - 4, h(), Fl_Align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_CLIP), nullptr,
          0);
}

}  // namespace pendrel
