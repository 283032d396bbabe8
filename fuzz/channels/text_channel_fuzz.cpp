// The channel-7 handler: any bytes as a message from the peer, queued and echoed as the host
// and the viewer library do; the queue empties every few messages as the driver would.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "channels/instant_messages.h"
#include "channels/text_messages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static pendrel::instantMessageQueue queue;
  if (size > 200000) return 0;
  // A copy of exactly the message's bytes, so a read past its end is caught.
  std::vector<uint8_t> message(data, data + size);
  uint8_t echo[pendrel::textMessageCapacity];
  size_t echoed = 0;
  pendrel::textCallBack(queue, message.data(), static_cast<int32_t>(message.size()), [&](const char* text) {
    echoed += static_cast<size_t>(pendrel::packInstantMessage(echo, pendrel::instantMessageEchoType, text));
  });
  for (int32_t slot = 0; slot < queue.showInstantMessageText; ++slot)
    if (std::strlen(queue.instantMessageText[slot]) > pendrel::textSlotCharacters + 1) __builtin_trap();
  if (queue.showInstantMessageText == pendrel::textQueueSlots) queue = pendrel::instantMessageQueue{};
  return echoed > pendrel::textMessageCapacity ? 1 : 0;
}
