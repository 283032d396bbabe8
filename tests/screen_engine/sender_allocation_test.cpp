// The sender allocates nothing once the share exists: every buffer it works in is sized by
// initializeShare. This program replaces the global allocator to count what the sending calls
// ask of it, so it runs on its own.

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "tests/screen_engine/engine_fixture.h"

namespace {

// Counted only while a sending call runs; the viewer's end of the fixture allocates freely.
bool countingAllocations = false;
long allocationsCounted = 0;

}  // namespace

namespace {

void* countedAllocation(size_t size) noexcept {
  if (countingAllocations) ++allocationsCounted;
  return std::malloc(size ? size : 1);
}

}  // namespace

// Every plain form is replaced, so that whatever new hands out, delete gives back to malloc.
void* operator new(size_t size) {
  if (void* block = countedAllocation(size)) return block;
  throw std::bad_alloc();
}
void* operator new[](size_t size) {
  if (void* block = countedAllocation(size)) return block;
  throw std::bad_alloc();
}
void* operator new(size_t size, const std::nothrow_t&) noexcept { return countedAllocation(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return countedAllocation(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, size_t) noexcept { std::free(block); }
void operator delete[](void* block, size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }

namespace pendrel::enginetest {
namespace {

struct allocationCase {
  int32_t depth;
  int32_t scale;
  int32_t machineType;
};

TEST(SenderAllocation, SendingCallsAllocateNothing) {
  const allocationCase cases[] = {
      {8, 1, 0}, {16, 1, 0}, {24, 1, 0}, {8, 2, machinePalm}, {16, 4, machinePalm}, {24, 2, 0}, {8, 8, 0},
  };
  for (const allocationCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "depth " << c.depth << " scale " << c.scale << " machine " << c.machineType);
    engineSession session(1024, 768, 4);
    ASSERT_TRUE(session.start({0, 0, c.depth, false}, 2));
    session.engine.setMachineType(c.machineType);
    session.engine.zoomRequest(c.scale);
    session.engine.setSendPointer(1);
    session.engine.setScreenSync(1);
    allocationsCounted = 0;
    for (int call = 0; call < 400; ++call) {
      // A busy screen, a moving pointer and a new priority region now and then.
      if (call % 25 == 0) {
        drawPattern(session.screen, 1024, 768, 4, static_cast<uint32_t>(call));
        session.sink.movePointerLocally(call, 2 * call);
        session.engine.setPriorityRegion(static_cast<int16_t>(call), static_cast<int16_t>(call), 400, 300);
      }
      countingAllocations = true;
      session.engine.sendScreenDirect();
      countingAllocations = false;
      session.engine.screenUpdateFinished();
      session.deliver();
    }
    EXPECT_GT(session.tilesReceived, 50u);
    EXPECT_EQ(allocationsCounted, 0);
  }
}

}  // namespace
}  // namespace pendrel::enginetest
