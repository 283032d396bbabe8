// Insert, find and delete in the intrusive tree, with records in a shuffled key order.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "foundation/tree.h"

namespace {

// The records live in a vector and carry their own tree links, so the vector must not grow while
// they are linked. One benchmark fills and empties the tree on each pass; the other fills it once
// and times only lookups.
struct item {
  pendrel::treeNode links;
  int key;
};

// Comparing instead of subtracting cannot overflow.
int byKey(const void* a, const void* b) {
  const int x = static_cast<const item*>(a)->key, y = static_cast<const item*>(b)->key;
  return x < y ? -1 : (x > y ? 1 : 0);
}

int toKey(const void* record, const void* key) {
  const int x = static_cast<const item*>(record)->key, y = *static_cast<const int*>(key);
  return x < y ? -1 : (x > y ? 1 : 0);
}

std::vector<item> shuffledItems(size_t count) {
  std::vector<item> items(count);
  for (size_t i = 0; i < count; ++i) items[i].key = static_cast<int>(i);
  // A fixed seed gives the same order in every run.
  std::shuffle(items.begin(), items.end(), std::mt19937(1));
  return items;
}

void treeInsertDelete(benchmark::State& state) {
  std::vector<item> items = shuffledItems(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    pendrel::treeNode* root;
    pendrel::tree_init(&root);
    for (item& record : items) pendrel::tree_insert(&root, &record, byKey, 0);
    // Emptying the tree frees every record's links for the next pass.
    for (item& record : items) pendrel::tree_delete(&root, &record);
    benchmark::DoNotOptimize(root);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(treeInsertDelete)->Arg(100)->Arg(10000)->Arg(100000);

void treeFind(benchmark::State& state) {
  std::vector<item> items = shuffledItems(static_cast<size_t>(state.range(0)));
  pendrel::treeNode* root;
  pendrel::tree_init(&root);
  for (item& record : items) pendrel::tree_insert(&root, &record, byKey, 0);
  int key = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(pendrel::tree_find_eq(root, &key, toKey));
    // 7919 shares no factor with the sizes used, so every key is visited before one repeats; with
    // 100 records the keys go 0, 19, 38. Each lookup finds a record.
    key = (key + 7919) % static_cast<int>(state.range(0));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(treeFind)->Arg(100)->Arg(10000)->Arg(100000);

}  // namespace
