/*
 * Exercises two containers of untyped pointers: a linked list that adds at both ends, removes,
 * marks and sorts, and an array of fixed capacity. Entries are compared by address, not by what
 * they point at, except where a comparison function is passed to the sort. The iterator position
 * lives in the container, so a walk begins with iteratorInit(). The tests mainly look for a stale
 * tail, count or iterator after the contents have changed.
 */
#include <gtest/gtest.h>

#include <vector>

#include "foundation/list_array.h"
#include "foundation/single_linked_list.h"

namespace pendrel {
namespace {

// Walking moves the list's own iterator, so the list cannot be const, and a call in the middle of
// another walk would lose that walk's place.
std::vector<void*> contents(singleLinkedList& list) {
  std::vector<void*> seen;
  list.iteratorInit();
  while (!list.iteratorIsEnd()) seen.push_back(list.iteratorGetNext());
  return seen;
}

// Only the addresses matter; the values are not read.
int a, b, c, d;

TEST(SingleLinkedList, AddFrontOnEmptyThenAddKeepsBothInOrder) {
  singleLinkedList list;
  EXPECT_EQ(list.getFirst(), nullptr);
  EXPECT_EQ(list.getNode(0), nullptr);
  // Here 0 means success, unlike listArray::add(), which returns the new count.
  ASSERT_EQ(list.addFront(&a), 0);
  ASSERT_EQ(list.add(&b), 0);
  EXPECT_EQ(contents(list), (std::vector<void*>{&a, &b}));
  EXPECT_EQ(list.numberOfNodes(), 2);
  EXPECT_EQ(list.getNode(1), &b);
  EXPECT_EQ(list.getNode(2), nullptr);
  EXPECT_EQ(list.getNode(-1), nullptr);
}

TEST(SingleLinkedList, RemovingTheLastNodeKeepsAppendingRight) {
  struct Case {
    const char* name;
    void (*unlink)(singleLinkedList&);
    std::vector<void*> afterAppend;
  };
  // The list is a, a, a, b before each case, so removing a unlinks three nodes at once. The last
  // case calls removeFirst() once more on the empty list, which must do no harm.
  const Case cases[] = {
      {"remove all copies", [](singleLinkedList& l) { EXPECT_EQ(l.remove(&a), 3); }, {&b, &d}},
      {"remove the tail", [](singleLinkedList& l) { EXPECT_EQ(l.remove(&b), 1); }, {&a, &a, &a, &d}},
      {"delete marked", [](singleLinkedList& l) { l.markForDelete(&a); l.markForDelete(&b); l.deleteMarked(); }, {&d}},
      {"remove first until empty", [](singleLinkedList& l) { while (l.numberOfNodes() > 0) l.removeFirst(); l.removeFirst(); }, {&d}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    singleLinkedList list;
    list.add(&a);
    list.add(&a);
    list.addFront(&a);
    list.add(&b);
    test.unlink(list);
    // If the unlinking left the tail on a removed node, d would be attached there and be missing
    // from the walk.
    list.add(&d);
    EXPECT_EQ(contents(list), test.afterAppend);
    EXPECT_EQ(list.numberOfNodes(), static_cast<int32_t>(test.afterAppend.size()));
    // The result tells presence, not position: d is second in the first case and fourth in the
    // next, and both give 1.
    EXPECT_EQ(list.find(&d), 1);
    EXPECT_EQ(list.find(&c), 0);
  }
}

// The callback receives nothing but the data pointer, so the list and the log reach it through
// these globals, which must be set before the traversal.
singleLinkedList* traversed;
std::vector<void*> visitedData;
void removeWhileVisiting(void* data) {
  visitedData.push_back(data);
  traversed->remove(data);
}

TEST(SingleLinkedList, TraverseMayRemoveTheCurrentNode) {
  singleLinkedList list;
  for (void* p : {&a, &b, &c}) list.add(p);
  traversed = &list;
  visitedData.clear();
  // The node being visited is gone when the callback returns, so the traversal cannot depend on it
  // to find the next one.
  list.traverseList(removeWhileVisiting);
  EXPECT_EQ(visitedData, (std::vector<void*>{&a, &b, &c}));
  EXPECT_EQ(list.numberOfNodes(), 0);
  list.add(&d);
  EXPECT_EQ(list.getFirst(), &d);
}

TEST(SingleLinkedList, IteratorSurvivesRemovalOfItsNode) {
  singleLinkedList list;
  for (void* p : {&a, &b, &c}) list.add(p);
  list.iteratorInit();
  EXPECT_EQ(list.iteratorGetNext(), &a);
  EXPECT_EQ(list.iteratorGetNext(), &b);
  list.remove(&b);
  EXPECT_EQ(list.iteratorGetNext(), &c);
  EXPECT_TRUE(list.iteratorIsEnd());
  EXPECT_EQ(list.iteratorGetNext(), nullptr);
}

int byValue(const void* first, const void* second) {
  const int x = *static_cast<const int*>(first);
  const int y = *static_cast<const int*>(second);
  // Comparing rather than subtracting keeps the sign right for values so far apart that their
  // difference would overflow.
  return x < y ? -1 : (x > y ? 1 : 0);
}

TEST(SingleLinkedList, SortIsStableAmongEqualsAndMovesMarksWithData) {
  int values[] = {3, 1, 2, 1, 3};
  singleLinkedList list;
  for (int& v : values) list.add(&v);
  list.markForDelete(&values[0]);  // the first 3
  list.sort(byValue);
  // The order 1, 1, 2, 3, 3 keeps equals as they were added. The marked 3 moves from first to
  // fourth place, and its mark has to go along or deleteMarked() would drop another entry.
  EXPECT_EQ(contents(list), (std::vector<void*>{&values[1], &values[3], &values[2], &values[0], &values[4]}));
  list.deleteMarked();
  EXPECT_EQ(contents(list), (std::vector<void*>{&values[1], &values[3], &values[2], &values[4]}));
}

TEST(ListArray, FillsToFourHundredThenRefuses) {
  listArray list;
  std::vector<int> data(listArray::capacity + 1);
  for (int i = 0; i < listArray::capacity; ++i) ASSERT_EQ(list.add(&data[i]), i + 1);
  EXPECT_EQ(list.add(&data[listArray::capacity]), -1);
  EXPECT_EQ(list.numberOfNodes(), listArray::capacity);
  list.iteratorInit();
  int seen = 0;
  for (void* entry = list.iteratorGetNext(); entry != nullptr; entry = list.iteratorGetNext()) {
    ASSERT_EQ(entry, &data[seen]);
    ++seen;
  }
  EXPECT_EQ(seen, listArray::capacity);
}

std::vector<void*> arrayVisits;
void recordVisit(void* entry) { arrayVisits.push_back(entry); }

TEST(ListArray, ResetEmptiesEverything) {
  listArray list;
  list.add(&a);
  list.add(&b);
  // The iterator is moved on before the reset so that a position surviving it would show.
  list.iteratorInit();
  EXPECT_EQ(list.iteratorGetNext(), &a);
  list.reset();
  EXPECT_EQ(list.iteratorGetNext(), nullptr);
  EXPECT_EQ(list.numberOfNodes(), 0);
  EXPECT_EQ(list.add(&c), 1);
  arrayVisits.clear();
  list.traverseList(recordVisit);
  EXPECT_EQ(arrayVisits, (std::vector<void*>{&c}));
}

}  // namespace
}  // namespace pendrel
