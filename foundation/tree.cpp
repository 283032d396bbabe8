/*
 * Keeps records in order by relinking the headers they carry. Insertion hangs a red node at the
 * bottom, deletion takes a node out, and the fix-ups then recolour and rotate until no red node
 * has a red child and all paths hold equally many black nodes. Searches follow a single path down,
 * so their comparison must agree with the order in which the records were inserted.
 */
#include "foundation/tree.h"

namespace pendrel {

// Black, with its children pointing at itself, so a walk that steps past a leaf stays put.
extern const treeNode treeEmptyNode = {const_cast<treeNode*>(&treeEmptyNode), const_cast<treeNode*>(&treeEmptyNode),
                                       nullptr, treeBlack};

namespace {

bool isReal(const treeNode* node) { return node != nullptr && node != TREE_EMPTY; }
// Null and the empty node count as black, so the fix-ups can test a root's parent or a missing
// child directly.
bool isRed(const treeNode* node) { return isReal(node) && node->colour == treeRed; }

treeNode* leftmost(treeNode* node) {
  while (isReal(node->left)) node = node->left;
  return node;
}

treeNode* rightmost(treeNode* node) {
  while (isReal(node->right)) node = node->right;
  return node;
}

// Puts `replacement` (possibly the empty node) where `node` hangs under its parent.
void replaceChild(treeNode** root, treeNode* node, treeNode* replacement) {
  if (node->parent == nullptr) {
    *root = replacement;
  } else if (node == node->parent->left) {
    node->parent->left = replacement;
  } else {
    node->parent->right = replacement;
  }
  // The empty node must not be written. The replaced node keeps its own links; callers reset them.
  if (isReal(replacement)) replacement->parent = node->parent;
}

void rotateLeft(treeNode** root, treeNode* node) {
  // node->right must be real, as its links are written below. With 10 above 20 and 15 as left
  // child of 20, 20 moves up, 10 becomes its left child and 15 the right child of 10.
  treeNode* pivot = node->right;
  node->right = pivot->left;
  if (isReal(pivot->left)) pivot->left->parent = node;
  replaceChild(root, node, pivot);
  pivot->left = node;
  node->parent = pivot;
}

void rotateRight(treeNode** root, treeNode* node) {
  treeNode* pivot = node->left;
  node->left = pivot->right;
  if (isReal(pivot->right)) pivot->right->parent = node;
  replaceChild(root, node, pivot);
  pivot->right = node;
  node->parent = pivot;
}

void insertFixUp(treeNode** root, treeNode* node) {
  while (isRed(node->parent)) {
    treeNode* parent = node->parent;
    treeNode* grand = parent->parent;  // exists: a red node is never the root
    const bool parentIsLeft = parent == grand->left;
    treeNode* uncle = parentIsLeft ? grand->right : grand->left;
    // With a red uncle the grandparent passes its black to both children. Path counts stay equal,
    // but the grandparent, now red, may clash with its own parent, so checking resumes there.
    if (isRed(uncle)) {
      parent->colour = treeBlack;
      uncle->colour = treeBlack;
      grand->colour = treeRed;
      node = grand;
      continue;
    }
    if (parentIsLeft) {
      // An inner grandchild is turned outward first: 30 over 10 over 20 becomes 30 over 20 over
      // 10, and the names are exchanged to match. Rotating at 30 then leaves black 20 above red 10
      // and 30, which ends the loop.
      if (node == parent->right) {
        rotateLeft(root, parent);
        node = parent;
        parent = node->parent;
      }
      parent->colour = treeBlack;
      grand->colour = treeRed;
      rotateRight(root, grand);
    } else {
      if (node == parent->left) {
        rotateRight(root, parent);
        node = parent;
        parent = node->parent;
      }
      parent->colour = treeBlack;
      grand->colour = treeRed;
      rotateLeft(root, grand);
    }
  }
  (*root)->colour = treeBlack;
}

// Restores the colour rules after a black position was removed. `node` took that position
// and may be the empty node, which carries no parent link, so its parent travels beside it.
void deleteFixUp(treeNode** root, treeNode* node, treeNode* parent) {
  // Paths through node are one black short here. A red node ends the loop because painting it
  // black makes up the loss; at the root the shortage affects all paths alike.
  while (node != *root && !isRed(node) && parent != nullptr) {
    if (node == parent->left) {
      treeNode* sibling = parent->right;
      // The sibling is real, since its side still has the black that node's side lacks. A red one
      // is rotated above the parent so the cases below start with a black sibling.
      if (isRed(sibling)) {
        sibling->colour = treeBlack;
        parent->colour = treeRed;
        rotateLeft(root, parent);
        sibling = parent->right;
      }
      // Without a red child to use, reddening the sibling makes both sides equally short, and the
      // shortage moves up to the parent.
      if (!isRed(sibling->left) && !isRed(sibling->right)) {
        sibling->colour = treeRed;
        node = parent;
        parent = node->parent;
        continue;
      }
      // The final rotation needs a red child on the far side; if only the near one is red, this
      // moves a red there.
      if (!isRed(sibling->right)) {
        sibling->left->colour = treeBlack;
        sibling->colour = treeRed;
        rotateRight(root, sibling);
        sibling = parent->right;
      }
      sibling->colour = parent->colour;
      parent->colour = treeBlack;
      sibling->right->colour = treeBlack;
      rotateLeft(root, parent);
    } else {
      treeNode* sibling = parent->left;
      if (isRed(sibling)) {
        sibling->colour = treeBlack;
        parent->colour = treeRed;
        rotateRight(root, parent);
        sibling = parent->left;
      }
      if (!isRed(sibling->left) && !isRed(sibling->right)) {
        sibling->colour = treeRed;
        node = parent;
        parent = node->parent;
        continue;
      }
      if (!isRed(sibling->left)) {
        sibling->right->colour = treeBlack;
        sibling->colour = treeRed;
        rotateLeft(root, sibling);
        sibling = parent->left;
      }
      sibling->colour = parent->colour;
      parent->colour = treeBlack;
      sibling->left->colour = treeBlack;
      rotateRight(root, parent);
    }
    // The rotation has supplied the missing black. Moving to the root ends on a node that may be
    // painted black without harm.
    node = *root;
    break;
  }
  if (isReal(node)) node->colour = treeBlack;
}

void traverseNode(treeNode* node, treeVisitWith function, void* context, int how) {
  if (!isReal(node)) return;
  treeNode* left = node->left;
  treeNode* right = node->right;
  if (how == treePreOrder) function(node, context);
  traverseNode(left, function, context, how);
  if (how != treePreOrder && how != treePostOrder) function(node, context);
  traverseNode(right, function, context, how);
  if (how == treePostOrder) function(node, context);
}

// A function pointer need not fit in a void pointer, so the context is the address of the caller's
// function pointer, which outlives the traversal.
void callPlain(void* record, void* function) { (*static_cast<treeVisit*>(function))(record); }

}  // namespace

void tree_init(treeNode** root) { *root = TREE_EMPTY; }

int tree_insert(treeNode** root, void* record, treeCompare compare, int16_t allowEqual) {
  auto* node = static_cast<treeNode*>(record);
  if (*root == nullptr) *root = TREE_EMPTY;
  treeNode* parent = nullptr;
  bool goesLeft = false;
  for (treeNode* current = *root; isReal(current);) {
    const int order = compare(node, current);
    if (order == 0 && allowEqual == 0) return -1;
    parent = current;
    goesLeft = order <= 0;
    current = goesLeft ? current->left : current->right;
  }
  node->left = TREE_EMPTY;
  node->right = TREE_EMPTY;
  node->parent = parent;
  // Red adds no black to the path, so only the rule against red under red can break.
  node->colour = treeRed;
  if (parent == nullptr) {
    *root = node;
  } else if (goesLeft) {
    parent->left = node;
  } else {
    parent->right = node;
  }
  insertFixUp(root, node);
  return 0;
}

void tree_delete(treeNode** root, void* record) {
  auto* node = static_cast<treeNode*>(record);
  if (!isReal(node)) return;
  int32_t removedColour = node->colour;
  treeNode* moved;         // what takes the removed position (may be the empty node)
  treeNode* movedParent;   // its parent afterwards
  if (!isReal(node->left)) {
    moved = node->right;
    movedParent = node->parent;
    replaceChild(root, node, node->right);
  } else if (!isReal(node->right)) {
    moved = node->left;
    movedParent = node->parent;
    replaceChild(root, node, node->left);
  } else {
    // Records cannot be copied, so the successor itself is relinked into the record's place.
    treeNode* successor = leftmost(node->right);
    // The successor takes the record's colour, so the colour that disappears is the one at the
    // successor's old place.
    removedColour = successor->colour;
    moved = successor->right;
    // As the record's right child, the successor moves up with its right subtree, so the gap lies
    // directly below it.
    if (successor->parent == node) {
      movedParent = successor;
    } else {
      movedParent = successor->parent;
      replaceChild(root, successor, successor->right);
      successor->right = node->right;
      successor->right->parent = successor;
    }
    replaceChild(root, node, successor);
    successor->left = node->left;
    successor->left->parent = successor;
    successor->colour = node->colour;
  }
  node->left = TREE_EMPTY;
  node->right = TREE_EMPTY;
  node->parent = nullptr;
  if (removedColour == treeBlack) deleteFixUp(root, moved, movedParent);
}

void* tree_find_eq(treeNode* root, const void* key, treeCompare compare) {
  treeNode* found = nullptr;
  for (treeNode* node = root; isReal(node);) {
    const int order = compare(node, key);
    // A match is kept while the walk goes on to the left, where earlier equal records may be; the
    // last match seen wins.
    if (order == 0) found = node;
    node = order < 0 ? node->right : node->left;
  }
  return found;
}

void* tree_find_lt(treeNode* root, const void* key, treeCompare compare) {
  treeNode* found = nullptr;
  for (treeNode* node = root; isReal(node);) {
    // Each fitting record is kept and a later one sought to its right. With 20 above 10 and 30,
    // key 25 keeps 20, rejects 30 and returns 20.
    if (compare(node, key) < 0) {
      found = node;
      node = node->right;
    } else {
      node = node->left;
    }
  }
  return found;
}

void* tree_find_le(treeNode* root, const void* key, treeCompare compare) {
  treeNode* found = nullptr;
  for (treeNode* node = root; isReal(node);) {
    if (compare(node, key) <= 0) {
      found = node;
      node = node->right;
    } else {
      node = node->left;
    }
  }
  return found;
}

void* tree_find_gt(treeNode* root, const void* key, treeCompare compare) {
  treeNode* found = nullptr;
  for (treeNode* node = root; isReal(node);) {
    if (compare(node, key) > 0) {
      found = node;
      node = node->left;
    } else {
      node = node->right;
    }
  }
  return found;
}

void* tree_find_ge(treeNode* root, const void* key, treeCompare compare) {
  treeNode* found = nullptr;
  for (treeNode* node = root; isReal(node);) {
    if (compare(node, key) >= 0) {
      found = node;
      node = node->left;
    } else {
      node = node->right;
    }
  }
  return found;
}

void* tree_first(treeNode* root) { return isReal(root) ? leftmost(root) : nullptr; }
void* tree_last(treeNode* root) { return isReal(root) ? rightmost(root) : nullptr; }

void* tree_next(void* record) {
  auto* node = static_cast<treeNode*>(record);
  if (!isReal(node)) return nullptr;
  // The next record is the leftmost of the right subtree, or else the first ancestor reached from
  // its left side. From the last record the climb ends at the root and returns null.
  if (isReal(node->right)) return leftmost(node->right);
  while (node->parent != nullptr && node == node->parent->right) node = node->parent;
  return node->parent;
}

void* tree_prev(void* record) {
  auto* node = static_cast<treeNode*>(record);
  if (!isReal(node)) return nullptr;
  if (isReal(node->left)) return rightmost(node->left);
  while (node->parent != nullptr && node == node->parent->left) node = node->parent;
  return node->parent;
}

void tree_traverse(treeNode* root, treeVisit function, int how) {
  traverseNode(root, callPlain, &function, how);
}

void tree_traverse(treeNode* root, treeVisitWith function, void* context, int how) {
  traverseNode(root, function, context, how);
}

}  // namespace pendrel
