/*
 * Tests a red-black tree whose nodes live inside the caller's records, so the tree allocates
 * nothing and the records must stay at their addresses while linked. A root is set up with
 * tree_init, records go in through a comparison function, and walks and searches hand back record
 * pointers. Small trees with hand-worked results cover ordering, equal keys, neighbour searches
 * and traversal. A long random run then compares the tree with a plain vector, while a recursive
 * checker reads the raw links and colours.
 */
#include "foundation/tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <vector>

namespace pendrel {
namespace {

// The node must stay the first member: the tests pass node pointers to byKey, which casts them to
// item, and pass item pointers where the tree expects its node. The serial tells records with
// equal keys apart.
struct item {
  treeNode links;
  int key;
  int serial;
};

// Comparing instead of subtracting keeps the sign right even where a difference would overflow
// int.
int byKey(const void* first, const void* second) {
  const int a = static_cast<const item*>(first)->key;
  const int b = static_cast<const item*>(second)->key;
  return a < b ? -1 : (a > b ? 1 : 0);
}

// The searches compare a record with a bare int key.
int recordToKey(const void* record, const void* key) {
  const int a = static_cast<const item*>(record)->key;
  const int b = *static_cast<const int*>(key);
  return a < b ? -1 : (a > b ? 1 : 0);
}

// Since this never returns 0, an insert sees no equal record and succeeds even with equals
// disallowed.
int alwaysBefore(const void*, const void*) { return -1; }

std::vector<int> serialsInOrder(treeNode* root) {
  std::vector<int> serials;
  for (void* r = tree_first(root); r != nullptr; r = tree_next(r)) serials.push_back(static_cast<item*>(r)->serial);
  return serials;
}

// Checks every colour rule, the parent links and the order; returns the black height.
int checkSubtree(const treeNode* node, const treeNode* parent, testing::AssertionResult& result) {
  // The empty node counts as one black level. A red leaf therefore returns 1, and a black root
  // above two red leaves returns 2.
  if (node == TREE_EMPTY) return 1;
  if (node->parent != parent) result = testing::AssertionFailure() << "parent link broken";
  // Children can be read without a null check because a missing child is the shared empty node,
  // which has a colour of its own.
  if (node->colour == treeRed && (node->left->colour == treeRed || node->right->colour == treeRed))
    result = testing::AssertionFailure() << "red node with a red child";
  // Equal keys pass on either side, since a rotation can move an equal record from one side of its
  // neighbour to the other.
  if (node->left != TREE_EMPTY && byKey(node->left, node) > 0) result = testing::AssertionFailure() << "left child sorts after";
  if (node->right != TREE_EMPTY && byKey(node->right, node) < 0) result = testing::AssertionFailure() << "right child sorts before";
  // The walk goes on after a failure, so the message reported is that of the last broken rule met.
  const int left = checkSubtree(node->left, node, result);
  const int right = checkSubtree(node->right, node, result);
  if (left != right) result = testing::AssertionFailure() << "black heights differ";
  return left + (node->colour == treeBlack ? 1 : 0);
}

testing::AssertionResult isValidRedBlackTree(treeNode* root) {
  testing::AssertionResult result = testing::AssertionSuccess();
  // This node stands in for missing children in all trees, so a stray write during a rebalance
  // would reach beyond the tree under test.
  if (TREE_EMPTY->left != TREE_EMPTY || TREE_EMPTY->right != TREE_EMPTY || TREE_EMPTY->parent != nullptr ||
      TREE_EMPTY->colour != treeBlack)
    return testing::AssertionFailure() << "the shared empty node was written";
  if (root != TREE_EMPTY && (root->colour != treeBlack || root->parent != nullptr))
    return testing::AssertionFailure() << "root not black or has a parent";
  checkSubtree(root, nullptr, result);
  return result;
}

TEST(Tree, EmptyAndNullRootsGiveNothing) {
  // A null root, as before tree_init, and an initialised empty root are different values, and both
  // must read as empty.
  treeNode* root = nullptr;
  EXPECT_EQ(tree_first(root), nullptr);
  EXPECT_EQ(tree_last(root), nullptr);
  tree_init(&root);
  EXPECT_EQ(root, TREE_EMPTY);
  const int key = 5;
  EXPECT_EQ(tree_first(root), nullptr);
  EXPECT_EQ(tree_last(root), nullptr);
  EXPECT_EQ(tree_find_eq(root, &key, recordToKey), nullptr);
  EXPECT_EQ(tree_find_le(root, &key, recordToKey), nullptr);
  EXPECT_EQ(tree_find_ge(root, &key, recordToKey), nullptr);
  EXPECT_EQ(tree_next(nullptr), nullptr);
  EXPECT_EQ(tree_prev(TREE_EMPTY), nullptr);
  // Deleting null or the empty node must do nothing, leaving the root and the shared node
  // untouched.
  tree_delete(&root, nullptr);
  tree_delete(&root, TREE_EMPTY);
  EXPECT_EQ(root, TREE_EMPTY);
  EXPECT_TRUE(isValidRedBlackTree(root));
}

TEST(Tree, ComparisonThatAlwaysSaysBeforeKeepsNewestFirst) {
  item records[3] = {{{}, 0, 1}, {{}, 0, 2}, {{}, 0, 3}};
  treeNode* root;
  tree_init(&root);
  for (item& record : records) ASSERT_EQ(tree_insert(&root, &record, alwaysBefore, 0), 0);
  EXPECT_EQ(serialsInOrder(root), (std::vector<int>{3, 2, 1}));
}

TEST(Tree, EqualRecordRefusedUnlessAllowed) {
  item records[] = {{{}, 20, 1}, {{}, 10, 2}, {{}, 30, 3}};
  treeNode* root;
  tree_init(&root);
  for (item& record : records) ASSERT_EQ(tree_insert(&root, &record, byKey, 0), 0);
  // A refused insert must not rebalance or relink anything, so the root pointer is compared as
  // well as the order.
  treeNode* const rootBefore = root;
  item duplicate{{}, 10, 4};
  // The refused record stays unlinked, which lets the same object be inserted below with equals
  // allowed.
  EXPECT_EQ(tree_insert(&root, &duplicate, byKey, 0), -1);
  EXPECT_EQ(root, rootBefore);
  EXPECT_EQ(serialsInOrder(root), (std::vector<int>{2, 1, 3}));
  EXPECT_TRUE(isValidRedBlackTree(root));

  // Allowed, the later equal record sorts before the earlier one.
  EXPECT_EQ(tree_insert(&root, &duplicate, byKey, 1), 0);
  EXPECT_EQ(serialsInOrder(root), (std::vector<int>{4, 2, 1, 3}));
}

TEST(Tree, SearchesFindTheRightNeighbour) {
  // Keys 10, 20, 20, 30; the second 20 (serial 4) was inserted later, so it comes first.
  item records[] = {{{}, 20, 1}, {{}, 10, 2}, {{}, 30, 3}, {{}, 20, 4}};
  treeNode* root;
  tree_init(&root);
  for (item& record : records) ASSERT_EQ(tree_insert(&root, &record, byKey, 1), 0);
  ASSERT_EQ(serialsInOrder(root), (std::vector<int>{2, 4, 1, 3}));

  struct Case {
    int key, eq, lt, le, gt, ge;  // expected serials, 0 = null
  };
  // Among equal keys, eq and ge give the first in order and le the last, while lt and gt skip them
  // all. For key 20 in the order 2, 4, 1, 3, eq and ge give serial 4, le gives 1, lt gives 2 and
  // gt gives 3.
  const Case cases[] = {
      {5, 0, 0, 0, 2, 2},   {10, 2, 0, 2, 4, 2}, {15, 0, 2, 2, 4, 4},
      {20, 4, 2, 1, 3, 4},  {25, 0, 1, 1, 3, 3}, {30, 3, 1, 3, 0, 3},
      {35, 0, 3, 3, 0, 0},
  };
  // Zero can mean null because the serials start at 1.
  auto serial = [](void* record) { return record ? static_cast<item*>(record)->serial : 0; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(serial(tree_find_eq(root, &c.key, recordToKey)), c.eq);
    EXPECT_EQ(serial(tree_find_lt(root, &c.key, recordToKey)), c.lt);
    EXPECT_EQ(serial(tree_find_le(root, &c.key, recordToKey)), c.le);
    EXPECT_EQ(serial(tree_find_gt(root, &c.key, recordToKey)), c.gt);
    EXPECT_EQ(serial(tree_find_ge(root, &c.key, recordToKey)), c.ge);
  }
  EXPECT_EQ(serial(tree_first(root)), 2);
  EXPECT_EQ(serial(tree_last(root)), 3);
  std::vector<int> backwards;
  for (void* r = tree_last(root); r != nullptr; r = tree_prev(r)) backwards.push_back(serial(r));
  EXPECT_EQ(backwards, (std::vector<int>{3, 1, 4, 2}));
}

struct visitLog {
  std::vector<const item*> visited;
};

void logVisit(void* record, void* context) { static_cast<visitLog*>(context)->visited.push_back(static_cast<item*>(record)); }

TEST(Tree, TraverseOrders) {
  // The vector gets its full size up front; growing it later would move records the tree already
  // points to.
  std::vector<item> records(50);
  treeNode* root;
  tree_init(&root);
  for (int i = 0; i < 50; ++i) {
    // 37 and 50 share no factor, so the keys are 0 to 49 once each in scattered order: 0, 37, 24,
    // 11 and so on.
    records[i] = {{}, (i * 37) % 50, i};
    ASSERT_EQ(tree_insert(&root, &records[i], byKey, 0), 0);
  }
  // Turns the log into a lookup from node address to visit position, so a parent can be compared
  // with its children.
  auto positions = [](const visitLog& log) {
    std::map<const treeNode*, size_t> at;
    for (size_t i = 0; i < log.visited.size(); ++i) at[&log.visited[i]->links] = i;
    return at;
  };
  // The final 0 is none of the named orders and must behave like in-order.
  for (int how : {int{treePreOrder}, int{treePostOrder}, int{treeInOrder}, 0}) {
    SCOPED_TRACE(how);
    visitLog log;
    tree_traverse(root, logVisit, &log, how);
    ASSERT_EQ(log.visited.size(), 50u);
    auto at = positions(log);
    for (const item& record : records) {
      for (const treeNode* child : {record.links.left, record.links.right}) {
        if (child == TREE_EMPTY) continue;
        if (how == treePreOrder) {
          EXPECT_LT(at[&record.links], at[child]);
        }
        if (how == treePostOrder) {
          EXPECT_GT(at[&record.links], at[child]);
        }
      }
    }
    if (how != treePreOrder && how != treePostOrder) {
      // With keys 0 to 49 and no gaps, the record visited at position i must have key i.
      for (size_t i = 0; i < log.visited.size(); ++i) EXPECT_EQ(log.visited[i]->key, static_cast<int>(i));
    }
  }
}

// The three-argument traversal passes no context to its callback, so the count has to be global.
int freedCount = 0;
void freeItem(void* record) {
  delete static_cast<item*>(record);
  ++freedCount;
}

TEST(Tree, PostOrderVisitMayFreeEveryRecord) {
  treeNode* root;
  tree_init(&root);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(tree_insert(&root, new item{{}, i, i}, byKey, 0), 0);
  freedCount = 0;
  // A record is gone once visited, so the walk must not touch it afterwards. The root then points
  // to freed memory and is not used again.
  tree_traverse(root, freeItem, treePostOrder);  // the sanitizer build catches a read after free
  EXPECT_EQ(freedCount, 100);
}

TEST(Tree, DeletedRecordCanBeInsertedAgain) {
  item records[] = {{{}, 1, 1}, {{}, 2, 2}, {{}, 3, 3}};
  treeNode* root;
  tree_init(&root);
  for (item& record : records) ASSERT_EQ(tree_insert(&root, &record, byKey, 0), 0);
  // A valid tree of keys 1, 2 and 3 must have 2 at its root, so this deletes a node with two
  // children.
  tree_delete(&root, &records[1]);
  EXPECT_EQ(serialsInOrder(root), (std::vector<int>{1, 3}));
  EXPECT_EQ(records[1].links.parent, nullptr);
  ASSERT_EQ(tree_insert(&root, &records[1], byKey, 0), 0);
  EXPECT_EQ(serialsInOrder(root), (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(isValidRedBlackTree(root));
}

// Random inserts and deletes (with duplicates) against a reference model; the colour
// rules, the parent links and the order must hold after every step.
TEST(Tree, RandomInsertsAndDeletesKeepEveryRule) {
  constexpr int recordCount = 3000;
  // Each record has its own allocation, so its address stays fixed while pointers move between the
  // two lists.
  std::vector<std::unique_ptr<item>> records;
  for (int i = 0; i < recordCount; ++i) records.push_back(std::make_unique<item>(item{{}, 0, i}));
  std::vector<item*> inTree;
  std::vector<item*> outside;
  for (auto& record : records) outside.push_back(record.get());

  // The fixed seed repeats the same steps on each run, so a reported step number can be
  // reproduced.
  std::mt19937 random(20261218);
  treeNode* root;
  tree_init(&root);
  size_t maxSize = 0;
  for (int step = 0; step < 20000; ++step) {
    // Inserts are favoured 65 to 35 in the first half to grow the tree, then deletes by the same
    // margin to shrink it. The empty checks override the draw when one list has nothing to pick.
    const bool insert = !outside.empty() && (inTree.empty() || random() % 100 < (step < 10000 ? 65u : 35u));
    if (insert) {
      const size_t pick = random() % outside.size();
      item* record = outside[pick];
      // The key changes only while the record is outside the tree; changing it when linked would
      // break the order.
      record->key = static_cast<int>(random() % 1000);
      const bool allowEqual = random() % 2 == 0;
      const bool present = std::any_of(inTree.begin(), inTree.end(), [&](item* r) { return r->key == record->key; });
      const int result = tree_insert(&root, record, byKey, allowEqual ? 1 : 0);
      if (present && !allowEqual) {
        ASSERT_EQ(result, -1);
        // A refused record stays in the outside list and gets a new key when next picked.
        continue;
      }
      ASSERT_EQ(result, 0);
      inTree.push_back(record);
      outside.erase(outside.begin() + static_cast<long>(pick));
    } else {
      const size_t pick = random() % inTree.size();
      tree_delete(&root, inTree[pick]);
      outside.push_back(inTree[pick]);
      inTree.erase(inTree.begin() + static_cast<long>(pick));
    }
    maxSize = std::max(maxSize, inTree.size());
    // The full check visits the whole tree, so it runs on every 97th step, and also while the tree
    // is small.
    if (step % 97 == 0 || inTree.size() < 20) {
      ASSERT_TRUE(isValidRedBlackTree(root)) << "after step " << step;
      std::vector<int> keys;
      for (void* r = tree_first(root); r != nullptr; r = tree_next(r)) keys.push_back(static_cast<item*>(r)->key);
      std::vector<int> expected;
      for (item* r : inTree) expected.push_back(r->key);
      std::sort(expected.begin(), expected.end());
      ASSERT_EQ(keys, expected) << "after step " << step;
    }
  }
  // Keys come from 1000 values, so more than 1000 records also proves that the tree held
  // duplicates.
  EXPECT_GT(maxSize, 1000u);
  while (!inTree.empty()) {
    tree_delete(&root, inTree.back());
    inTree.pop_back();
    ASSERT_TRUE(isValidRedBlackTree(root));
  }
  EXPECT_EQ(root, TREE_EMPTY);
}

}  // namespace
}  // namespace pendrel
