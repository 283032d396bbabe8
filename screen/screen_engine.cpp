#include "screen/screen_engine.h"

#include <algorithm>
#include <cstring>

#include "screen/resolution_request.h"
#include "screen/zoom.h"
#include "session/session_messages.h"

namespace pendrel {

namespace {

constexpr int32_t maxSectionPixels = defaultSectionSize * defaultSectionSize;
// A section is read together with the row below it (its samples past the right edge reach it).
static_assert(defaultSectionSize + 1 <= static_cast<int32_t>(frameBufferBandRows));

}  // namespace

screenEngine::screenEngine(frameBuffer& displayIn, const colorTables& tablesIn, reporter& reportIn,
                           remoteInputState& inputIn)
    : display(displayIn),
      tables(tablesIn),
      report(reportIn),
      input(inputIn),
      converter(tablesIn),
      encoder(maxSectionPixels),
      talkBufferScreen(talkBufferScreenSize) {
  converter.setRendering(viewerResolution, viewerWantsGrey != 0);
}

void screenEngine::attachStream(streamServer* server, streamInfo* stream, interruptFlags* interrupt) {
  // Settings changes from before the viewer came belong to no session.
  display.displayChanged();
  aServer = server;
  commStream = stream;
  flags = interrupt ? interrupt : &ownFlags;
}

void screenEngine::detachStream() {
  aServer = nullptr;
  commStream = nullptr;
}

// ---- the display and the session's surfaces

bool screenEngine::fetchScreenDirectInfo() {
  // A running session reads the described block until releaseShare: describing the display
  // again could move it under the surfaces.
  if (shareExists()) return false;
  if (!display.describe()) return false;
  const frameBufferLayout& layout = display.layout();
  screenBytes = layout.base;
  bytesPerRow = static_cast<int32_t>(layout.rowBytes);
  bytesPerPixel = static_cast<int32_t>(layout.bytesPerPixel);
  bitsPerColor = bytesPerPixel * 8;
  shareWidth = static_cast<int32_t>(layout.width);
  shareHeight = static_cast<int32_t>(layout.height);
  if (bytesPerPixel == 1) {
    if (!display.hasColorTable()) {
      report.modalMessage(paletteErrorText);
      return false;
    }
    uint32_t colors[256];
    for (int i = 0; i < 256; ++i) {
      const colorTableEntry& c = display.colors()[i];
      colors[i] = (uint32_t{c.red} << 16) | (uint32_t{c.green} << 8) | c.blue;
    }
    converter.setDisplayColors(colors);
  }
  return true;
}

void screenEngine::narrowShare(int32_t width, int32_t height) {
  if (width > 0 && width < shareWidth) shareWidth = width;
  if (height > 0 && height < shareHeight) shareHeight = height;
}

void screenEngine::setSmallSections(bool small) {
  capHeight = small ? smallSectionHeight : defaultSectionSize;
  initializeSectionByteSize();
}

void screenEngine::setSendResolution(int32_t resolution) {
  if (resolution == 0) return;
  if (resolution != 8 && resolution != 16 && resolution != 24) return;
  // The senders read 24-bit sections only from 4-byte pixels and 16-bit ones from 2 or 4.
  if (bytesPerPixel == 1) resolution = 8;
  if (bytesPerPixel == 2 && resolution == 24) resolution = 16;
  sendResolution = resolution;
}

bool screenEngine::allocateSurface(screenInfo& surface, zeroFilledBlock& block, uint32_t pixelBytes) {
  uint32_t rowBytes = static_cast<uint32_t>(shareWidth) * pixelBytes;
  const size_t bytes = static_cast<size_t>(rowBytes) * static_cast<uint32_t>(shareHeight) + surfaceSlackBytes;
  if (&block == &copyBlockOfDepth(sendResolution) && retainedCopy.size() == bytes) block = std::move(retainedCopy);
  else if (!block.allocate(bytes)) return false;
  surface = {block.data(), pixelBytes, rowBytes, static_cast<uint32_t>(shareWidth), static_cast<uint32_t>(shareHeight)};
  return true;
}

bool screenEngine::initializeShare() {
  if (shareExists()) return true;
  if (!screenBytes || shareWidth <= 0 || shareHeight <= 0) return false;
  initializeSectionByteSize();
  band = {};
  // remoteScreen8 last: its block says whether the share exists.
  const bool failed =
      !allocateSurface(remoteScreen16, remoteScreen16Block, 2) || !allocateSurface(remoteScreen24, remoteScreen24Block, 4) ||
      !allocateSurface(remoteScreenZoom, remoteScreenZoomBlock, 1) ||
      !allocateSurface(remoteScreenZoom16, remoteScreenZoom16Block, 2) || !allocateSurface(remoteScreen8, remoteScreen8Block, 1);
  retainedCopy.release();  // a copy of another size: the display changed since
  if (failed) {
    for (zeroFilledBlock* block : {&remoteScreen16Block, &remoteScreen24Block, &remoteScreenZoomBlock, &remoteScreenZoom16Block})
      block->release();
    return false;
  }

  const size_t pixels = static_cast<size_t>(sectionPixelCount);
  const size_t halved = static_cast<size_t>(capWidth / 2) * static_cast<size_t>(capHeight / 2);
  pixels8.assign(pixels, 0);
  pixels16.assign(pixels, 0);
  pixels24.assign(pixels, 0);
  universalData8.assign(pixels, 0);
  universalData16.assign(pixels, 0);
  universalData24.assign(pixels, 0);
  pixels8E.assign(halved, 0);
  universalData8E.assign(halved, 0);
  pixels16E.assign(halved, 0);
  universalData16E.assign(halved, 0);
  pixels24E.assign(halved, 0);
  universalData24E.assign(halved, 0);

  converter.setRendering(viewerResolution, viewerWantsGrey != 0);
  scan.initialize(shareWidth, shareHeight, capWidth, capHeight);
  scaleFactor = 1;
  startChangeHints();
  return true;
}

bool screenEngine::viewerReady(const viewerReadyWishes& wishes) {
  if (shareExists()) return true;  // a repeated ready message changes nothing
  if (!fetchScreenDirectInfo()) return false;
  setSmallSections(wishes.smallSections);
  setSendResolution(wishes.resolution);
  narrowShare(wishes.width, wishes.height);
  initializeSectionByteSize();
  return initializeShare();
}

void screenEngine::releaseShare() {
  stopChangeHints();
  unsettled.release();
  if (shareExists()) {
    retainCopyInUse();
    for (zeroFilledBlock* block : {&remoteScreen8Block, &remoteScreen16Block, &remoteScreen24Block,
                                   &remoteScreenZoomBlock, &remoteScreenZoom16Block})
      block->release();
    remoteScreen8 = remoteScreen16 = remoteScreen24 = remoteScreenZoom = remoteScreenZoom16 = {};
    band = {};
    pixels8 = {};
    pixels16 = {};
    pixels24 = {};
    universalData8 = {};
    universalData16 = {};
    universalData24 = {};
    pixels8E = {};
    universalData8E = {};
    pixels16E = {};
    universalData16E = {};
    pixels24E = {};
    universalData24E = {};
    scan.release();
  }
  resetSessionState();
}

zeroFilledBlock& screenEngine::copyBlockOfDepth(int32_t depth) {
  return depth == 24 ? remoteScreen24Block : depth == 16 ? remoteScreen16Block : remoteScreen8Block;
}

void screenEngine::retainCopyInUse() {
  zeroFilledBlock& inUse = copyBlockOfDepth(sendResolution);
  // Zeroed by writing, so that its pages stay; the block of the next session must read as zeros.
  if (!inUse.empty()) std::memset(inUse.data(), 0, inUse.size());
  retainedCopy = std::move(inUse);
}

void screenEngine::resetSessionState() {
  detachStream();
  sendResolution = 8;
  viewerResolution = 8;
  viewerWantsGrey = 0;
  converter.setRendering(viewerResolution, false);
  pauseDesktopChannel = 0;
  sendPointerToRemote = 0;
  lastPointerSentX = lastPointerSentY = -1;
  viewerSupportsCompOptions = 0;
  userCompressionLevel = 1;
  remoteSupportsScreenSync = 0;
  waitingForScreenUpdateFinished = 0;
  capWidth = capHeight = defaultSectionSize;
  initializeSectionByteSize();
  scaleFactor = 1;
  sender8 = sender16 = sender24 = {};
  sendingScreen = false;
  firstFrameReported = 0;
  input.releaseInput();
}

const screenInfo& screenEngine::copyOfDepth(int32_t depth) const {
  return depth == 24 ? remoteScreen24 : depth == 16 ? remoteScreen16 : remoteScreen8;
}

void screenEngine::clearCopies(bool withZoom) {
  for (zeroFilledBlock* block : {&remoteScreen8Block, &remoteScreen16Block, &remoteScreen24Block}) block->clear();
  if (withZoom) {
    remoteScreenZoomBlock.clear();
    remoteScreenZoom16Block.clear();
  }
  copiesInvalidated();
}

// ---- the display's change hints

void screenEngine::watchHintsAhead() {
  if (!hints_ || shareExists() || hintsWatchingAhead || !display.layout().base) return;
  // The display itself is read by the first pass, band by band: the frame buffer holds no more
  // than a band, and every section must be compared with the black copies anyway.
  hintsWatchingAhead = hints_->start();
}

void screenEngine::startChangeHints() {
  hintsActive = hints_ && (hintsWatchingAhead || hints_->start());
  hintsWatchingAhead = false;
  if (!hintsActive) return;
  unsettled.resize(shareWidth, shareHeight);
  unsettled.markAll();
}

void screenEngine::stopChangeHints() {
  if (hintsActive || hintsWatchingAhead) hints_->stop();
  hintsActive = false;
  hintsWatchingAhead = false;
}

void screenEngine::copiesInvalidated() {
  if (hintsActive) unsettled.markAll();
}

void screenEngine::takeChangeHints() {
  // The areas first, then the reads of the sections they touch (as the pass meets them): what
  // the reads bring is at least as new as the areas.
  if (!hints_->collect(hintAreas)) {
    // Lost: the changes since the last collect are unknown, so back to reading what is compared.
    stopChangeHints();
    return;
  }
  for (uint32_t i = 0; i < hintAreas.count; ++i) {
    const displayArea& a = hintAreas.areas[i];
    unsettled.mark(a.x, a.y, a.width, a.height);
  }
}

void screenEngine::settleSection(const sectionRecord& section) {
  if (hintsActive) unsettled.settle(section);
}

// ---- the viewer's requests

void screenEngine::resolutionRequest(int32_t bits, int32_t grey) {
  resolutionDecision decision =
      decideResolutionRequest({static_cast<int16_t>(bits), static_cast<int16_t>(grey), sendResolution, bytesPerPixel});
  if (decision.userMessage) {
    uint8_t message[sessionMessageCapacity];
    sendControl(message, packUserMessage(message, decision.userMessage, 1));
    return;
  }
  if (decision.changeDepth) {
    sendResolution = decision.newSendResolution;
    initializeSectionByteSize();
    clearCopies(true);
    sendResetOfVideo();
  }
  if (decision.record) {
    viewerResolution = decision.viewerResolution;
    viewerWantsGrey = decision.viewerWantsGrey ? 1 : 0;
    converter.setRendering(viewerResolution, decision.viewerWantsGrey);
    // The same display pixels now convert to other values than the copy holds.
    copiesInvalidated();
  }
}

void screenEngine::zoomRequest(int32_t factor) {
  zoomDecision decision = decideZoomRequest(factor, scaleFactor, sendResolution, connectedMachineType == machinePalm);
  switch (decision.action) {
    case zoomAction::none:
      return;
    case zoomAction::adoptZoomCopy:
      // What the small-screen viewer shows at full size becomes what it holds at this depth.
      if (sendResolution == 16) remoteScreen16Block.copyFrom(remoteScreenZoom16Block);
      else remoteScreen8Block.copyFrom(remoteScreenZoomBlock);
      scaleFactor = decision.newScale;
      copiesInvalidated();
      return;
    case zoomAction::restart:
      scaleFactor = decision.newScale;
      clearCopies(false);
      sendResetOfVideo();
      return;
  }
}

// ---- messages

void screenEngine::sendControl(const uint8_t* message, int32_t length) {
  ++flags->freezeForMaintain;
  if (aServer && commStream && length > 0) {
    if (flags->insideInterrupt) aServer->sendMessageWithBack(commStream, screenControlChannel, length, message);
    else aServer->sendMessageG(commStream, screenControlChannel, length, message);
  }
  --flags->freezeForMaintain;
}

void screenEngine::sendScreenRefreshEnd() {
  uint8_t message[8];
  sendControl(message, packBareMessage(message, screenRefreshEndType));
}

void screenEngine::sendMonitorSettingChanged() {
  uint8_t message[8];
  sendControl(message, packBareMessage(message, monitorSettingChangedType));
}

void screenEngine::sendResetOfVideo() {
  if (!aServer || !commStream) return;
  ++flags->freezeForMaintain;
  uint8_t message[resetOfVideoLength];
  aServer->sendMessageG(commStream, screenDisplayChannel, packResetOfVideo(message), message);
  --flags->freezeForMaintain;
}

bool screenEngine::pollDisplayChange() {
  if (!display.displayChanged()) return false;
  // Without a viewer the change is simply part of the next session's description.
  if (aServer && commStream && aServer->connected(commStream)) aServer->monitorChanged = 1;
  return true;
}

// ---- the pointer report

void screenEngine::sendMousePointer() {
  if (flags->insideInterrupt) return;
  // Read only when the position is used: for the viewer's pointer reports, or to see a local
  // hand on the mouse. Otherwise the read changes nothing and costs the X server a round trip
  // on every call.
  if (!sendPointerToRemote && !input.localHasMousePriority) return;
  ++flags->freezeForMaintain;
  int32_t x = 0, y = 0;
  // Reading the pointer also notes a local hand on the mouse, which holds off the viewer's.
  if (input.noteLocalPointer(x, y)) {
    if (sendPointerToRemote && aServer && commStream && aServer->canSendMessage(commStream, rules_.pointerFlowChannel) &&
        (x != lastPointerSentX || y != lastPointerSentY)) {
      uint8_t message[16];
      sendControl(message, packPointerPosition(message, x, y));
      lastPointerSentX = x;
      lastPointerSentY = y;
    }
  }
  --flags->freezeForMaintain;
}

// ---- the senders

void screenEngine::sendScreenDirect() {
  if (sendScreenDirectBusy) return;
  sendScreenDirectBusy = true;
  if (pauseDesktopChannel <= 0) {
    sendMousePointer();
    switch (rules_.eightBitOnly && sendResolution != 8 ? 0 : sendResolution) {
      case 8: sendScreenDirect32to8(); break;
      case 16: sendScreenDirect32to16(); break;
      case 24: sendScreenDirect32to24(); break;
      default: break;
    }
  }
  sendScreenDirectBusy = false;
}

bool screenEngine::canSendDisplay() const {
  return aServer && commStream && aServer->canSendMessage(commStream, screenDisplayChannel) &&
         (!rules_.relayAllows || rules_.relayAllows());
}

bool screenEngine::syncWithViewer() const {
  return rules_.screenSync && remoteSupportsScreenSync && connectedMachineType != machinePalm;
}

void screenEngine::runSender(senderState& sender, int32_t depth) {
  if (rules_.restBetweenPasses) {
    if (++sender.visits <= senderRestCalls) return;
    sender.visits = 0;
  }
  if (sendingScreen || !shareExists()) return;
  sendingScreen = true;
  if (syncWithViewer() && waitingForScreenUpdateFinished) {
    sender.visits = senderRestCalls + 2;
    sendingScreen = false;
    return;
  }
  if (!canSendDisplay()) {
    sender.visits = senderRestCalls + 2;
    sendingScreen = false;
    return;
  }
  // Describing the display again (other parts of the program may) replaces the block that
  // the band surface points at: the session ends as after a settings change, reading nothing.
  if (!displayStillDescribed() && !commStream->remoteDisconnected) aServer->monitorChanged = 1;
  // The display is read piece by piece as the scan needs it; a failed read leaves what the
  // band held, which at worst sends a section again or leaves it for a later pass.
  beginReads();
  if (hintsActive) takeChangeHints();
  if (!sendSections(sender, depth)) sender.visits = senderRestCalls + 2;
  // What was read ahead may be older than the next call's change hints: that call reads afresh.
  display.forgetBandAhead();
  sendingScreen = false;
}

bool screenEngine::displayStillDescribed() const {
  const frameBufferLayout& layout = display.layout();
  return layout.base == screenBytes && layout.rowBytes == static_cast<uint32_t>(bytesPerRow) &&
         layout.bytesPerPixel == static_cast<uint32_t>(bytesPerPixel) &&
         layout.width >= static_cast<uint32_t>(shareWidth) && layout.height >= static_cast<uint32_t>(shareHeight);
}

void screenEngine::finishPass(senderState& sender) {
  if (sender.pixelsSentLastScreen && syncWithViewer()) {
    waitingForScreenUpdateFinished = 1;
    sendScreenRefreshEnd();
    sender.pixelsSentLastScreen = 0;
  }
  if (rules_.firstFrameReport && sender.pixelsSentLastScreen && !firstFrameReported) {
    uint8_t message[8];
    sendControl(message, packCharMessage(message, firstFrameFinishedType, 0));
    firstFrameReported = 1;
  }
}

bool screenEngine::sendSections(senderState& sender, int32_t depth) {
  const bool zoomCopy = rules_.zoomCopyForEveryViewer || connectedMachineType == machinePalm;
  for (;;) {
    int32_t rowPhase = 0, colPhase = 0;
    std::optional<sectionRecord> section = scan.getNextRectangle(false, rowPhase, colPhase, sender.lastRectSent);
    if (!section) {
      finishPass(sender);
      return true;
    }
    if (aServer->monitorChanged) {
      aServer->monitorChanged = 0;
      sendMonitorSettingChanged();
      commStream->remoteDisconnected = 1;
    }
    if (commStream->remoteDisconnected) return false;
    sender.lastRectSent = 0;
    if (!sectionNeedsSending(*section, rowPhase, colPhase, depth)) continue;
    int32_t length = encodeSection(*section, depth);
    if (length <= 0) {
      // Nothing the viewer would see (a zoomed section whose halves agree): looked at again
      // only when the display changes there.
      settleSection(*section);
      continue;
    }
    ++flags->freezeForMaintain;
    int sent = aServer->sendMessageG(commStream, screenDisplayChannel, length, talkBufferScreen.data());
    --flags->freezeForMaintain;
    // A tile the stream refused never reached the viewer: the copy must not claim it did.
    if (sent != 0) return false;
    sender.lastRectSent = 1;
    sender.pixelsSentLastScreen = 1;
    ++tilesSent_;
    updateCopy(*section, depth);
    settleSection(*section);
    if (zoomCopy) updateZoomCopy(*section, depth);
    if (!canSendDisplay()) return false;
  }
}

bool screenEngine::sectionNeedsSending(const sectionRecord& s, int32_t rowPhase, int32_t colPhase, int32_t depth) {
  if (hintsActive) {
    // No change touched it since it was last compared: the copy still matches it.
    if (!unsettled.touches(s)) return false;
    // Unread, it stays touched and is compared on a later pass.
    if (!holdSection(s) || !readChangedSection(s)) return false;
    if (readSection(s, depth) && !sameValues(depth, s.width * s.height)) return true;
    settleSection(s);
    return false;
  }
  if (!holdSection(s)) return false;
  refreshForComparison(s, rowPhase);
  if (!sectionChanged(s, rowPhase, colPhase, depth)) return false;
  if (s.height > 4 && !readChangedSection(s)) return false;
  if (!readSection(s, depth)) return false;
  // Samples may lie up to three pixels past the section. Past the share's right edge they
  // read display pixels that the copy never holds, so a quiet section there can differ in its
  // samples for good; its own pixels say whether anything is left to send.
  return !sameValues(depth, s.width * s.height);
}

void screenEngine::beginReads() {
  band = {};
  wholeBandsThisCall = false;
  changedThisCall = 0;
}

// The frame buffer holds one band of rows; a section is looked at in a band that holds it and
// the row below it (its samples past the right edge reach that row). The band starts at the
// section's top, so it holds a whole row of sections: the pass meets them one after another.
bool screenEngine::holdSection(const sectionRecord& s) {
  const frameBufferLayout& layout = display.layout();
  if (s.y < 0 || static_cast<uint32_t>(s.y) >= layout.height) return false;
  const uint32_t top = static_cast<uint32_t>(s.y);
  const uint32_t rows = std::min<uint32_t>(static_cast<uint32_t>(s.height) + 1, layout.height - top);
  if (band.inUse && display.bandHolds(top, rows)) return true;
  display.selectBand(top);
  band = {};
  band.inUse = true;
  monitorScreen = {layout.base, layout.bytesPerPixel, layout.rowBytes, static_cast<uint32_t>(shareWidth),
                   layout.bandRows, layout.bandTop};
  // Once two sections changed in this call, every band is read whole (see readChangedSection).
  if (wholeBandsThisCall) band.whole = readWholeBand();
  return true;
}

// The band whole, and the next one read ahead: the display server copies it while this one
// is compared, encoded and sent. The next band starts at the first row of sections this one
// cannot hold with the row below them (see holdSection).
bool screenEngine::readWholeBand() {
  if (!display.refresh()) return false;
  const frameBufferLayout& layout = display.layout();
  const uint32_t sectionRows = static_cast<uint32_t>(capHeight);
  display.readBandAhead(layout.bandTop + (frameBufferBandRows - 1) / sectionRows * sectionRows);
  return true;
}

// A section found changed (or touched by a change hint) is read whole: the first one of a call
// by itself, a small change (a clock, a caret) costing its area only; from the second on, the
// whole band, and every band after it in this call, because where two sections changed more
// usually did (a first picture, a window moved or scrolled) and one read of a band costs less
// than a round trip per section. False when the read failed: the section is left for a later
// pass.
bool screenEngine::readChangedSection(const sectionRecord& s) {
  if (band.whole) return true;
  if (changedThisCall++ == 0) return refreshSectionArea(s);
  wholeBandsThisCall = true;
  band.whole = readWholeBand();
  return band.whole;
}

bool screenEngine::refreshSectionArea(const sectionRecord& s) {
  return display.refreshArea(static_cast<uint32_t>(s.x), static_cast<uint32_t>(s.y), static_cast<uint32_t>(s.width),
                             static_cast<uint32_t>(s.height));
}

void screenEngine::refreshForComparison(const sectionRecord& s, int32_t rowPhase) {
  if (s.width <= 0 || s.height <= 0 || band.whole) return;
  if (s.height <= 4) {
    refreshSectionArea(s);
    return;
  }
  // The samples lie on the section's rows rowPhase, rowPhase + 4, ...; the sections of a band
  // share the same rows of the display, which are then read once for the whole band.
  const uint32_t residue = static_cast<uint32_t>(s.y + (rowPhase & 3)) & 3;
  const uint8_t bit = static_cast<uint8_t>(1u << residue);
  if (!(band.sampledRows & bit)) {
    band.sampledRows |= bit;
    display.refreshRows(residue, 4);
  }
  // Samples past the display's right edge read the first pixels of the next row, which the
  // copy holds too: read them as well, or a quiet section there would differ for good.
  const int64_t lastSample = int64_t{s.x} + 3 + 4 * ((s.width - 1) / 4);
  if (lastSample >= display.layout().width && !band.leftEdgeRead) {
    band.leftEdgeRead = true;
    display.refreshArea(0, display.layout().bandTop, 3, display.layout().bandRows);
  }
}

bool screenEngine::sectionChanged(const sectionRecord& s, int32_t rowPhase, int32_t colPhase, int32_t depth) {
  // A section of four rows or less holds one sampled row at most and none at some phases:
  // compared in full, so a thin strip at the bottom of the share is seen on the next pass.
  if (s.height <= 4) {
    if (s.width <= 0 || s.height <= 0 || !readSection(s, depth)) return false;
    return !sameValues(depth, s.width * s.height);
  }
  // The display's samples against the copy's, compared as they are read.
  int32_t differs;
  if (depth == 8)
    differs = sampledDifference8(converter, monitorScreen, remoteScreen8, s.x, s.y, s.width, s.height, rowPhase, colPhase);
  else if (depth == 16)
    differs = sampledDifference16(converter, monitorScreen, remoteScreen16, s.x, s.y, s.width, s.height, rowPhase, colPhase);
  else
    differs = sampledDifference24(converter, monitorScreen, remoteScreen24, s.x, s.y, s.width, s.height, rowPhase, colPhase);
  // A read outside its surface yields nothing, which counts as unchanged.
  return differs > 0;
}

bool screenEngine::sameValues(int32_t depth, int32_t count) const {
  const size_t n = static_cast<size_t>(count);
  if (depth == 8) return std::memcmp(pixels8.data(), universalData8.data(), n) == 0;
  if (depth == 16) return std::memcmp(pixels16.data(), universalData16.data(), n * 2) == 0;
  return std::memcmp(pixels24.data(), universalData24.data(), n * 4) == 0;
}

int32_t screenEngine::countChangedSections(int32_t depth) {
  if (!shareExists() || (depth != 8 && depth != 16 && depth != 24)) return -1;
  const int32_t rowPhase = scan.phaseRow(sectionScan::listInUse::normal);
  const int32_t colPhase = scan.phaseColumn(sectionScan::listInUse::normal);
  int32_t changed = 0;
  beginReads();
  for (const sectionRecord& section : scan.normalList()) {
    if (!holdSection(section)) continue;
    refreshForComparison(section, rowPhase);
    changed += sectionChanged(section, rowPhase, colPhase, depth);
  }
  display.forgetBandAhead();
  return changed;
}

bool screenEngine::readSection(const sectionRecord& s, int32_t depth) {
  int32_t now = -1, held = -1;
  if (depth == 8) {
    if (bytesPerPixel == 4) now = getRectFromScreen32to8H(converter, monitorScreen, s.x, s.y, s.width, s.height, pixels8.data());
    else if (bytesPerPixel == 2) now = getRectFromScreen16to8H(converter, monitorScreen, s.x, s.y, s.width, s.height, pixels8.data());
    else now = getRectFromScreen8to8H(converter, monitorScreen, s.x, s.y, s.width, s.height, pixels8.data());
    held = getRectFromScreen8to8(remoteScreen8, s.x, s.y, s.width, s.height, universalData8.data());
  } else if (depth == 16) {
    if (bytesPerPixel == 4) now = getRectFromScreen32to16H(converter, monitorScreen, s.x, s.y, s.width, s.height, pixels16.data());
    else now = getRectFromScreen16to16H(converter, monitorScreen, s.x, s.y, s.width, s.height, pixels16.data());
    held = getRectFromScreen16to16(remoteScreen16, s.x, s.y, s.width, s.height, universalData16.data());
  } else {
    now = getRectFromScreen32to24H(converter, monitorScreen, s.x, s.y, s.width, s.height, pixels24.data());
    held = getRectFromScreen24to24(remoteScreen24, s.x, s.y, s.width, s.height, universalData24.data());
  }
  return now >= 0 && held >= 0;
}

int32_t screenEngine::effectiveScale(int32_t depth) const {
  if (scaleSupported(scaleFactor, depth)) return scaleFactor;
  // A factor this depth has no form for (8 after a change to 16 or 24 bits) is sent as the
  // largest one it has; the tile says which.
  return scaleSupported(4, depth) && scaleFactor > 4 ? 4 : 1;
}

void screenEngine::shrinkSection(int32_t& width, int32_t& height, int32_t depth) {
  const int32_t halvings = halvingsForScale(effectiveScale(depth));
  for (int32_t i = 0; i < halvings; ++i) {
    if (depth == 8) {
      shrinkBitmap8to8(tables, width, height, i == 0 ? pixels8.data() : pixels8E.data(), pixels8E.data());
      shrinkBitmap8to8(tables, width, height, i == 0 ? universalData8.data() : universalData8E.data(), universalData8E.data());
    } else if (depth == 16) {
      shrinkBitmap16to16(width, height, i == 0 ? pixels16.data() : pixels16E.data(), pixels16E.data());
      shrinkBitmap16to16(width, height, i == 0 ? universalData16.data() : universalData16E.data(), universalData16E.data());
    } else {
      shrinkBitmap24to24(width, height, i == 0 ? pixels24.data() : pixels24E.data(), pixels24E.data());
      shrinkBitmap24to24(width, height, i == 0 ? universalData24.data() : universalData24E.data(), universalData24E.data());
    }
    width /= 2;
    height /= 2;
  }
}

int32_t screenEngine::encodeSection(const sectionRecord& s, int32_t depth) {
  const int32_t scale = effectiveScale(depth);
  int32_t width = s.width, height = s.height;
  shrinkSection(width, height, depth);
  const bool shrunk = scale != 1;
  tilePlacement place{s.x / scale, s.y / scale, width, height, scale, viewerSupportsCompOptions != 0, userCompressionLevel};
  uint8_t* message = talkBufferScreen.data();
  const int32_t capacity = static_cast<int32_t>(talkBufferScreen.size());
  if (depth == 8)
    return encoder.encodeTile8(place, shrunk ? pixels8E.data() : pixels8.data(),
                               shrunk ? universalData8E.data() : universalData8.data(), message, capacity);
  if (depth == 16)
    return encoder.encodeTile16(place, shrunk ? pixels16E.data() : pixels16.data(),
                                shrunk ? universalData16E.data() : universalData16.data(), message, capacity);
  return encoder.encodeTile24(place, shrunk ? pixels24E.data() : pixels24.data(),
                              shrunk ? universalData24E.data() : universalData24.data(), message, capacity);
}

void screenEngine::updateCopy(const sectionRecord& s, int32_t depth) {
  if (depth == 8) setRectToScreen8to8(remoteScreen8, s.x, s.y, s.width, s.height, pixels8.data());
  else if (depth == 16) setRectToScreen16to16(remoteScreen16, s.x, s.y, s.width, s.height, pixels16.data());
  else setRectToScreen24to24(remoteScreen24, s.x, s.y, s.width, s.height, pixels24.data());
}

void screenEngine::updateZoomCopy(const sectionRecord& s, int32_t depth) {
  if (depth == 24) return;
  const int32_t scale = effectiveScale(depth);
  if (scale == 1) {
    if (depth == 8) setRectToScreen8to8(remoteScreenZoom, s.x, s.y, s.width, s.height, pixels8.data());
    else setRectToScreen16to16(remoteScreenZoom16, s.x, s.y, s.width, s.height, pixels16.data());
    return;
  }
  if (scale > 4) return;
  // Enlarge the pixels just sent back to full size: what the viewer shows there now. The old
  // pixels are no longer needed, so their buffer takes the enlarged picture.
  int32_t width = s.width / scale, height = s.height / scale;
  const int32_t x = s.x / scale * scale, y = s.y / scale * scale;
  for (int32_t done = 1; done < scale; done *= 2) {
    if (depth == 8) expandBitmap8to8(width, height, done == 1 ? pixels8E.data() : universalData8.data(), universalData8.data());
    else expandBitmap16to16(width, height, done == 1 ? pixels16E.data() : universalData16.data(), universalData16.data());
    width *= 2;
    height *= 2;
  }
  if (depth == 8) setRectToScreen8to8(remoteScreenZoom, x, y, width, height, universalData8.data());
  else setRectToScreen16to16(remoteScreenZoom16, x, y, width, height, universalData16.data());
}

}  // namespace pendrel
