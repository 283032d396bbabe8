#pragma once
// An ordered red-black tree whose records are their own nodes: every stored record begins
// with a treeNode, and the tree links records through those fields and never allocates.
// A tree is one root pointer; every missing child of every tree is the shared empty node
// TREE_EMPTY, so an empty tree's root points at it. The empty node is never written, so
// any number of trees (and threads working on different trees) may share it.
//
// Order comes from a comparison function passed to every call, returning a negative
// number, 0 or a positive number (normally -1, 0, 1); negative means the first argument
// sorts first. tree_insert calls it as (new record, record in tree); the searches call it
// as (record in tree, key). Equal records, when allowed, go left, so a record inserted
// later sorts before earlier equal ones: a comparison that always returns -1 keeps
// records newest first.

#include <cstdint>

namespace pendrel {

enum : int32_t { treeBlack = 0, treeRed = 1 };

// The node header. Records embed it as their first member (so a record pointer is a node
// pointer); the field order is fixed.
struct treeNode {
  treeNode* left;
  treeNode* right;
  treeNode* parent;  // null at the root
  int32_t colour;    // treeRed or treeBlack
};

// Read-only storage: a write to the empty node would corrupt every tree, so it faults instead.
extern const treeNode treeEmptyNode;
inline treeNode* const TREE_EMPTY = const_cast<treeNode*>(&treeEmptyNode);

using treeCompare = int (*)(const void* first, const void* second);
using treeVisit = void (*)(void* record);
using treeVisitWith = void (*)(void* record, void* context);

enum : int { treePreOrder = 1, treePostOrder = 2, treeInOrder = 3 };

void tree_init(treeNode** root);
// 0 when inserted; -1 (tree unchanged) when an equal record exists and allowEqual is 0.
int tree_insert(treeNode** root, void* record, treeCompare compare, int16_t allowEqual);
// Unlinks a record of this tree; null and the empty node are ignored. The record's links
// are reset, so it may be inserted again.
void tree_delete(treeNode** root, void* record);

// The searches take the root node (a null root reads as an empty tree) and return the
// record found or null.
void* tree_find_eq(treeNode* root, const void* key, treeCompare compare);  // first equal
void* tree_find_lt(treeNode* root, const void* key, treeCompare compare);  // last before
void* tree_find_le(treeNode* root, const void* key, treeCompare compare);  // last not after
void* tree_find_gt(treeNode* root, const void* key, treeCompare compare);  // first after
void* tree_find_ge(treeNode* root, const void* key, treeCompare compare);  // first not before

void* tree_first(treeNode* root);
void* tree_last(treeNode* root);
void* tree_next(void* record);
void* tree_prev(void* record);

// Calls function for every record: how 1 = pre-order (record, left, right), 2 = post-order
// (left, right, record), anything else = in-order. In post-order the function may free
// the record it is given: nothing of it is read after the call.
void tree_traverse(treeNode* root, treeVisit function, int how);
void tree_traverse(treeNode* root, treeVisitWith function, void* context, int how);

}  // namespace pendrel
