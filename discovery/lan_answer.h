#pragma once
// The LAN discovery datagrams: a viewer's request for shares and a host's answer saying
// where and how to connect to it. Shared by the host's broadcast service and the viewer's
// search, so both read and write the same bytes.

#include <cstdint>
#include <optional>
#include <string>

namespace pendrel {

inline constexpr uint16_t lanDiscoveryPort = 10004;
inline constexpr int32_t udpBufferSize = 1500;
inline constexpr int32_t lanRequestKind = 1;
inline constexpr int32_t lanAnswerKind = 2;
inline constexpr uint32_t lanAnswerTag = 0xFABFAB88;
inline constexpr int32_t lanAnswerFormat = 1;
// The minor part of the program's protocol version; answers from version 600 on carry three
// more fields, which this host never sends.
inline constexpr int32_t lanAnswerVersion = 81;
inline constexpr int32_t lanMachineType = 4;
// Receivers keep at most this many characters of each string of an answer.
inline constexpr size_t lanAnswerTextLimit = 50;

// What a host tells the network about itself.
struct shareAnnouncement {
  std::string address;       // dotted form
  int32_t port = 0;          // "defaultport", 0 when absent
  std::string computerName;  // "computernameb"
  std::string firstUser;     // empty unless the share options allow showing it
  bool listening = false;
  bool connected = false;
};

// Appends the answer to buffer (udpBufferSize bytes) at *offset. Strings longer than 255
// bytes are cut so the answer always fits the buffer.
void stuffShareResponse(uint8_t* buffer, int32_t* offset, const shareAnnouncement& announcement);

// The two request bytes a viewer broadcasts.
int32_t stuffShareRequest(uint8_t* buffer);

// A received datagram as a request: true when its second byte asks for shares.
bool isShareRequest(const uint8_t* data, int32_t length);

// A received datagram as a host's answer; nothing when it is not one (wrong kind or tag,
// truncated). Strings keep at most lanAnswerTextLimit characters.
struct lanAnswer {
  int32_t format = 0;
  int32_t version = 0;
  shareAnnouncement host;
  int32_t machineType = 0;
};
std::optional<lanAnswer> readShareResponse(const uint8_t* data, int32_t length);

}  // namespace pendrel
