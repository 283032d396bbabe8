/*
 * Writes and reads the two discovery datagrams, the request and the answer. The answer carries no
 * field names, so writer and reader must go through the fields in the same order and widths, and a
 * change in one needs the same change in the other. Reading goes through one byteReader, whose
 * failure mark is tested once after the last field.
 */
#include "discovery/lan_answer.h"

#include <algorithm>
#include <cstring>

#include "foundation/byte_reader.h"
#include "foundation/packing.h"

namespace pendrel {

namespace {

constexpr size_t answerStringLimit = 255;

void stuffBoundedString(uint8_t* buffer, int32_t* offset, const std::string& text) {
  const std::string cut = text.substr(0, std::min(answerStringLimit, std::strlen(text.c_str())));
  stuffString(buffer, offset, cut.c_str());
}

// Reads the whole string before cutting it, so the next field starts in the right place however
// long the text was.
std::string readLimitedString(byteReader& reader) {
  std::string text = reader.readStringInPlace();
  if (text.size() > lanAnswerTextLimit) text.resize(lanAnswerTextLimit);
  return text;
}

}  // namespace

// By the reader's widths the longest answer is 783 bytes: three strings of 255 bytes and a
// terminator, plus 15 bytes of other fields.
void stuffShareResponse(uint8_t* buffer, int32_t* offset, const shareAnnouncement& announcement) {
  stuffChar(buffer, offset, 0);
  stuffChar(buffer, offset, lanAnswerKind);
  stuffLong(buffer, offset, static_cast<int32_t>(lanAnswerTag));
  stuffChar(buffer, offset, lanAnswerFormat);
  stuffShort(buffer, offset, lanAnswerVersion);
  stuffBoundedString(buffer, offset, announcement.address);
  stuffShort(buffer, offset, announcement.port);
  stuffChar(buffer, offset, 0);
  stuffBoundedString(buffer, offset, announcement.computerName);
  stuffBoundedString(buffer, offset, announcement.firstUser);
  stuffChar(buffer, offset, announcement.listening ? 1 : 0);
  stuffChar(buffer, offset, announcement.connected ? 1 : 0);
  stuffChar(buffer, offset, lanMachineType);
}

int32_t stuffShareRequest(uint8_t* buffer) {
  int32_t offset = 0;
  stuffChar(buffer, &offset, 0);
  stuffChar(buffer, &offset, lanRequestKind);
  return offset;
}

bool isShareRequest(const uint8_t* data, int32_t length) {
  return length >= 2 && data[1] == lanRequestKind;
}

std::optional<lanAnswer> readShareResponse(const uint8_t* data, int32_t length) {
  byteReader reader(data, length);
  reader.readChar();
  if (reader.readChar() != lanAnswerKind) return std::nullopt;
  if (static_cast<uint32_t>(reader.readLong()) != lanAnswerTag) return std::nullopt;
  lanAnswer answer;
  answer.format = reader.readChar();
  answer.version = reader.readShort() & 0xFFFF;
  answer.host.address = readLimitedString(reader);
  // readShort extends the sign, so port 50000 arrives as -15536 and the mask restores it.
  answer.host.port = reader.readShort() & 0xFFFF;
  reader.readChar();
  answer.host.computerName = readLimitedString(reader);
  answer.host.firstUser = readLimitedString(reader);
  answer.host.listening = reader.readChar() != 0;
  answer.host.connected = reader.readChar() != 0;
  answer.machineType = reader.readChar();
  if (!reader.ok()) return std::nullopt;
  return answer;
}

}  // namespace pendrel
