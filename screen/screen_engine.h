#pragma once
// The screen engine of one sharing session: it describes the display, keeps copies of what the
// viewer holds at each sending depth, visits the sections of the shared area, finds changed
// ones by sampled comparison, converts, encodes and sends them as tiles on the display channel
// at the pace of the viewer's acknowledgements, and reports the local pointer.
//
// Everything the engine knows lives in one screenEngine object, so a relayed share runs a
// second engine beside the direct session's (with its own senderRules). The session drives it:
//
//   attachStream(server, stream, flags)      when the "communication" stream exists
//   viewerReady(wishes)                      the viewer's ready message (display re-read, share
//                                            narrowed, section size, depth, initializeShare)
//   setPriorityRegion / resolutionRequest / zoomRequest / setPause / setScreenSync /
//   screenUpdateFinished / setSendPointer / setCompressionLevel / setMachineType
//                                            the viewer's requests during the session
//   sendScreenDirect()                       every driver tick and from the deferred task
//   pollDisplayChange()                      every driver tick: a display-settings change while
//                                            a viewer is connected ends the session
//   releaseShare()                           when the session ends
//
// The frame buffer holds one band of rows of the display at a time, never the whole screen: a
// section is looked at in a band that starts at its top (a whole row of sections). A sending
// call that scans reads into the band only what it compares: the rows its sampling grid
// touches (refreshRows(), once per band and row phase, usually once per band), a thin strip
// compared in full and the first section of a call found changed (refreshArea()), and from the
// second changed section on whole bands, that one and every one after it in the call
// (refresh()). Working buffers are allocated by initializeShare and freed by releaseShare; the
// sender allocates nothing.
//
// With the display's change hints (setChangeHints) a section that no reported area touched
// since it was last compared is neither read nor compared: the copy still matches it. One
// that was touched is read as a changed section is above and compared in full rather than by
// samples, so a change the samples would find only passes later is sent at once, and a
// section found equal matches the copy exactly, which is what lets the next pass skip it. A
// session's first pass finds every section touched. Sections, pass order, pacing and tile
// contents are those of the sampled scan. Without hints, or once they are lost, the session
// goes back to the sampled reads above.

#include <cstdint>
#include <functional>
#include <vector>

#include "foundation/reporting.h"
#include "input/remote_input.h"
#include "platform/display_change_hints.h"
#include "platform/frame_buffer.h"
#include "platform/zero_filled_block.h"
#include "screen/changed_area_map.h"
#include "screen/color_tables.h"
#include "screen/pixel_conversion.h"
#include "screen/screen_info.h"
#include "screen/section_scan.h"
#include "screen/tile_encoder.h"
#include "stream/stream_server.h"

namespace pendrel {

// connectedMachineType values, from the machine-type names of the viewer.
enum : int32_t { machineMac9 = 1, machineWindows = 2, machinePalm = 3, machineMacX = 4 };

// The display channel of the "communication" stream and the channel of control messages.
constexpr int screenDisplayChannel = 4;
constexpr int screenControlChannel = 1;

// The message buffer of one tile.
constexpr int32_t talkBufferScreenSize = 200000;
// Calls a sender rests after a complete pass before it starts the next one on the following
// call; a sender stopped by flow control or a closing stream runs again on the next call.
constexpr int32_t senderRestCalls = 5;
// Shown when a 1-byte display has no colour table.
inline constexpr const char* paletteErrorText = "Error getting pallette";

// What the viewer's ready message asks of the engine.
struct viewerReadyWishes {
  int32_t width = 0;       // largest area wanted; 0 or less: the whole screen
  int32_t height = 0;
  int32_t resolution = 0;  // 8, 16 or 24; 0 keeps the current depth
  bool smallSections = false;  // sections 41 rows high
};

// How the senders pace and report. The direct session keeps the defaults. A relayed share's
// engine scans on every call, sends only at depth 8, knows no screen synchronisation, reports
// its first frame once, keeps the zoom copy for every viewer and also asks the relay's own
// flow control before each tile.
struct senderRules {
  bool restBetweenPasses = true;   // a finished pass rests senderRestCalls calls
  bool eightBitOnly = false;       // depths 16 and 24 send nothing
  bool screenSync = true;          // end-of-pass report and waiting, when the viewer supports it
  bool firstFrameReport = false;   // type 100 once, after the first pass that sent something
  bool zoomCopyForEveryViewer = false;  // not only for "PALM" viewers
  int pointerFlowChannel = screenControlChannel;  // channel asked before a pointer report
  std::function<bool()> relayAllows;  // further flow control before each tile; empty: none
};

// Per-sender pacing state (each depth has its own).
struct senderState {
  // Calls since the last pass started. The rest follows a finished pass, so a session's first
  // pass starts on its first call.
  int32_t visits = senderRestCalls;
  int32_t lastRectSent = 0;          // the last section handled was sent
  int32_t pixelsSentLastScreen = 0;  // something was sent since the last end-of-pass report
};

class screenEngine {
 public:
  // input is the session's remote input: its mouse state is shared with the pointer report, and
  // releaseShare lets go of the buttons and keys the viewer left down.
  screenEngine(frameBuffer& display, const colorTables& tables, reporter& report, remoteInputState& input);
  screenEngine(const screenEngine&) = delete;
  screenEngine& operator=(const screenEngine&) = delete;

  void setSenderRules(senderRules rules) { rules_ = std::move(rules); }
  // The display's change hints, used from the next session on (null: none). collect() hands
  // each change over once, so a hint service serves one engine.
  void setChangeHints(displayChangeHints* hints) { hints_ = hints; }

  // ---- the session's stream (messages go nowhere while none is attached); display-settings
  // changes seen before attaching are dropped
  void attachStream(streamServer* server, streamInfo* stream, interruptFlags* flags);
  void detachStream();

  // ---- setting up a session
  // Describes the display: base, row bytes, pixel size, bounds and (1 byte) colour table. The
  // shared area becomes the whole display. False when the display cannot be read or the share
  // exists (a session never re-describes its display); a 1-byte display without a colour
  // table is also reported with paletteErrorText.
  bool fetchScreenDirectInfo();
  // Lowers the shared size to the viewer's limits where those are positive and smaller.
  void narrowShare(int32_t width, int32_t height);
  void setSmallSections(bool small);
  // The sending depth asked for at ready time: 8, 16 or 24 (0 keeps the current one). A depth
  // the display cannot give (16 or 24 from 1-byte pixels, 24 from 2-byte pixels) is lowered to
  // the display's own.
  void setSendResolution(int32_t resolution);
  void initializeSectionByteSize() { sectionPixelCount = capWidth * capHeight; }
  // Creates surfaces, buffers and section lists; does nothing while they exist. False when the
  // display was not described.
  bool initializeShare();
  // The ready message in the order the engine needs it: describe the display, take the depth
  // and section size, narrow the share, initializeShare. Once the share exists a repeated
  // ready message changes nothing.
  bool viewerReady(const viewerReadyWishes& wishes);
  // Frees what initializeShare made, releases the buttons and modifier keys the viewer left
  // down and returns the engine's session state to its defaults.
  void releaseShare();
  bool shareExists() const { return !remoteScreen8Block.empty(); }
  // Called when a viewer has been told the display's size and its ready message is on its way:
  // with change hints, they start watching the display now, so the session that the ready
  // message starts takes them over already running instead of setting them up before its
  // first pass. Reads nothing: the frame buffer holds a band at a time, and the first pass
  // compares every section anyway. Does nothing without hints, once the share exists, or when
  // the display was never described; releaseShare stops the watch.
  void watchHintsAhead();
  // This session follows the display's change hints (started, never lost so far).
  bool followsChangeHints() const { return hintsActive; }

  // ---- the viewer's requests
  void setPriorityRegion(int16_t x, int16_t y, int16_t width, int16_t height) {
    scan.setPriorityRegion(x, y, width, height);
  }
  void clearPriorityRegion() { scan.clearPriorityRegion(); }
  // Bits (8, 16, 24, or 7 and below for a reduced palette) and grey: records the choice, or
  // changes the depth (copies cleared, reset tile sent), or sends the refusal text.
  void resolutionRequest(int32_t bits, int32_t grey);
  // A new scale factor: a "PALM" viewer adopts its zoom copy; any other viewer gets the
  // copies cleared and the reset tile.
  void zoomRequest(int32_t factor);
  void setPause(int32_t paused) { pauseDesktopChannel = paused; }
  void setScreenSync(int32_t supported) {
    remoteSupportsScreenSync = supported;
    waitingForScreenUpdateFinished = 0;
  }
  void screenUpdateFinished() { waitingForScreenUpdateFinished = 0; }
  void setSendPointer(int32_t on) { sendPointerToRemote = on; }
  void setCompressionLevel(int32_t level) {
    viewerSupportsCompOptions = 1;
    userCompressionLevel = level;
  }
  void setMachineType(int32_t type) { connectedMachineType = type; }
  // Zeroes the 8-, 16- and 24-bit copies (and the zoom copies when withZoom), so the following
  // passes resend the whole screen.
  void clearCopies(bool withZoom);
  // The ten zero bytes on the display channel: the viewer starts its picture afresh.
  void sendResetOfVideo();

  // ---- drivers
  // One sending call: the pointer report, then the sender of the current depth.
  void sendScreenDirect();
  void sendScreenDirect32to8() { runSender(sender8, 8); }
  void sendScreenDirect32to16() { runSender(sender16, 16); }
  void sendScreenDirect32to24() { runSender(sender24, 24); }
  void sendMousePointer();
  // Polls the display for a settings change; with a viewer connected it marks the server's
  // monitorChanged, which the sender turns into the monitor-setting-changed message and the
  // end of the session. True when a change was seen.
  bool pollDisplayChange();

  // ---- inspection
  // The change detection of every section of the normal list against the copy of `depth`,
  // with the normal scan's current phases, reading the sampled rows as a quiet sending call
  // does. Sends and changes nothing; the number of sections found changed, -1 without a share.
  // For measurements.
  int32_t countChangedSections(int32_t depth);
  int32_t shareWidthNow() const { return shareWidth; }
  int32_t shareHeightNow() const { return shareHeight; }
  int32_t sendingDepth() const { return sendResolution; }
  int32_t scale() const { return scaleFactor; }
  int32_t sectionWidth() const { return capWidth; }
  int32_t sectionHeight() const { return capHeight; }
  const sectionScan& sections() const { return scan; }
  const screenInfo& copyOfDepth(int32_t depth) const;
  // The zoom copy of depth 8 or 16: the full-size picture a zooming viewer shows.
  const screenInfo& zoomCopyOfDepth(int32_t depth) const { return depth == 16 ? remoteScreenZoom16 : remoteScreenZoom; }
  bool waitingForViewer() const { return waitingForScreenUpdateFinished != 0; }
  uint32_t tilesSent() const { return tilesSent_; }

 private:
  void runSender(senderState& sender, int32_t depth);
  // The sender's loop over sections; false when it stopped on flow control or a closing stream.
  bool sendSections(senderState& sender, int32_t depth);
  // Whether the section holds pixels the viewer does not have; on true, the section and the
  // copy's old pixels are read (readSection).
  bool sectionNeedsSending(const sectionRecord& section, int32_t rowPhase, int32_t colPhase, int32_t depth);
  bool sectionChanged(const sectionRecord& section, int32_t rowPhase, int32_t colPhase, int32_t depth);
  // The change hints of a session: start them, take what they report at a pass, settle a
  // section that now matches the copy, go back to sampled reads when they fail.
  void startChangeHints();
  void takeChangeHints();
  void settleSection(const sectionRecord& section);
  void stopChangeHints();
  // The copies no longer match the display anywhere (cleared, adopted, or the rendering
  // changed): every section must be compared again.
  void copiesInvalidated();
  // Whether the display's block is still the one the share was made on.
  bool displayStillDescribed() const;
  // What a sending call has read into the band: nothing yet.
  void beginReads();
  // Moves the band to the section unless it holds it already; false for a section outside the
  // display.
  bool holdSection(const sectionRecord& section);
  // Reads from the display what sectionChanged will compare of the section.
  void refreshForComparison(const sectionRecord& section, int32_t rowPhase);
  bool readChangedSection(const sectionRecord& section);
  bool refreshSectionArea(const sectionRecord& section);
  // Whether the first count values of the section buffer and universalData of depth agree.
  bool sameValues(int32_t depth, int32_t count) const;
  // Converts the section and reads the copy's old pixels; false when either read fails.
  bool readSection(const sectionRecord& section, int32_t depth);
  // Builds the tile of the section read by readSection in talkBufferScreen; returns its
  // length, 0 when there is nothing to send, -1 when it cannot be built.
  int32_t encodeSection(const sectionRecord& section, int32_t depth);
  void shrinkSection(int32_t& width, int32_t& height, int32_t depth);
  void updateCopy(const sectionRecord& section, int32_t depth);
  void updateZoomCopy(const sectionRecord& section, int32_t depth);
  int32_t effectiveScale(int32_t depth) const;
  bool canSendDisplay() const;
  // Screen synchronisation applies: allowed by the rules, supported by the viewer, not "PALM".
  bool syncWithViewer() const;
  // The end of a pass: the end-of-pass report or the first-frame report.
  void finishPass(senderState& sender);
  // Sends a session message on the control channel by the rule every sender follows.
  void sendControl(const uint8_t* message, int32_t length);
  void sendScreenRefreshEnd();
  void sendMonitorSettingChanged();
  void resetSessionState();
  bool allocateSurface(screenInfo& surface, zeroFilledBlock& block, uint32_t bytesPerPixel);
  zeroFilledBlock& copyBlockOfDepth(int32_t depth);
  bool readWholeBand();
  void retainCopyInUse();

  frameBuffer& display;
  const colorTables& tables;
  reporter& report;
  remoteInputState& input;
  streamServer* aServer = nullptr;
  streamInfo* commStream = nullptr;
  interruptFlags ownFlags;
  interruptFlags* flags = &ownFlags;

  // The display, as fetchScreenDirectInfo found it.
  uint8_t* screenBytes = nullptr;
  int32_t bytesPerRow = 0;
  int32_t bytesPerPixel = 0;
  int32_t bitsPerColor = 0;
  int32_t shareWidth = 0;
  int32_t shareHeight = 0;

  int32_t capWidth = defaultSectionSize;
  int32_t capHeight = defaultSectionSize;
  int32_t sectionPixelCount = defaultSectionSize * defaultSectionSize;

  // The band of the display the frame buffer holds, as a surface of the shared width.
  screenInfo monitorScreen;
  screenInfo remoteScreen8, remoteScreen16, remoteScreen24, remoteScreenZoom, remoteScreenZoom16;
  // Written only at the depth in use (the zoom copies only for a zooming viewer); the others
  // cost no memory.
  zeroFilledBlock remoteScreen8Block, remoteScreen16Block, remoteScreen24Block, remoteScreenZoomBlock,
      remoteScreenZoom16Block;
  // The copy the last session wrote, zeroed and kept for the next one: a first picture then
  // writes pages the system has already given (fresh pages cost about 4 ms per 4 MB, more
  // than the copying itself). Kept while no viewer is connected; dropped when the display's
  // size no longer fits it.
  zeroFilledBlock retainedCopy;

  // A converted section (the display's samples first, then its full pixels), per depth.
  std::vector<uint8_t> pixels8;
  std::vector<uint16_t> pixels16;
  std::vector<uint32_t> pixels24;
  // The copy's samples, then the section's old pixels, per depth.
  std::vector<uint8_t> universalData8;
  std::vector<uint16_t> universalData16;
  std::vector<uint32_t> universalData24;
  // Halved sections (new and old) for a scale factor above 1.
  std::vector<uint8_t> pixels8E, universalData8E;
  std::vector<uint16_t> pixels16E, universalData16E;
  std::vector<uint32_t> pixels24E, universalData24E;

  sectionScan scan;
  pixelConverter converter;
  tileEncoder encoder;
  std::vector<uint8_t> talkBufferScreen;

  senderState sender8, sender16, sender24;
  bool sendingScreen = false;
  // What the current sending call read into the band the frame buffer holds.
  struct bandReads {
    bool inUse = false;       // the band was selected during this call
    bool whole = false;       // all of it was read
    uint8_t sampledRows = 0;  // bit r: its rows y with y % 4 == r were read
    bool leftEdgeRead = false;  // the first three pixels of all its rows were read
  } band;
  bool wholeBandsThisCall = false;  // two sections changed: bands are read whole from then on
  int32_t changedThisCall = 0;      // sections found changed during the current call
  bool sendScreenDirectBusy = false;
  int32_t sendResolution = 8;
  int32_t viewerResolution = 8;
  int32_t viewerWantsGrey = 0;
  int32_t scaleFactor = 1;
  int32_t pauseDesktopChannel = 0;
  int32_t remoteSupportsScreenSync = 0;
  int32_t waitingForScreenUpdateFinished = 0;
  int32_t connectedMachineType = 0;
  int32_t viewerSupportsCompOptions = 0;
  int32_t userCompressionLevel = 1;
  int32_t sendPointerToRemote = 0;
  int32_t lastPointerSentX = -1;
  int32_t lastPointerSentY = -1;
  int32_t firstFrameReported = 0;
  senderRules rules_;
  uint32_t tilesSent_ = 0;

  displayChangeHints* hints_ = nullptr;
  bool hintsActive = false;
  bool hintsWatchingAhead = false;  // hints started before the share, for it to take over
  changedAreaMap unsettled;         // where the copy may differ from the display
  changedAreas hintAreas;
};

}  // namespace pendrel
