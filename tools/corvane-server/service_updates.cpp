// Offering the update: a 174 at login, and once the client answers 175 the archive in
// pieces (176) and an empty piece, then the second part named "RSRC!!!" with the
// signature and its empty piece. Pieces are queued only while the client's queue is short,
// so a large archive never fills the bound a client may have waiting.

#include <algorithm>

#include "tools/corvane-server/corvane_service.h"

namespace pendrel {

namespace {

constexpr int32_t updatePieceBytes = 60000;
constexpr size_t updateQueueRoom = 128 * 1024;
constexpr const char* secondPartFileName = "RSRC!!!";

}  // namespace

void corvaneService::offerUpdate(serviceClient& client) {
  if (!update_) return;
  const int32_t length = packUpdateOffer(outBuffer_.data(), static_cast<int32_t>(outBuffer_.size()),
                                         update_->question.c_str(), update_->archiveName.c_str(),
                                         update_->programName.c_str(), static_cast<int32_t>(update_->archive.size()));
  send(client, outBuffer_.data(), length);
  client.update = serviceClient::updateStage::offered;
}

void corvaneService::updateAccepted(serviceClient& client) {
  if (!update_ || client.update != serviceClient::updateStage::offered) return;
  client.update = serviceClient::updateStage::archive;
  client.updateOffset = 0;
}

void corvaneService::sendUpdatePieces(serviceClient& client) {
  using stage = serviceClient::updateStage;
  while (update_ && (client.update == stage::archive || client.update == stage::signature) &&
         client.queuedBytes < updateQueueRoom) {
    const std::vector<uint8_t>& part = client.update == stage::archive ? update_->archive : update_->signature;
    const size_t left = part.size() - client.updateOffset;
    const int32_t piece = static_cast<int32_t>(std::min<size_t>(left, updatePieceBytes));
    int32_t length = packUpdatePiece(outBuffer_.data(), static_cast<int32_t>(outBuffer_.size()),
                                     part.data() + client.updateOffset, piece);
    send(client, outBuffer_.data(), length);
    client.updateOffset += static_cast<size_t>(piece);
    if (piece > 0) continue;
    // The empty piece ended this part.
    if (client.update == stage::signature) {
      client.update = stage::done;
      return;
    }
    length = packUpdateOffer(outBuffer_.data(), static_cast<int32_t>(outBuffer_.size()), "", secondPartFileName, "",
                             static_cast<int32_t>(update_->signature.size()));
    send(client, outBuffer_.data(), length);
    client.update = stage::signature;
    client.updateOffset = 0;
  }
}

}  // namespace pendrel
