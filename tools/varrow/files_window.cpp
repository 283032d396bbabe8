/*
 * Runs the shared folder window on top of the session's files() object, which does the listing and
 * the transfers. Button presses and double clicks only start a request; the results are picked up
 * by periodic(), which has to be called again and again. It redraws the list when the count of
 * listings changes and follows a running transfer. downloading_ and uploading_ say which transfer
 * is being followed, and a new one starts only while both are off, so one progress bar, one status
 * line and one paused_ flag are enough.
 */
#include "tools/varrow/files_window.h"

#include <FL/Fl.H>

#include <cstdio>

#include "channels/upload_name.h"
#include "tools/viewer/viewer_session.h"

namespace pendrel {

namespace {

// Counts a megabyte as 1,000,000 bytes and keeps one decimal: 12,500,000 gives "12.5", while
// 40,000 bytes gives "0.0". The largest 64-bit count needs 16 characters here, so the buffer
// always holds the text.
std::string megabytes(uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", double(bytes) / 1e6);
  return text;
}

}  // namespace

std::string transferSizeText(uint64_t done, uint64_t total) {
  return megabytes(done) + " of " + megabytes(total) + " MB";
}

// Widgets created before end() become children of this window, which deletes them with itself. The
// session is kept by reference and has to outlive the window.
filesWindow::filesWindow(viewerSession& session, filesWindowQuestions questions)
    : Fl_Double_Window(460, 380, "Shared Files"), session_(session), questions_(std::move(questions)) {
  list_ = new Fl_Hold_Browser(10, 10, 330, 290);
  list_->format_char(0);  // names are shown as they are, never as formatting
  list_->callback(
      [](Fl_Widget*, void* data) {
        // event_clicks() is 0 for a single click, which only selects the line; the second click of
        // a double click makes it nonzero and opens the entry.
        if (Fl::event_clicks()) static_cast<filesWindow*>(data)->openClicked();
      },
      this);
  refresh_ = new Fl_Button(350, 10, 100, 28, "Refresh");
  up_ = new Fl_Button(350, 44, 100, 28, "Up");
  open_ = new Fl_Button(350, 78, 100, 28, "Open");
  download_ = new Fl_Button(350, 124, 100, 28, "Download...");
  upload_ = new Fl_Button(350, 158, 100, 28, "Upload...");
  pause_ = new Fl_Button(350, 204, 100, 28, "Pause");
  cancel_ = new Fl_Button(350, 238, 100, 28, "Cancel");
  progress_ = new Fl_Progress(10, 310, 440, 22);
  // With a range of 0 to 1, followTransfers() can set the finished fraction directly.
  progress_->minimum(0);
  progress_->maximum(1);
  status_ = new plainTextBox(10, 340, 440, 28);
  end();
  for (Fl_Button* button : {refresh_, up_, open_, download_, upload_, pause_, cancel_})
    button->callback([](Fl_Widget* pressed, void* data) { static_cast<filesWindow*>(data)->buttonPressed(pressed); },
                     this);
  enableButtons();
}

// The handlers are public and can run without their button, so downloadClicked(), uploadClicked()
// and pauseClicked() test transferring() themselves instead of relying on a disabled button.
void filesWindow::buttonPressed(Fl_Widget* button) {
  if (button == refresh_) refreshClicked();
  if (button == up_) upClicked();
  if (button == open_) openClicked();
  if (button == download_) downloadClicked();
  if (button == upload_) uploadClicked();
  if (button == pause_) pauseClicked();
  if (button == cancel_) cancelClicked();
}

int32_t filesWindow::selectedEntry() const { return list_->value() - 1; }

void filesWindow::refreshClicked() { session_.files().listDefault(); }
void filesWindow::upClicked() { session_.files().listParent(); }

void filesWindow::openClicked() {
  const int32_t index = selectedEntry();
  const directoryListing& listing = session_.files().listing();
  // A relatedID other than 0 marks a folder, the only kind that can be opened. The range tests
  // come first so that entries is not indexed with -1 or past the end.
  if (index < 0 || index >= listing.totalInList || listing.entries[index].relatedID == 0) return;
  session_.files().openEntry(index);
}

void filesWindow::downloadClicked() {
  const int32_t index = selectedEntry();
  const directoryListing& listing = session_.files().listing();
  if (transferring() || index < 0 || index >= listing.totalInList || listing.entries[index].relatedID != 0) return;
  const std::string name = listing.entries[index].name;
  // The name comes from the host: it must be one plain name in the folder chosen here.
  if (checkUploadName(name, fileNameCapacity - 1) != uploadNameProblem::none) {
    status_->setText("The host offered a file name that cannot be used here: " + printableName(name));
    return;
  }
  // A question without a function counts as one the user cancelled, so nothing is downloaded.
  const auto folder = questions_.chooseDownloadFolder ? questions_.chooseDownloadFolder() : std::nullopt;
  if (!folder) return;
  const std::filesystem::path target = *folder / name;
  // An existing file is replaced only after an explicit yes; without a replaceLocalFile function
  // the download is dropped.
  if (std::filesystem::exists(target) && !(questions_.replaceLocalFile && questions_.replaceLocalFile(target))) return;
  // The flag is set only once the session has accepted the download. After a refusal the window
  // stays idle and another transfer can be started.
  if (session_.files().download(index, target)) {
    downloading_ = true;
    paused_ = false;
    status_->setText("Downloading " + printableName(name) + "...");
  }
  enableButtons();
}

void filesWindow::uploadClicked() {
  if (transferring()) return;
  const auto file = questions_.chooseUploadFile ? questions_.chooseUploadFile() : std::nullopt;
  if (!file) return;
  // The path is kept because followTransfers() needs it to send the same file again under another
  // name when the host reports the first one as taken.
  uploadFile_ = *file;
  if (session_.files().upload(uploadFile_, uploadFile_.filename().string())) {
    uploading_ = true;
    paused_ = false;
    status_->setText("Uploading " + printableName(uploadFile_.filename().string()) + "...");
  } else {
    status_->setText(session_.files().problem());
  }
  enableButtons();
}

void filesWindow::pauseClicked() {
  if (!transferring()) return;
  paused_ = !paused_;
  session_.files().pause(paused_);
  pause_->copy_label(paused_ ? "Resume" : "Pause");
}

// Both flags are cleared here, so periodic() stops following the transfer and "Cancelled." is not
// overwritten by a later progress text.
void filesWindow::cancelClicked() {
  if (downloading_) session_.files().cancelDownload();
  // A cancelled upload leaves nothing behind on the host.
  if (uploading_) session_.files().deleteUpload();
  downloading_ = uploading_ = paused_ = false;
  pause_->copy_label("Pause");
  status_->setText("Cancelled.");
  progress_->value(0);
  enableButtons();
}

bool filesWindow::transferring() const { return downloading_ || uploading_; }

// Download and Upload are enabled exactly when Pause and Cancel are not. Call this after each
// change of downloading_ or uploading_.
void filesWindow::enableButtons() {
  for (Fl_Button* button : {download_, upload_}) transferring() ? button->deactivate() : button->activate();
  for (Fl_Button* button : {pause_, cancel_}) transferring() ? button->activate() : button->deactivate();
}

// Adds one line for each entry in listing order. selectedEntry() depends on this, since it turns a
// line number straight into an index; a skipped or sorted line would open or download the wrong
// entry.
void filesWindow::showListing() {
  const directoryListing& listing = session_.files().listing();
  list_->clear();
  for (int32_t index = 0; index < listing.totalInList; ++index) {
    const listingEntry& entry = listing.entries[index];
    const std::string name = printableName(entry.name, fileNameCapacity);
    list_->add((entry.relatedID != 0 ? "[folder]  " + name : name + "  (" + megabytes(entry.size) + " MB)").c_str());
  }
}

// Reads the state of the running transfer at each poll. An end state clears the flag, so the
// closing message is written once and then stays.
void filesWindow::followTransfers() {
  viewerFiles& files = session_.files();
  if (downloading_) {
    // A size of 0 shows an empty bar instead of dividing by zero. Otherwise 5,000,000 of
    // 20,000,000 bytes gives 0.25.
    progress_->value(files.downloadSize() ? float(double(files.downloadReceived()) / double(files.downloadSize())) : 0);
    if (files.download() == downloadState::done) {
      downloading_ = false;
      status_->setText("Downloaded " + printableName(files.downloadName()) + ", " +
                       transferSizeText(files.downloadReceived(), files.downloadSize()) + ".");
    } else if (files.download() == downloadState::failed) {
      downloading_ = false;
      status_->setText("The download failed: " + files.problem());
    } else {
      status_->setText("Downloading " + printableName(files.downloadName()) + ": " +
                       transferSizeText(files.downloadReceived(), files.downloadSize()) + (paused_ ? " (paused)" : ""));
    }
  }
  if (uploading_) {
    progress_->value(files.uploadSize() ? float(double(files.uploadSent()) / double(files.uploadSize())) : 0);
    switch (files.upload()) {
      case uploadState::nameTaken: {
        const auto other = questions_.chooseOtherName ? questions_.chooseOtherName(files.uploadName()) : std::nullopt;
        // When the new name is accepted, uploading_ stays set and the next poll follows the second
        // attempt; if that name is taken too, the user is asked again. No answer, an empty one or
        // a refused upload ends it.
        if (other && !other->empty() && files.upload(uploadFile_, *other)) {
          status_->setText("Uploading " + printableName(*other) + "...");
        } else {
          uploading_ = false;
          status_->setText("The upload was not sent.");
        }
        break;
      }
      case uploadState::done:
        uploading_ = false;
        status_->setText("Uploaded " + printableName(files.uploadName()) + ", " +
                         transferSizeText(files.uploadSent(), files.uploadSize()) + ".");
        // The listing on screen predates the upload, so a new one is requested; periodic() shows
        // it once it has arrived.
        session_.files().listDefault();
        break;
      case uploadState::failed:
        uploading_ = false;
        status_->setText("The upload failed: " + files.problem());
        break;
      default:
        status_->setText("Uploading " + printableName(files.uploadName()) + ": " +
                         transferSizeText(files.uploadSent(), files.uploadSize()) + (paused_ ? " (paused)" : ""));
    }
  }
  enableButtons();
}

void filesWindow::periodic() {
  // listingsShown_ starts at -1, so even a count of 0 differs on the first call and the list is
  // drawn.
  if (session_.files().listingsReceived() != listingsShown_) {
    listingsShown_ = session_.files().listingsReceived();
    showListing();
  }
  if (transferring()) followTransfers();
}

}  // namespace pendrel
