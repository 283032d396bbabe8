#include "tools/varrow/picture_view.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>

#include <algorithm>

namespace pendrel {

uint32_t pictureColor(int depth, uint32_t value, const uint32_t* palette) {
  if (depth == 8) return palette[value & 0xFF] & 0xFFFFFF;
  if (depth == 16) {
    // 5-6-5 back to 8 bits a channel, the top bits repeated into the low ones.
    const uint32_t red = (value >> 11) & 0x1F, green = (value >> 5) & 0x3F, blue = value & 0x1F;
    return ((red << 3 | red >> 2) << 16) | ((green << 2 | green >> 4) << 8) | (blue << 3 | blue >> 2);
  }
  return value & 0xFFFFFF;
}

int32_t buttonByte(int eventState) {
  return (eventState & FL_BUTTON1 ? 1 : 0) | (eventState & FL_BUTTON2 ? 2 : 0) | (eventState & FL_BUTTON3 ? 4 : 0);
}

pictureView::pictureView(int x, int y, int width, int height) : Fl_Widget(x, y, width, height) {
  box(FL_NO_BOX);
}

void pictureView::setPictureSize(int width, int height) {
  pictureWidth_ = std::max(width, 0);
  pictureHeight_ = std::max(height, 0);
  rgb_.assign(static_cast<size_t>(pictureWidth_) * pictureHeight_ * 3, 0);
  size(std::max(pictureWidth_, 1), std::max(pictureHeight_, 1));
  redraw();
}

void pictureView::putPixels(const screenInfo& source, int depth, const uint32_t* palette, int x, int y, int width,
                            int height) {
  const int left = std::max(x, 0);
  const int top = std::max(y, 0);
  const int right = std::min({x + width, pictureWidth_, static_cast<int>(source.width)});
  const int bottom = std::min({y + height, pictureHeight_, static_cast<int>(source.height)});
  if (left >= right || top >= bottom) return;
  for (int row = top; row < bottom; ++row) {
    const uint8_t* from = pixelAddress(source, static_cast<uint32_t>(left), static_cast<uint32_t>(row));
    uint8_t* target = rgb_.data() + (static_cast<size_t>(row) * pictureWidth_ + left) * 3;
    for (int column = left; column < right; ++column, from += source.bytesPerPixel, target += 3) {
      uint32_t value = 0;
      if (source.bytesPerPixel == 1)
        value = *from;
      else if (source.bytesPerPixel == 2)
        value = *reinterpret_cast<const uint16_t*>(from);
      else
        value = *reinterpret_cast<const uint32_t*>(from);
      const uint32_t color = pictureColor(depth, value, palette);
      target[0] = static_cast<uint8_t>(color >> 16);
      target[1] = static_cast<uint8_t>(color >> 8);
      target[2] = static_cast<uint8_t>(color);
    }
  }
  damage(FL_DAMAGE_USER1, this->x() + left, this->y() + top, right - left, bottom - top);
}

void pictureView::draw() {
  int clipX, clipY, clipWidth, clipHeight;
  fl_clip_box(x(), y(), w(), h(), clipX, clipY, clipWidth, clipHeight);
  // Only the part the picture covers is drawn from it; the rest (a window larger than the
  // remote screen) is background.
  const int right = std::min(clipX + clipWidth, x() + pictureWidth_);
  const int bottom = std::min(clipY + clipHeight, y() + pictureHeight_);
  if (clipX < right && clipY < bottom) {
    const uint8_t* first = rgb_.data() + (static_cast<size_t>(clipY - y()) * pictureWidth_ + (clipX - x())) * 3;
    fl_draw_image(first, clipX, clipY, right - clipX, bottom - clipY, 3, pictureWidth_ * 3);
  }
  fl_push_clip(clipX, clipY, clipWidth, clipHeight);
  fl_color(FL_DARK3);
  if (right < clipX + clipWidth) fl_rectf(right, clipY, clipX + clipWidth - right, clipHeight);
  if (bottom < clipY + clipHeight) fl_rectf(clipX, bottom, clipWidth, clipY + clipHeight - bottom);
  fl_pop_clip();
}

void pictureView::requestClipboard() { Fl::paste(*this, 1); }

void pictureView::sendPointer() {
  if (!input_) return;
  const int px = std::clamp(Fl::event_x() - x(), 0, std::max(pictureWidth_ - 1, 0));
  const int py = std::clamp(Fl::event_y() - y(), 0, std::max(pictureHeight_ - 1, 0));
  input_->pointer(px * zoom_, py * zoom_, buttonByte(Fl::event_state()), modifierWord(Fl::event_state()));
}

int pictureView::handle(int event) {
  switch (event) {
    case FL_ENTER:
    case FL_LEAVE:
      return 1;
    case FL_PUSH:
      take_focus();
      sendPointer();
      return 1;
    case FL_RELEASE:
    case FL_DRAG:
    case FL_MOVE:
      sendPointer();
      return 1;
    case FL_MOUSEWHEEL:
      // FLTK counts downward turns as positive; the host scrolls up for positive deltas.
      if (input_ && Fl::event_dy() != 0) input_->wheel(-Fl::event_dy());
      return 1;
    case FL_FOCUS:
    case FL_UNFOCUS:
      return 1;
    case FL_KEYBOARD: {
      if (!input_) return 0;
      if (Fl::event_key() == menuKeySym) {
        input_->menuKey();
        return 1;
      }
      keyMessage stroke;
      if (translateKey(Fl::event_key(), Fl::event_text(), Fl::event_state(), stroke)) input_->key(stroke);
      return 1;  // every key belongs to the host, Tab and the arrows included
    }
    case FL_KEYUP:
      return 1;
    case FL_PASTE:
      if (input_) input_->clipboardText(Fl::event_text());
      return 1;
    default:
      return Fl_Widget::handle(event);
  }
}

}  // namespace pendrel
