/*
 * Keeps the received picture as packed red, green and blue bytes and paints it at its own size or
 * scaled into the widget. putPixels converts source pixels into rgb_ and marks the matching widget
 * area as damaged; FLTK calls draw later, which reads rgb_ for the clipped area. Painting and
 * pointer input share one mapping, fittedSize for the shown size and pictureAt for the pixel under
 * a point, so a click lands on the pixel seen there. setPictureSize has to come before putPixels,
 * which writes only inside the current picture.
 */
#include "tools/varrow/picture_view.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>

#include <algorithm>

namespace pendrel {

uint32_t pictureColor(int depth, uint32_t value, const uint32_t* palette) {
  // The first mask keeps the index within the 256 palette entries, the second clears the top byte.
  // palette is read at no other depth.
  if (depth == 8) return palette[value & 0xFF] & 0xFFFFFF;
  if (depth == 16) {
    // 5-6-5 back to 8 bits a channel, the top bits repeated into the low ones.
    const uint32_t red = (value >> 11) & 0x1F, green = (value >> 5) & 0x3F, blue = value & 0x1F;
    // Full scale comes back as 255: red 31 gives 248 | 7 = 255, and red 16 gives 128 | 4 = 132.
    return ((red << 3 | red >> 2) << 16) | ((green << 2 | green >> 4) << 8) | (blue << 3 | blue >> 2);
  }
  return value & 0xFFFFFF;
}

int32_t buttonByte(int eventState) {
  return (eventState & FL_BUTTON1 ? 1 : 0) | (eventState & FL_BUTTON2 ? 2 : 0) | (eventState & FL_BUTTON3 ? 4 : 0);
}

shownSize fittedSize(int pictureWidth, int pictureHeight, int areaWidth, int areaHeight) {
  // An empty picture or area would lead to a division by zero below, so it gets 1 x 1. Otherwise
  // 1000 x 500 in 800 x 600 compares 800 * 500 = 400000 with 600 * 1000 = 600000: the width
  // limits, and the result is 800 x 400.
  if (pictureWidth <= 0 || pictureHeight <= 0 || areaWidth <= 0 || areaHeight <= 0) return {1, 1};
  // The narrower of the two scales, in integers: width / pictureWidth against height / pictureHeight.
  if (int64_t(areaWidth) * pictureHeight <= int64_t(areaHeight) * pictureWidth)
    return {areaWidth, std::max(1, int(int64_t(pictureHeight) * areaWidth / pictureWidth))};
  return {std::max(1, int(int64_t(pictureWidth) * areaHeight / pictureHeight)), areaHeight};
}

picturePoint pictureAt(int x, int y, shownSize shown, int pictureWidth, int pictureHeight) {
  // With 1000 pixels shown at 800, offset 799 gives 799000 / 800 = 998. Offsets left of or above
  // the picture count as 0.
  const int px = int(int64_t(std::max(x, 0)) * pictureWidth / std::max(shown.width, 1));
  const int py = int(int64_t(std::max(y, 0)) * pictureHeight / std::max(shown.height, 1));
  // The inner max keeps clamp's upper bound from falling below 0 for an empty picture.
  return {std::clamp(px, 0, std::max(pictureWidth - 1, 0)), std::clamp(py, 0, std::max(pictureHeight - 1, 0))};
}

pictureView::pictureView(int x, int y, int width, int height) : Fl_Widget(x, y, width, height) {
  box(FL_NO_BOX);
}

void pictureView::setPictureSize(int width, int height) {
  pictureWidth_ = std::max(width, 0);
  pictureHeight_ = std::max(height, 0);
  notice_.clear();
  // Every byte is zeroed, so no pixel of the old picture turns up at a new place.
  rgb_.assign(static_cast<size_t>(pictureWidth_) * pictureHeight_ * 3, 0);
  if (!fit_) size(std::max(pictureWidth_, 1), std::max(pictureHeight_, 1));
  redraw();
}

void pictureView::setFit(bool fit) {
  fit_ = fit;
  if (!fit_) size(std::max(pictureWidth_, 1), std::max(pictureHeight_, 1));
  redraw();
}

void pictureView::clearPicture(const std::string& text) {
  // Zero sizes mark that there is no picture: draw shows the notice and sendPointer sends nothing.
  pictureWidth_ = pictureHeight_ = 0;
  rgb_.clear();
  rgb_.shrink_to_fit();
  notice_ = text;
  redraw();
}

int pictureView::shownWidth() const {
  return fit_ ? fittedSize(pictureWidth_, pictureHeight_, w(), h()).width : pictureWidth_;
}

int pictureView::shownHeight() const {
  return fit_ ? fittedSize(pictureWidth_, pictureHeight_, w(), h()).height : pictureHeight_;
}

void pictureView::putPixels(const screenInfo& source, int depth, const uint32_t* palette, int x, int y, int width,
                            int height) {
  // The rectangle is cut to both the source and the picture. One 100 wide at x = -20 covers
  // columns 0 to 79.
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
      // The source's pixel size decides how many bytes are read and depth how they are
      // interpreted, so the two have to agree.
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
  if (!fit_) {
    damage(FL_DAMAGE_USER1, this->x() + left, this->y() + top, right - left, bottom - top);
    return;
  }
  // The shown rectangle of the changed pixels, rounded outward.
  const int shownW = shownWidth(), shownH = shownHeight();
  // Columns 3 to 5 of 1000 shown at 800: left is 2400 / 1000 = 2, right is (4800 + 999) / 1000 =
  // 5, and the extra 1 below makes 4 columns.
  const int shownLeft = int(int64_t(left) * shownW / pictureWidth_);
  const int shownTop = int(int64_t(top) * shownH / pictureHeight_);
  const int shownRight = int((int64_t(right) * shownW + pictureWidth_ - 1) / pictureWidth_);
  const int shownBottom = int((int64_t(bottom) * shownH + pictureHeight_ - 1) / pictureHeight_);
  damage(FL_DAMAGE_USER1, this->x() + shownLeft, this->y() + shownTop, shownRight - shownLeft + 1,
         shownBottom - shownTop + 1);
}

void pictureView::draw() {
  int clipX, clipY, clipWidth, clipHeight;
  fl_clip_box(x(), y(), w(), h(), clipX, clipY, clipWidth, clipHeight);
  // Only the part the picture covers is drawn from it; the rest (a window larger than the
  // remote screen) is background.
  const int shownW = shownWidth(), shownH = shownHeight();
  const int right = std::min(clipX + clipWidth, x() + shownW);
  const int bottom = std::min(clipY + clipHeight, y() + shownH);
  if (clipX < right && clipY < bottom && pictureWidth_ > 0) {
    if (shownW == pictureWidth_ && shownH == pictureHeight_) {
      const uint8_t* first = rgb_.data() + (static_cast<size_t>(clipY - y()) * pictureWidth_ + (clipX - x())) * 3;
      fl_draw_image(first, clipX, clipY, right - clipX, bottom - clipY, 3, pictureWidth_ * 3);
    } else {
      // Scaled: each shown pixel takes the picture pixel under it, a row at a time.
      scaledRow_.resize(static_cast<size_t>(right - clipX) * 3);
      for (int row = clipY; row < bottom; ++row) {
        for (int column = clipX; column < right; ++column) {
          const picturePoint from = pictureAt(column - x(), row - y(), {shownW, shownH}, pictureWidth_, pictureHeight_);
          const uint8_t* pixel = rgb_.data() + (static_cast<size_t>(from.y) * pictureWidth_ + from.x) * 3;
          std::copy(pixel, pixel + 3, scaledRow_.begin() + (column - clipX) * 3);
        }
        fl_draw_image(scaledRow_.data(), clipX, row, right - clipX, 1, 3);
      }
    }
  }
  // When the clip box lies wholly beside or below the picture, right or bottom falls before it;
  // this clip trims the oversized rectangles and the notice.
  fl_push_clip(clipX, clipY, clipWidth, clipHeight);
  fl_color(FL_DARK3);
  if (pictureWidth_ == 0) {
    fl_rectf(clipX, clipY, clipWidth, clipHeight);
    if (!notice_.empty()) {
      fl_color(FL_WHITE);
      fl_font(FL_HELVETICA, 14);
      fl_draw(notice_.c_str(), x(), y(), w(), std::min(h(), 200), FL_ALIGN_CENTER | FL_ALIGN_WRAP);
    }
  } else {
    if (right < clipX + clipWidth) fl_rectf(right, clipY, clipX + clipWidth - right, clipHeight);
    if (bottom < clipY + clipHeight) fl_rectf(clipX, bottom, clipWidth, clipY + clipHeight - bottom);
  }
  fl_pop_clip();
}

void pictureView::requestClipboard() { Fl::paste(*this, 1); }

void pictureView::sendPointer() {
  if (!input_ || pictureWidth_ == 0) return;
  const picturePoint at =
      pictureAt(Fl::event_x() - x(), Fl::event_y() - y(), {shownWidth(), shownHeight()}, pictureWidth_, pictureHeight_);
  // With zoom 2, picture pixel 100 goes out as host pixel 200.
  input_->pointer(at.x * zoom_, at.y * zoom_, buttonByte(Fl::event_state()), modifierWord(Fl::event_state()));
}

int pictureView::handle(int event) {
  switch (event) {
    // FLTK sends moves without a button only to a widget that accepted FL_ENTER.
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
      // A stroke that translateKey rejects is not sent, yet still counts as used.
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
