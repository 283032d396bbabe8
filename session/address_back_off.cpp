/*
 * Keeps a strike count and the tick at which the wait ends for each address, in a fixed array
 * searched linearly. Tick comparisons subtract first and read the difference as signed, so they
 * still work when the 32-bit counter wraps. Nothing sweeps the table: recordFailures and strikes
 * test a record's age when they meet it.
 */
#include "session/address_back_off.h"

#include <cstring>

namespace pendrel {

bool addressBackOff::forgotten(const entry& record, uint32_t now) {
  return !record.used || static_cast<int32_t>(now - record.until) > static_cast<int32_t>(forgetAfter);
}

template <class Entries>
auto* addressBackOff::find(Entries& entries, const char* address) {
  for (auto& record : entries)
    if (record.used && std::strncmp(record.address, address, sizeof record.address) == 0) return &record;
  return static_cast<decltype(&entries[0])>(nullptr);
}

void addressBackOff::recordFailures(const char* address, uint32_t now, int32_t failures) {
  entry* record = find(entries_, address);
  // An expired record starts over; clearing used sends it through the search for a place below.
  if (record && forgotten(*record, now)) *record = entry{};
  if (!record || !record->used) {
    // A free place, else the one whose wait ended longest ago.
    entry* room = &entries_[0];
    for (entry& candidate : entries_) {
      if (!candidate.used) {
        room = &candidate;
        break;
      }
      if (static_cast<int32_t>(candidate.until - room->until) < 0) room = &candidate;
    }
    record = room;
    *record = entry{};
    std::strncpy(record->address, address, sizeof record->address - 1);
    record->used = true;
  }
  record->strikes += failures;
  // Strike 1 waits 60 ticks, strike 3 waits 240 and strike 6 waits 1920; from strike 7 on, 60 << 6
  // gives 3840, which is cut to 3600.
  const int32_t doublings = record->strikes - 1 < 6 ? record->strikes - 1 : 6;
  uint32_t wait = firstWait << doublings;
  if (wait > longestWait) wait = longestWait;
  record->until = now + wait;
}

bool addressBackOff::holds(const char* address, uint32_t now) const {
  const entry* record = find(entries_, address);
  return record && static_cast<int32_t>(record->until - now) > 0;
}

void addressBackOff::forget(const char* address) {
  if (entry* record = find(entries_, address)) *record = entry{};
}

int32_t addressBackOff::strikes(const char* address, uint32_t now) const {
  const entry* record = find(entries_, address);
  return record && !forgotten(*record, now) ? record->strikes : 0;
}

}  // namespace pendrel
