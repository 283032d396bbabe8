/*
 * Links and unlinks nodes behind a head node that holds no data, so the first element needs no
 * separate case. Removals all go through unlinkAfter, which keeps the count, the final-node
 * pointer and the cursor valid. The cursor rests on the node last handed out; iteratorInit puts it
 * back on the head before a new pass.
 */
#include "foundation/single_linked_list.h"

#include <new>
#include <utility>

namespace pendrel {

singleLinkedList::singleLinkedList() = default;

singleLinkedList::~singleLinkedList() {
  while (head_.next != nullptr) unlinkAfter(&head_);
}

int singleLinkedList::add(void* data) {
  node* added = new (std::nothrow) node{data, nullptr, 0};
  if (added == nullptr) return -1;
  last_->next = added;
  last_ = added;
  ++count_;
  return 0;
}

int singleLinkedList::addFront(void* data) {
  node* added = new (std::nothrow) node{data, head_.next, 0};
  if (added == nullptr) return -1;
  head_.next = added;
  // In an empty list the new node is also the final one; without this the next add would overwrite
  // head_.next and lose it.
  if (last_ == &head_) last_ = added;
  ++count_;
  return 0;
}

void* singleLinkedList::getFirst() const { return head_.next ? head_.next->data : nullptr; }

void singleLinkedList::removeFirst() {
  if (head_.next != nullptr) unlinkAfter(&head_);
}

// Frees previous->next, keeping `last` and the cursor on live nodes.
void singleLinkedList::unlinkAfter(node* previous) {
  node* gone = previous->next;
  previous->next = gone->next;
  if (last_ == gone) last_ = previous;
  // Stepping back keeps an iteration going: in A, B, C with the cursor on B, removing B leaves it
  // on A, and iteratorGetNext returns C.
  if (cursor_ == gone) cursor_ = previous;
  delete gone;
  --count_;
}

template <typename Predicate>
int32_t singleLinkedList::removeWhere(Predicate shouldRemove) {
  int32_t removed = 0;
  node* previous = &head_;
  while (previous->next != nullptr) {
    if (shouldRemove(*previous->next)) {
      // previous stays where it is, because its new next node has not been tested yet;
      // neighbouring matches are thus both removed.
      unlinkAfter(previous);
      ++removed;
    } else {
      previous = previous->next;
    }
  }
  return removed;
}

int32_t singleLinkedList::remove(const void* data) {
  return removeWhere([data](const node& n) { return n.data == data; });
}

void singleLinkedList::markForDelete(const void* data) {
  for (node* n = head_.next; n != nullptr; n = n->next) {
    if (n->data == data) n->deleteMark = 1;
  }
}

void singleLinkedList::deleteMarked() {
  removeWhere([](const node& n) { return n.deleteMark != 0; });
}

int singleLinkedList::find(const void* data) const {
  for (const node* n = head_.next; n != nullptr; n = n->next) {
    if (n->data == data) return 1;
  }
  return 0;
}

void singleLinkedList::traverseList(visit function) {
  for (node* n = head_.next; n != nullptr;) {
    node* next = n->next;
    function(n->data);
    n = next;
  }
}

void singleLinkedList::iteratorInit() { cursor_ = &head_; }

void* singleLinkedList::iteratorGetNext() {
  if (cursor_->next == nullptr) return nullptr;
  cursor_ = cursor_->next;
  return cursor_->data;
}

bool singleLinkedList::iteratorIsEnd() const { return cursor_->next == nullptr; }

void* singleLinkedList::getNode(int32_t index) const {
  if (index < 0 || index >= count_) return nullptr;
  const node* n = head_.next;
  for (int32_t i = 0; i < index; ++i) n = n->next;
  return n->data;
}

void singleLinkedList::sort(compare function) {
  for (node* place = head_.next; place != nullptr; place = place->next) {
    node* smallest = place;
    for (node* other = place->next; other != nullptr; other = other->next) {
      if (function(other->data, smallest->data) < 0) smallest = other;
    }
    // Only contents are exchanged, so links and last_ need no repair, but a cursor's node may now
    // hold other data.
    std::swap(place->data, smallest->data);
    std::swap(place->deleteMark, smallest->deleteMark);
  }
}

}  // namespace pendrel
