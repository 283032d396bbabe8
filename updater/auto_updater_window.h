#pragma once
// The "Auto Updater" window: the archive's name and size, a bar and a percentage that follow
// the download, and Cancel.

#include <cstdint>
#include <functional>
#include <string>

#include "shell/toolkit/toolkit.h"
#include "updater/auto_updater.h"

namespace pendrel {

class autoUpdaterWindow final : public updateProgressView {
 public:
  // Builds the window hidden; cancel is what the Cancel button does.
  void autoUpdaterGui(std::function<void()> cancel);

  void showProgress(const std::string& name, uint64_t size) override;
  void updateProgress(uint64_t bytesRead, uint64_t size) override;
  void hideProgress() override;

  ttt window() const { return window_; }
  int32_t barWidth() const { return barWidth_; }

 private:
  void drawBar();

  ttt window_ = nullptr;
  ttt nameLabel_ = nullptr;
  ttt percentLabel_ = nullptr;
  ttt bar_ = nullptr;
  int32_t barWidth_ = 0;
};

}  // namespace pendrel
