#pragma once
// A singly linked list of data pointers. The list owns its link nodes and never the data.
// A head node holding no data starts the list; `last` points at the final node (the head
// when the list is empty) so appending is immediate.

#include <cstdint>

namespace pendrel {

class singleLinkedList {
 public:
  using visit = void (*)(void* data);
  using compare = int (*)(const void* first, const void* second);

  singleLinkedList();
  ~singleLinkedList();
  singleLinkedList(const singleLinkedList&) = delete;
  singleLinkedList& operator=(const singleLinkedList&) = delete;

  // Both return 0, or -1 (nothing changed) when no node could be allocated.
  int add(void* data);
  int addFront(void* data);

  int32_t numberOfNodes() const { return count_; }
  void* getFirst() const;
  void removeFirst();
  // Unlinks every node holding data; returns how many.
  int32_t remove(const void* data);
  void markForDelete(const void* data);
  void deleteMarked();
  int find(const void* data) const;

  // The next node is taken before each call, so function may remove the node it is given
  // (but no other).
  void traverseList(visit function);

  void iteratorInit();
  void* iteratorGetNext();  // null at the end
  bool iteratorIsEnd() const;

  void* getNode(int32_t index) const;  // null when index is negative or not below the count

  // Selection sort by data (compare(a, b) < 0: a first; among equals the earliest stays
  // first). Nodes stay in place; data pointers and their delete marks move together.
  void sort(compare function);

 private:
  struct node {
    void* data;
    node* next;
    int32_t deleteMark;
  };

  void unlinkAfter(node* previous);
  template <typename Predicate>
  int32_t removeWhere(Predicate shouldRemove);

  node head_{nullptr, nullptr, 0};
  node* last_ = &head_;
  node* cursor_ = &head_;
  int32_t count_ = 0;
};

}  // namespace pendrel
