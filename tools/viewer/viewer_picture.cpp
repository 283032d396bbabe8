// The display channel: every tile is decoded into the picture and acknowledged.

#include <algorithm>
#include <cstring>

#include "screen/screen_info.h"
#include "screen/tile_decoder.h"
#include "tools/viewer/viewer_session.h"

namespace pendrel {

// Keeps the viewer's picture in step with the host's display messages: a reset blanks it, a tile
// with a usable header reshapes it if depth or scale changed and is then decoded into it, and the
// rest count as refused. Each message is either acknowledged or counted for
// acknowledgeHeldTiles().
void viewerSession::shapePicture(int32_t depth, int32_t scale) {
  if (depth == picture_.depth && scale == pictureScale_) return;
  // The host starts the picture afresh whenever depth or zoom change.
  int32_t width = hostWidth_;
  int32_t height = hostHeight_;
  if (wishes_.width > 0 && wishes_.width < width) width = wishes_.width;
  if (wishes_.height > 0 && wishes_.height < height) height = wishes_.height;
  picture_.depth = depth;
  pictureScale_ = scale;
  // Rounds up so a partly covered last column keeps its pixel: width 1025 at scale 2 gives (1025 +
  // 1) / 2 = 513.
  picture_.width = (width + scale - 1) / scale;
  picture_.height = (height + scale - 1) / scale;
  picture_.pixels.assign(static_cast<size_t>(picture_.rowBytes()) * static_cast<size_t>(picture_.height) +
                             surfaceSlackBytes,
                         0);
}

void viewerSession::displayCallBack(const uint8_t* data, int32_t length) {
  tileHeader header;
  byteReader peek(data, length);
  const bool headed = readTileHeader(peek, &header);
  if (isResetOfVideo(data, length)) {
    ++resetsReceived_;
    std::fill(picture_.pixels.begin(), picture_.pixels.end(), 0);
  } else if (headed && (header.depth == 8 || header.depth == 16 || header.depth == 24) && header.scale >= 1) {
    shapePicture(header.depth, header.scale);
    screenInfo surface;
    // Taken after shapePicture(), whose assign may move the pixel buffer.
    surface.base = picture_.pixels.data();
    surface.bytesPerPixel = picture_.bytesPerPixel();
    surface.rowBytes = picture_.rowBytes();
    surface.width = static_cast<uint32_t>(picture_.width);
    surface.height = static_cast<uint32_t>(picture_.height);
    tileInfo info;
    if (decoder_->applyTile(data, length, surface, &info))
      ++tilesReceived_;
    else
      ++tilesRefused_;
  } else {
    ++tilesRefused_;
  }
  // Every display message counts against the host's allowance, a refused one too.
  if (acknowledgeTiles_) {
    sendAck(displayChannel);
  } else {
    ++unacknowledgedTiles_;
  }
}

// Sends one acknowledgement per held message, since the host counts messages.
void viewerSession::acknowledgeHeldTiles() {
  for (; unacknowledgedTiles_ > 0; --unacknowledgedTiles_) sendAck(displayChannel);
}

}  // namespace pendrel
