// The login: version, the service's challenge and the client's answer (slowed down after
// failures), the client's challenge of the service, "logged in elsewhere", the stream keys,
// account creation and password changes.

#include <openssl/rand.h>

#include <cstdio>
#include <cstring>

#include "rendezvous/login_digest.h"
#include "tools/corvane-server/account_rules.h"
#include "tools/corvane-server/corvane_service.h"

namespace pendrel {
namespace {

constexpr int32_t challengeBytes = 16;
constexpr size_t longestClientChallenge = 255;

// 32 hexadecimal digits from the system's random source.
bool freshChallenge(char* into, size_t capacity) {
  unsigned char random[challengeBytes];
  if (RAND_bytes(random, sizeof random) != 1 || capacity < 2 * challengeBytes + 1) return false;
  for (int i = 0; i < challengeBytes; ++i) std::snprintf(into + 2 * i, 3, "%02x", random[i]);
  return true;
}

}  // namespace

void corvaneService::versionArrived(serviceClient& client, const versionFields& version, bool alternative) {
  const bool accepted = alternative ? version.version >= rendezvousAltVersion : version.version >= rendezvousVersion;
  if (!accepted) {
    const int32_t length = packVersionRefused(outBuffer_.data(), static_cast<int32_t>(outBuffer_.size()),
                                              "This version is too old for the Corvane service.  Please download "
                                              "the newest version and log in again.");
    send(client, outBuffer_.data(), length);
    closeAfterSending(client);
    return;
  }
  client.phase = loginPhase::awaitingAnswer;
  sendChallenge(client);
}

void corvaneService::sendChallenge(serviceClient& client) {
  if (!freshChallenge(client.challenge, sizeof client.challenge)) {
    closeAfterSending(client);
    return;
  }
  const int32_t length =
      packServicePassWordChallenge(outBuffer_.data(), static_cast<int32_t>(outBuffer_.size()), client.challenge);
  send(client, outBuffer_.data(), length);
}

// An answer is judged at once unless earlier failures for its account or its address ask
// for a wait; then it is held, and the client simply waits for the verdict.
void corvaneService::answerArrived(serviceClient& client, const nameAndTextFields& answer) {
  if (client.answerHeld) return;  // one verdict at a time
  client.answerHeld = true;
  client.heldName = answer.name;
  client.heldAnswer = answer.text;
  const uint32_t byAccount = accountGuesses_.verdictAllowedAt(nameKey(client.heldName), now());
  const uint32_t byAddress = addressGuesses_.verdictAllowedAt(client.address, now());
  client.verdictAt = static_cast<int32_t>(byAccount - byAddress) > 0 ? byAccount : byAddress;
  if (static_cast<int32_t>(now() - client.verdictAt) >= 0) judgeHeldAnswer(client);
}

void corvaneService::judgeHeldAnswer(serviceClient& client) {
  client.answerHeld = false;
  if (client.phase != loginPhase::awaitingAnswer) return;
  const std::string name = client.heldName;
  const std::optional<storedAccount> account = validAccountName(name) ? store_.findAccount(name) : std::nullopt;
  // An unknown name is judged like a wrong password, so names cannot be probed.
  const answerVerdict verdict =
      judgeAnswer(client.heldAnswer.c_str(), client.challenge, name.c_str(), account ? account->password.c_str() : "");
  if (verdict == answerVerdict::askAgain) {
    if (++client.freshChallenges > settings_.freshChallenges) return closeAfterSending(client);
    return sendChallenge(client);
  }
  if (verdict == answerVerdict::wrong || !account) {
    ++counters_.rejectedAnswers;
    accountGuesses_.failed(nameKey(name), now());
    addressGuesses_.failed(client.address, now());
    const int32_t length =
        packPassWordStatus(outBuffer_.data(), static_cast<int32_t>(outBuffer_.size()), rendezvousDirection::toClient, false);
    send(client, outBuffer_.data(), length);
    // The challenge stays: the client answers it again with the next password it is given.
    if (++client.rejections >= settings_.loginTries) closeAfterSending(client);
    return;
  }
  accountGuesses_.succeeded(nameKey(name));
  client.account = account->name;
  client.password = account->password;
  client.mustChangePassword = account->mustChangePassword;
  client.phase = loginPhase::proving;
  const int32_t length =
      packPassWordStatus(outBuffer_.data(), static_cast<int32_t>(outBuffer_.size()), rendezvousDirection::toClient, true);
  send(client, outBuffer_.data(), length);
}

// The client asks the service to prove that it knows the password too.
void corvaneService::clientChallengeArrived(serviceClient& client, const nameAndTextFields& challenge) {
  if (nameKey(challenge.name) != nameKey(client.account) || std::strlen(challenge.text) > longestClientChallenge)
    return;
  uint8_t digest[16];
  rendezvousDigest(challenge.text, challenge.name, client.password.c_str(), digest);
  const int32_t length = packServicePassWordResponse(outBuffer_.data(), static_cast<int32_t>(outBuffer_.size()), digest);
  send(client, outBuffer_.data(), length);
}

// The client found the service's proof right: the login completes, unless the account is
// online elsewhere, which the client must first agree to log off.
void corvaneService::clientConfirmed(serviceClient& client) {
  serviceClient* other = onlineClient(client.account);
  if (other && other != &client) {
    client.phase = loginPhase::elsewhere;
    const int32_t length =
        packBareMessage(outBuffer_.data(), static_cast<int32_t>(outBuffer_.size()), rendezvousDirection::toClient,
                        loggedInElsewhereType);
    send(client, outBuffer_.data(), length);
    return;
  }
  completeLogin(client);
}

void corvaneService::logOffOthers(serviceClient& client, const char* name) {
  if (nameKey(name) != nameKey(client.account)) return;
  if (serviceClient* other = onlineClient(client.account); other && other != &client) {
    const int32_t length = packBareMessage(outBuffer_.data(), static_cast<int32_t>(outBuffer_.size()),
                                           rendezvousDirection::toClient, closeConnectionType);
    send(*other, outBuffer_.data(), length);
    loggedOut(*other);
    other->account.clear();
    closeAfterSending(*other);
  }
  completeLogin(client);
}

void corvaneService::completeLogin(serviceClient& client) {
  client.phase = loginPhase::loggedIn;
  client.clientId = nextClientId_++;
  online_[nameKey(client.account)] = &client;
  ++counters_.logins;
  // From here the service protects what it sends with the password; the client switches
  // its incoming key when it reads this message, which still travels under the old key.
  int32_t length =
      packPassWordEmploy(outBuffer_.data(), static_cast<int32_t>(outBuffer_.size()), rendezvousDirection::toClient, true);
  send(client, outBuffer_.data(), length);
  if (client.stream) server_->setPassWordS(client.stream, client.password.c_str());
  if (client.mustChangePassword) {
    length = packBareMessage(outBuffer_.data(), static_cast<int32_t>(outBuffer_.size()), rendezvousDirection::toClient,
                             forceNewPasswordType);
    send(client, outBuffer_.data(), length);
  }
  sendFriendsList(client);
  announcePresence(client.account, true);
  offerUpdate(client);
}

// The client protects its packets with the password from its next one on.
void corvaneService::employArrived(serviceClient& client, int32_t on) {
  if (client.stream) server_->setPassWordR(client.stream, on ? client.password.c_str() : "");
}

void corvaneService::createAccount(serviceClient& client, const createUserFields& fields) {
  const std::string name = fields.name;
  std::string refusal = accountNameProblem(name);
  if (refusal.empty()) refusal = passwordProblem(fields.password);
  if (refusal.empty()) {
    switch (store_.createAccount(name, fields.password, false)) {
      case storeResult::done: break;
      case storeResult::exists:
        refusal = "The username \"" + name + "\" is already taken.  Please choose another one.";
        break;
      default: refusal = "The account could not be created.  Please try again later."; break;
    }
  }
  if (!refusal.empty()) sendText(client, refusal);
  const int32_t length = packCreateNewUserResult(outBuffer_.data(), static_cast<int32_t>(outBuffer_.size()),
                                                 refusal.empty(), name.c_str());
  send(client, outBuffer_.data(), length);
}

// The change-password window first proves the current password; a wrong one counts as a
// failed guess like a wrong login.
void corvaneService::checkCurrentPassword(serviceClient& client, const char* password) {
  const bool correct = client.password == password;
  if (!correct) {
    accountGuesses_.failed(nameKey(client.account), now());
    addressGuesses_.failed(client.address, now());
  }
  client.passwordChecked = correct;
  const int32_t length = packCurrentPasswordResult(outBuffer_.data(), static_cast<int32_t>(outBuffer_.size()), correct);
  send(client, outBuffer_.data(), length);
}

// A change is taken only after the current password was proven (28) or when the service
// asked for it (24); otherwise a session left open could have its password taken over.
void corvaneService::changePassword(serviceClient& client, const char* password) {
  if (!client.passwordChecked && !client.mustChangePassword) {
    sendText(client, "Your password was not changed.  Please confirm your current password first.");
    return;
  }
  const std::string problem = passwordProblem(password);
  if (!problem.empty()) {
    sendText(client, problem);
    return;
  }
  if (store_.setPassword(client.account, password) != storeResult::done) {
    sendText(client, "Your password could not be changed.  Please try again later.");
    return;
  }
  client.password = password;
  client.passwordChecked = false;
  client.mustChangePassword = false;
  const int32_t length =
      packPassWordEmploy(outBuffer_.data(), static_cast<int32_t>(outBuffer_.size()), rendezvousDirection::toClient, true);
  send(client, outBuffer_.data(), length);
  if (client.stream) server_->setPassWordS(client.stream, client.password.c_str());
}

void corvaneService::loggedOut(serviceClient& client) {
  if (client.account.empty()) return;
  auto found = online_.find(nameKey(client.account));
  const bool wasOnline = found != online_.end() && found->second == &client;
  if (wasOnline) online_.erase(found);
  leaveRoom(client);
  if (wasOnline) {
    dropOffersOf(client.account);
    endRelaysOf(client.account, true);
    announcePresence(client.account, false);
  }
}

}  // namespace pendrel
