#pragma once
// varrow's "Shared Files" window for the host's file manager (channel 5): the listing of the
// host's shared folder, folders opened with a double click or "Open", "Up", a download into a
// chosen local folder, an upload of a chosen local file (another name is asked for when the
// host already has one of that name), a progress bar with the sizes, "Pause" and "Cancel".

#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Hold_Browser.H>
#include <FL/Fl_Progress.H>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "tools/varrow/plain_text_box.h"

namespace pendrel {

class viewerSession;

// The questions the window asks its user; tests answer them.
struct filesWindowQuestions {
  std::function<std::optional<std::filesystem::path>()> chooseDownloadFolder;
  std::function<std::optional<std::filesystem::path>()> chooseUploadFile;
  // The name is taken on the host: another one, or none to give up.
  std::function<std::optional<std::string>(const std::string& taken)> chooseOtherName;
  // A local file of that name exists: replace it?
  std::function<bool(const std::filesystem::path& file)> replaceLocalFile;
};

// "12.5 of 20.0 MB" and the like, for the progress line.
std::string transferSizeText(uint64_t done, uint64_t total);

class filesWindow final : public Fl_Double_Window {
 public:
  filesWindow(viewerSession& session, filesWindowQuestions questions);

  // Every poll: a new listing, the progress of the transfers.
  void periodic();
  void refreshClicked();
  void upClicked();
  void openClicked();
  void downloadClicked();
  void uploadClicked();
  void pauseClicked();
  void cancelClicked();

  const std::string& statusText() const { return status_->text(); }

 private:
  void buttonPressed(Fl_Widget* button);
  int32_t selectedEntry() const;
  void showListing();
  void followTransfers();
  bool transferring() const;
  void enableButtons();

  viewerSession& session_;
  filesWindowQuestions questions_;
  int32_t listingsShown_ = -1;
  bool paused_ = false;
  bool downloading_ = false;
  bool uploading_ = false;
  std::filesystem::path uploadFile_;

  Fl_Hold_Browser* list_;
  Fl_Button* refresh_;
  Fl_Button* up_;
  Fl_Button* open_;
  Fl_Button* download_;
  Fl_Button* upload_;
  Fl_Button* pause_;
  Fl_Button* cancel_;
  Fl_Progress* progress_;
  plainTextBox* status_;
};

}  // namespace pendrel
