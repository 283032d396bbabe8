/*
 * Builds a small fixed-size window from toolkit calls and keeps its labels and bar in step with a
 * download. autoUpdaterGui has to run first, since the other methods work on the handles it
 * stores. Both progress methods put the bar's width in barWidth_ and ask for a redraw; drawBar
 * reads that field when the toolkit calls back.
 */
#include "updater/auto_updater_window.h"

#include "updater/update_progress.h"

namespace pendrel {

void autoUpdaterWindow::autoUpdaterGui(std::function<void()> cancel) {
  window_ = new_window("Auto Updater", newrect(200, 200, 275, 150), windowFixed);
  nameLabel_ = newlabel("", newrect(20, 20, 314, 30));
  percentLabel_ = newlabel("", newrect(225, 58, 50, 30));
  // The frame at (20, 50), 190 x 30 in black; its inside from (21, 51), 28 high: white, then
  // blue as far as the download has come.
  bar_ = newdrawing(newrect(20, 50, 190, 30), [this](ttt, rect) { drawBar(); });
  // The button and the close handler each capture their own copy of cancel, so both stay usable
  // after this method returns.
  newbutton("Cancel", newrect(100, 100, 80, 30), [cancel](ttt) {
    if (cancel) cancel();
  });
  setclose(window_, [cancel](ttt) {
    if (cancel) cancel();
  });
  hide(window_);
}

void autoUpdaterWindow::drawBar() {
  setrgb(makergb(0, 0, 0));
  drawrect(newrect(0, 0, 190, 30));
  setrgb(makergb(255, 255, 255));
  fillrect(newrect(1, 1, 188, 28));
  setrgb(makergb(0, 0, 255));
  if (barWidth_ > 0) fillrect(newrect(1, 1, barWidth_, 28));
}

void autoUpdaterWindow::showProgress(const std::string& name, uint64_t size) {
  barWidth_ = 0;
  settext(nameLabel_, updateProgressLabel(name, size));
  settext(percentLabel_, updatePercentText(0, size));
  show(window_);
  redraw(bar_);
}

void autoUpdaterWindow::updateProgress(uint64_t bytesRead, uint64_t size) {
  barWidth_ = updateBarWidth(bytesRead, size);
  settext(percentLabel_, updatePercentText(bytesRead, size));
  redraw(bar_);
  redraw(window_);
}

void autoUpdaterWindow::hideProgress() { hide(window_); }

}  // namespace pendrel
