#pragma once
// The state of one desktop session, grouped so that a session reset returns every field to
// its starting value in one assignment. The comments give the value after a reset where it
// is not the zero of the type.

#include <cstdint>

#include "session/challenge.h"
#include "session/session_messages.h"

namespace pendrel {

struct streamInfo;

// The kind of viewer (1 "MAC9", 2 "WINDOWS", 3 "PALM", 4 "MACX") for a machine-type name, or
// -1 when the name is none of the four.
int32_t machineKindOf(const char* name);

struct shareState {
  streamInfo* commStream = nullptr;
  bool challengeOnConnect = false;  // connected out; the challenge waits for the connection

  // Authentication.
  bool remoteIsAuthorized = false;
  bool weAreAuthorized = false;
  int32_t passWordAttemptsS = 0;
  char globalLastChallengeS[challengeCapacity] = {};
  char globalLastChallengeR[challengeCapacity] = {};
  char globalPassWord[sessionPasswordLength + 1] = {};
  char desktopUserName[100] = {};  // the user the viewer proved, for the host's own answer
  bool connectedUserIsAdministrator = false;
  char connectedUserName[sessionStringCapacity] = {};  // the user the viewer proved
  char viewerAddress[64] = {};                          // where the viewer connected from
  bool failedLoginReported = false;  // this connection's failed login is in the alerts
  bool hackerAlertShown = false;     // this connection's early ready message is in the alerts

  // Protection negotiation.
  bool sentSecurityFeatures = false;
  bool receivedSecurityFeatures = false;
  bool willVerifyPacketsOut = false;
  bool willVerifyPacketsIn = false;
  bool willUseEncryptionOut = false;
  bool willUseEncryptionIn = false;
  bool sentActivateSecurityFeatures = false;  // type 34 sent, type 5 still to follow
  bool passwordOutBoundEmployed = false;
  bool passwordInBoundEmployed = false;

  // Session start and the viewer's wishes.
  bool sentScreenDimensions = false;
  bool viewingReady = false;
  int32_t connectedMachineType = 0;
  int32_t viewerResolution = 8;
  bool viewerWantsGrey = false;
  int32_t suggestedMaxOutStanding = 0;
  int32_t shareWidth = 0;
  int32_t shareHeight = 0;
  bool remoteWillPlaySound = false;
  bool remoteWillPlayVideo = false;
  int32_t userCameraBitDepth = 16;
  int32_t pauseDesktopChannel = 0;

  // What the channel-1 handler recorded for the driver.
  bool showUserMessageLater = false;
  userMessageText receivedUserMessage;
  char receivedResponse[sessionStringCapacity] = {};
  bool answerChallengeLater = false;
  bool viewerReadyLater = false;
  viewerReadyMessage readyMessage;
  bool resolutionLater = false;
  resolutionMessage resolutionWanted;
  bool zoomLater = false;
  int32_t zoomWanted = 0;
  bool refreshLater = false;
  refreshRectangleMessage refreshWanted;
  bool slowOptimizationLater = false;
  bool pauseEchoLater = false;
  bool resetSessionLater = false;

  // Clipboard flows.
  char clipBoardText[clipBoardCapacity] = {};
  bool copyTextNow = false;
  bool sendCopiedTextNow = false;
  bool sendCopiedTextLater = false;
  uint32_t generatedCopyClipboardTime = 0;
  bool pasteTextNow = false;
  bool pasteTextLater = false;
  bool generateCharDownLater = false;
  int32_t previousActiveProcessID = -1;
  uint64_t previousActiveWindow = 0;
  bool copyTextReading = false;        // the clipboard was asked for its text
  bool restoreFrontAfterCopy = false;  // then the previous application comes back to front
};

}  // namespace pendrel
