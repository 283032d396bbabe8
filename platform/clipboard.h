#pragma once
// The text clipboard shared with the other applications of this desktop; text is UTF-8.
//
// Setting the text makes this process the clipboard's owner: it serves the text to every
// application that asks until another one takes the clipboard over. Reading is a request
// to the current owner whose answer arrives later; everything moves only while
// serviceRequests() is called (from the periodic tick), so no call waits for another
// application, except readText, which waits a bounded time for paths without a tick.

#include <cstddef>
#include <string>

namespace pendrel {

enum class clipboardReply { pending, ready, failed };

class clipboardService {
 public:
  virtual ~clipboardService() = default;

  // Makes text the clipboard's content. False when the clipboard could not be taken.
  virtual bool setText(const char* text, size_t length) = 0;
  // Asks the clipboard's owner for its text; the answer comes through takeText.
  virtual bool requestText() = 0;
  // Serves other applications' requests and collects the answer to ours.
  virtual void serviceRequests() = 0;
  // The state of the last request; when ready, text receives the clipboard's text (empty
  // when the clipboard holds none) and the request is done.
  virtual clipboardReply takeText(std::string& text) = 0;
  // Waits until serviceRequests has data to work on, at most timeoutMs.
  virtual void waitForEvents(int timeoutMs) = 0;

  // requestText and takeText with a bounded wait: false when no text came in timeoutMs.
  bool readText(std::string& text, int timeoutMs);
};

// A clipboard held in memory, for tests: another application's text is put in by hand.
class memoryClipboard final : public clipboardService {
 public:
  bool setText(const char* text, size_t length) override;
  bool requestText() override;
  void serviceRequests() override {}
  clipboardReply takeText(std::string& text) override;
  void waitForEvents(int) override {}

  // Another application copies text.
  void copyFromOtherApplication(const std::string& text) { content_ = text; }
  const std::string& content() const { return content_; }

 private:
  std::string content_;
  bool requested_ = false;
};

}  // namespace pendrel
