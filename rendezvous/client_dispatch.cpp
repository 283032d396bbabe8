// The dispatcher of the service stream and the deferred work the tick does for it. Every
// message is read with its bounded reader; a message that does not read (short, over-long,
// a string over 999 characters) is dropped and the connection stays up.

#include "rendezvous/login_digest.h"
#include "rendezvous/rendezvous_client.h"
#include "rendezvous/rendezvous_messages.h"

namespace pendrel {

namespace {

// Turns the message's entries into the form friendsListArrived takes; any online value other than
// 0 counts as online.
std::vector<friendSlot> friendSlots(const friendsListFields& fields) {
  std::vector<friendSlot> slots;
  slots.reserve(fields.friends.size());
  for (const auto& entry : fields.friends) slots.push_back({entry.name, entry.online != 0});
  return slots;
}

std::vector<listedRoom> listedRooms(const roomListFields& fields) {
  std::vector<listedRoom> rooms;
  rooms.reserve(fields.rooms.size());
  for (const auto& entry : fields.rooms) rooms.push_back({entry.name, entry.users});
  return rooms;
}

}  // namespace

// Takes messages of the current service stream only. Once peerClosed is set, for example by a
// refused version, whatever else arrives on that stream is dropped here.
void rendezvousClient::corvaneMessageCallBack(streamInfo* stream, const uint8_t* data, int32_t length) {
  if (!stream || stream != ourMainStream_ || stream->peerClosed) return;
  byteReader reader(data, length);
  const int32_t type = readRendezvousType(reader);
  if (type < 0) return;
  dispatch(stream, type, reader);
}

// Runs while the stream is being read, so questions for the user are not asked here: they are
// noted in later_, or in a flag such as forceUserNewPassword_, and the tick asks them. The reader
// stands just after the type, and a case that has fields acts only if they read.
void rendezvousClient::dispatch(streamInfo* stream, int32_t type, byteReader& reader) {
  switch (type) {
    case serviceTextType: {
      rendezvousString text;
      if (readServiceText(reader, text)) later_.texts.push_back(text);
      break;
    }
    case instantMessageDeliveryType: {
      nameAndTextFields message;
      if (!readInstantMessageDelivery(reader, message)) break;
      instantMessageLine(message.name, message.text, lineKind::theirs);
      sendInstantMessageEchoG(message.name, message.text);
      break;
    }
    case buddyPresenceType: {
      nameAndByteFields presence;
      if (readBuddyPresence(reader, presence)) presenceArrived(presence.name, presence.value != 0);
      break;
    }
    case friendsListType: {
      friendsListFields list;
      if (readFriendsList(reader, list)) friendsListArrived(friendSlots(list), list.clientId, list.publicAddress);
      break;
    }
    case buddyRemovedType: {
      rendezvousString name;
      if (readBuddyRemoved(reader, name)) friendRemoved(name);
      break;
    }
    case friendIsTypingType: {
      rendezvousString name;
      if (readFriendIsTyping(reader, name)) typingArrived(name);
      break;
    }
    case instantMessageCopyType: {
      nameAndTextFields copy;
      // The service's copy of a message this user sent; it is shown under loginName_ in the
      // conversation with the peer it names.
      if (readInstantMessageCopy(reader, copy)) instantMessageLine(copy.name, copy.text, lineKind::mine);
      break;
    }
    case invalidLoginType:
      later_.invalidLogin = true;
      break;
    case loginChallengeType: {
      rendezvousString challenge;
      // First half of the mutual challenge: the service asks, and the answer is made from the
      // stored login name and password.
      if (readServicePassWordChallenge(reader, challenge)) serviceChallengeArrived(stream, challenge);
      break;
    }
    case loginResponseType: {
      rendezvousString digest;
      // Second half: the service's answer to the challenge that loginStatusArrived sent.
      if (readServicePassWordResponse(reader, digest)) serviceDigestArrived(stream, digest);
      break;
    }
    case loginStatusType: {
      int32_t accepted = 0;
      if (readPassWordStatus(reader, rendezvousDirection::toClient, accepted)) loginStatusArrived(stream, accepted != 0);
      break;
    }
    case loginEmployType: {
      int32_t on = 0;
      if (readPassWordEmploy(reader, rendezvousDirection::toClient, on))
        clientServer_->setPassWordR(stream, on ? loginPassword_.c_str() : "");
      break;
    }
    case versionRefusedType: {
      rendezvousString text;
      if (!readVersionRefused(reader, text)) break;
      later_.versionRefusedText = text;
      later_.versionRefused = true;
      // The mark stops corvaneMessageCallBack from taking more messages, and the cleared flag
      // records that the connection is no longer wanted. Every case here that ends the connection
      // sets both.
      stream->peerClosed = 1;
      shouldWeBeConnected_ = false;
      break;
    }
    case forceNewPasswordType:
      // Only a flag: askForNewPassword, reached through friendsListPeriodic, clears it and asks.
      forceUserNewPassword_ = true;
      break;
    case loggedInElsewhereType:
      // An automatic re-login logs the other location off without asking; a login the user
      // started asks.
      if (automaticLogin_ && shouldWeBeConnected_) sendLogOffMultipleLocations();
      else later_.loggedInElsewhere = true;
      break;
    case currentPasswordResultType: {
      int32_t correct = 0;
      // Answers the check that changePasswordClicked sent; only a correct result makes
      // newPassword_ the login password.
      if (readCurrentPasswordResult(reader, correct)) passwordCheckArrived(correct != 0);
      break;
    }
    case roomListType: {
      roomListFields list;
      if (readRoomList(reader, list)) roomListArrived(listedRooms(list));
      break;
    }
    case youEnteredRoomType: {
      roomMembersFields entered;
      if (readYouEnteredRoom(reader, entered)) youEnteredRoom(entered.room, entered.members);
      break;
    }
    case roomTextDeliveryType: {
      roomTextFields text;
      if (readRoomTextDelivery(reader, text)) addTextToRoom(text.user, text.text);
      break;
    }
    case userEnteredRoomType: {
      nameAndTextFields entered;
      // The text field is what goes to the room; the name field is used neither here nor when a
      // user leaves.
      if (readUserEnteredRoom(reader, entered)) userEnteredRoom(entered.text);
      break;
    }
    case userLeftRoomType: {
      nameAndTextFields left;
      if (readUserLeftRoom(reader, left)) userLeftRoom(left.text);
      break;
    }
    case varerOrudShapeType: {
      shapeFields shape;
      // A shape that arrives while no room is showing is read and dropped.
      if (readVarerOrudShape(reader, shape) && roomShowing_) view_->roomShape(shape.mode, shape.shape, shape.length);
      break;
    }
    case createNewUserResultType: {
      createUserResultFields result;
      if (!readCreateNewUserResult(reader, result)) break;
      // 0 means refused; any other result counts as created.
      if (result.result == 0) {
        later_.accountRefused = true;
      } else {
        later_.accountCreated = true;
        later_.createdName = result.name;
        // The connection that created the account ends here. The name is kept in later_, and the
        // tick gives it to the view.
        stream->peerClosed = 1;
        shouldWeBeConnected_ = false;
      }
      break;
    }
    case inviteControlDesktopDeliveryType: {
      // This program shares; it cannot view a friend's desktop.
      rendezvousString inviter;
      if (readInviteControlDesktopDelivery(reader, inviter))
        sendInviteControlDesktopResponse(inviter, responseIsSharingApplication);
      break;
    }
    case inviteResponseDeliveryType: {
      inviteResponseFields answer;
      // The response is kept as the bare number; invitationAnswered gives 1, 3 and 4 their meaning
      // and ignores the rest.
      if (readInviteResponseDelivery(reader, answer)) later_.invitationAnswers.emplace_back(answer.name, answer.response);
      break;
    }
    case requestControlDesktopDeliveryType: {
      controlRequestFields request;
      if (readRequestControlDesktopDelivery(reader, request)) later_.requests.push_back(request.requester);
      break;
    }
    case requestResponseDeliveryType: {
      nameAndByteFields answer;
      if (readRequestResponseDelivery(reader, answer)) later_.requestAnswers.emplace_back(answer.name, answer.value);
      break;
    }
    case connectivityResultType: {
      int32_t passed = 0;
      if (readConnectivityResult(reader, passed))
        later_.texts.push_back(passed ? "Your connectivity test passed.  Invitations and requests to control a friends "
                                        "computer will succeed."
                                      : "Your connectivity test failed.  Port forward 8881 to this computer and try "
                                        "again.");
      break;
    }
    case relayShareStartType: {
      rendezvousString peer;
      if (readRelayShareStart(reader, peer)) relayRequested(peer);
      break;
    }
    case relayPeerOfflineType: {
      rendezvousString user;
      // The handlers in services_ may be unset, so each is tested before it is called. An empty
      // text from this one means there is nothing to show.
      if (!readRelayPeerOffline(reader, user) || !services_.relayPeerOffline) break;
      if (const std::string text = services_.relayPeerOffline(user); !text.empty()) later_.texts.push_back(text);
      break;
    }
    case bannerAddressesType: {
      bannerFields banner;
      if (!readBannerAddresses(reader, banner)) break;
      // The loop runs to the size of bannerTargets_, so banner.address must have at least that
      // many entries.
      for (size_t i = 0; i < bannerTargets_.size(); ++i) bannerTargets_[i] = banner.address[i];
      view_->bannerTargetsChanged();
      break;
    }
    case closeConnectionType:
      stream->peerClosed = 1;
      shouldWeBeConnected_ = false;
      break;
    case portTestResultType: {
      portTestResultFields result;
      if (readPortTestResult(reader, result)) portTestResultArrived(result.passed, result.text);
      break;
    }
    case reverseConnectType: {
      reverseConnectFields reverse;
      // The order peer, port, address must match the names runDeferred unpacks this entry into.
      if (readReverseConnect(reader, reverse)) later_.reverseRequests.emplace_back(reverse.peer, reverse.port, reverse.address);
      break;
    }
    case objectDataFromUserType: {
      objectDataFields relayed;
      // Relayed data is handed on at once instead of through later_, so it keeps its order of
      // arrival.
      if (readObjectDataFromUser(reader, relayed) && services_.relayedMessage)
        services_.relayedMessage(relayed.peer, relayed.channel, relayed.data, relayed.length);
      break;
    }
    case relayDisplayDeliveredType:
      if (services_.relayDisplayDelivered) services_.relayDisplayDelivered();
      break;
    case relayViewerLeftType:
    case relaySharerLeftType:
      // Both endings share this call; the argument is true when the viewer left and false when the
      // sharer did.
      if (services_.relayEnded) services_.relayEnded(type == relayViewerLeftType);
      break;
    case updateOfferType: {
      updateOfferFields offer;
      // A negative size must go before the cast to uint64_t below: -1 would become
      // 18446744073709551615.
      if (!readUpdateOffer(reader, offer) || offer.size < 0) break;
      // The second part of a download asks nothing and must be in place before its pieces,
      // which follow at once; an offer is a question for the tick.
      if (std::string(offer.fileName) == updateSecondPartName) {
        // Passed on with an empty question, and the result is not looked at: no
        // sendStartAutoDownload follows, unlike for an offer the tick handles.
        if (services_.updateOffered) services_.updateOffered("", offer.fileName, offer.secondFileName, uint64_t(offer.size));
      } else {
        later_.updateOffers.push_back({offer.question, offer.fileName, offer.secondFileName, uint64_t(offer.size)});
      }
      break;
    }
    case updatePieceType: {
      updatePieceFields piece;
      // The length is tested before the cast for the same reason as the offer's size: -1 would
      // become 4294967295.
      if (readUpdatePiece(reader, piece) && piece.length >= 0 && services_.updatePieceArrived)
        services_.updatePieceArrived(piece.data, static_cast<uint32_t>(piece.length));
      break;
    }
    default:
      // The types a viewing application or the relay act on, and unknown ones.
      break;
  }
}

// ---- the deferred work of the tick

void rendezvousClient::runDeferred() {
  // Questions asked here let the stream be read meanwhile (keepServiceAlive), which may add
  // more work: each batch is taken out before it is acted on.
  pendingWork work;
  // Work added while a dialog below is open lands in the emptied later_ and waits for the next
  // call, so no entry is handled twice and the loops below do not have their vectors changed under
  // them.
  std::swap(work, later_);
  if (work.closePortTesterLater) {
    closePortTester();
    view_->hidePortTesterWindow();
  }
  if (roomShowing_) view_->roomBoardTick();
  if (!work.relayShareStart.empty() && services_.relayShareStart) services_.relayShareStart(work.relayShareStart);
  for (const std::string& text : work.texts) showText(text);
  // Set by serviceDigestArrived, which has already marked the stream closed by the time the user
  // reads this.
  if (work.intercepted) services_.dialogs.askok(interceptedText);
  if (work.versionRefused) {
    // Only button 1 opens the page; any other result just closes the question.
    if (services_.dialogs.askbuttonstrings(work.versionRefusedText, "Download Page", "OK", "") == 1)
      services_.openDownloadPage();
  }
  if (work.invalidLogin) {
    services_.dialogs.askok("Invalid Registered Username or Password.  Please try again.");
    // The question comes first, then the login window is brought back so the user can correct the
    // entry.
    view_->showLoginWindow();
    view_->loginAgain();
  }
  if (work.loggedInElsewhere) {
    if (services_.dialogs.askyesno(
            "You are already logged in from another location.  Would you like to log those other locations off right "
            "now?")) {
      sendLogOffMultipleLocations();
    } else if (ourMainStream_) {
      // The stream is tested only after the question, because it may have gone while the user was
      // deciding. Answering no gives up this login and leaves the other one alone.
      ourMainStream_->peerClosed = 1;
      shouldWeBeConnected_ = false;
    }
  }
  if (work.accountRefused) view_->showCreateUserWindow();
  if (work.accountCreated) view_->emptyCorvaneFields(work.createdName);
  for (const auto& [name, response] : work.invitationAnswers) invitationAnswered(name, response);
  // Each of these may ask its own question, so several requests are put to the user one after
  // another.
  for (const std::string& requester : work.requests) requestForControl(requester);
  for (const auto& [name, response] : work.requestAnswers) requestAnswered(name, response);
  for (const auto& [peer, port, address] : work.reverseRequests) connectShareToView(peer, port, address);
  for (const auto& offer : work.updateOffers) {
    // The download starts only if updateOffered is set and returns true for the offer.
    if (services_.updateOffered && services_.updateOffered(offer.question, offer.fileName, offer.secondFileName, offer.size))
      sendStartAutoDownload();
  }
}

// The regular work that does not come through later_: taking down stale typing notices, and the
// new password question when the service has demanded one.
void rendezvousClient::friendsListPeriodic() {
  conversationUpkeep();
  askForNewPassword();
}

}  // namespace pendrel
