// The "Network Statistics" window.

#include <unistd.h>

#include "shell/number_text.h"
#include "shell/shell_app.h"

namespace pendrel {
namespace {

// The field is disabled, so its figures can be read but not typed over; refreshStats fills it.
ttt valueField(rect place) {
  ttt field = newfield("", place);
  disable(field);
  return field;
}

// Both arguments serve as flags: any nonzero value counts as on, so (1, 0) gives "In Only".
const char* directionText(int32_t in, int32_t out) {
  if (in && out) return "Two Way";
  if (in) return "In Only";
  if (out) return "Out Only";
  return "None";
}

// Available physical pages times the page size: 262144 pages of 4096 bytes give 1073741824.
// sysconf returns -1 for a value it cannot supply, and the result is then 0. The cast comes before
// the multiplication so that the product is formed in 64 bits even where long has 32.
int64_t freeMemoryBytes() {
  const long pages = sysconf(_SC_AVPHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  return pages > 0 && pageSize > 0 ? int64_t(pages) * pageSize : 0;
}

std::string rateText(int32_t rate) { return longToString(rate) + " / Sec"; }

}  // namespace

// The captions that never change come from a table and their handles are dropped; the widgets that
// refreshStats rewrites are kept in stats_. This has to run before netStatsScreen, which uses
// those widgets unchecked.
void shellApp::netStatsGui() {
  stats_.window = new_window("Network Statistics", newrect(400, 60, 355, 480), windowFixed);
  const struct {
    const char* text;
    int x, y;
  } labels[] = {{"Connection Status:", 15, 17}, {"Data Verification:", 15, 37}, {"DES Encryption:", 15, 57},
                {"Free Memory:", 15, 83},       {"Data Transfered", 141, 108},  {"Total Bytes Read:", 15, 138},
                {"Total Bytes Sent:", 15, 188}, {"Average Connection Speeds", 130, 241},
                {"InComing", 100, 267},         {"Outgoing", 220, 267},         {"Past Hour:", 15, 293},
                {"Past Minute:", 15, 341},      {"Past Second:", 15, 386}};
  for (const auto& label : labels) newlabel(label.text, newrect(label.x, label.y, 180, 18));
  stats_.status = newlabel("Not Connected.", newrect(150, 17, 200, 18));
  stats_.verification = newlabel("Determined when connected.", newrect(150, 37, 200, 18));
  stats_.encryption = newlabel("Determined when connected.", newrect(150, 57, 200, 18));
  stats_.freeMemory = newlabel("", newrect(150, 83, 200, 18));
  stats_.totalRead = valueField(newrect(135, 134, 115, 26));
  stats_.totalSent = valueField(newrect(135, 183, 115, 26));
  stats_.hourIn = valueField(newrect(100, 288, 115, 26));
  stats_.hourOut = valueField(newrect(220, 288, 115, 26));
  stats_.minuteIn = valueField(newrect(100, 336, 115, 26));
  stats_.minuteOut = valueField(newrect(220, 336, 115, 26));
  stats_.secondIn = valueField(newrect(100, 382, 115, 26));
  stats_.secondOut = valueField(newrect(220, 382, 115, 26));
  // The window is only hidden, so netStatsScreen can show the same one again.
  newbutton("OK", newrect(130, 423, 90, 30), [this](ttt) { hide(stats_.window); });
  const uint32_t now = clock_.tickCount();
  stats_.read.initialize(now);
  stats_.sent.initialize(now);
}

void shellApp::netStatsScreen() {
  // The pacer learns of this refresh first, and the fields are filled before the window appears,
  // so it opens with current figures.
  stats_.pacer.refreshedAt(clock_.tickCount());
  refreshStats();
  show(stats_.window);
}

void shellApp::updateStats() {
  // busy is set for the length of refreshStats, so a call arriving while a refresh is under way
  // returns here.
  if (!stats_.window || stats_.busy) return;
  if (!stats_.pacer.due(clock_.tickCount(), isvisible(stats_.window))) return;
  refreshStats();
}

void shellApp::refreshStats() {
  stats_.busy = true;
  const uint32_t now = clock_.tickCount();
  const streamInfo* stream = session_ ? session_->state().commStream : nullptr;
  // Without a stream both meters start afresh, while the totals and rates on screen keep their
  // last text because the block at the end is skipped.
  if (!stream) {
    stats_.read.initialize(now);
    stats_.sent.initialize(now);
  }
  settext(stats_.status, stream && stream->connected ? "Connected Directly." : "Not Connected.");
  if (stream && stream->connected) {
    settext(stats_.verification, directionText(stream->verifyPacketsIn, stream->verifyPacketsOut));
    settext(stats_.encryption, directionText(stream->useEncryptionIn, stream->useEncryptionOut));
  } else {
    settext(stats_.verification, "Determined when connected.");
    settext(stats_.encryption, "Determined when connected.");
  }
  settext(stats_.freeMemory, longToString(freeMemoryBytes()));
  // This asks for a stream, not a connection, so the figures are still brought up to date when the
  // status reads "Not Connected." Both meters take the new totals at the same tick before any rate
  // is read from them.
  if (stream) {
    stats_.read.update(now, stream->bytesRead);
    stats_.sent.update(now, stream->bytesSent);
    settext(stats_.totalRead, longToString(stream->bytesRead));
    settext(stats_.totalSent, longToString(stream->bytesSent));
    settext(stats_.hourIn, rateText(stats_.read.pastHour()));
    settext(stats_.hourOut, rateText(stats_.sent.pastHour()));
    settext(stats_.minuteIn, rateText(stats_.read.pastMinute()));
    settext(stats_.minuteOut, rateText(stats_.sent.pastMinute()));
    settext(stats_.secondIn, rateText(stats_.read.pastSecond()));
    settext(stats_.secondOut, rateText(stats_.sent.pastSecond()));
  }
  stats_.busy = false;
}

}  // namespace pendrel
