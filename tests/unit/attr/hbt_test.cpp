// The attribute tree on its own: keys are the handles of stand-in keyval records.
#include "mpi/attr/hbt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <vector>

#include "device/block_pool.h"
#include "mpi/attr/keyval.h"

namespace {

class Tree : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(MPIR_HBT_init(), 0);
    ASSERT_EQ(MPIR_HBT_new_tree(&tree_), 0);
    for (int k = 0; k < kKeys; ++k) keyvals_[k].handle = k;
  }
  void TearDown() override {
    MPIR_HBT_free_tree(tree_);
    EXPECT_EQ(MPIR_HBT_node_pool->ninuse, 0);
    EXPECT_EQ(MPIR_HBT_tree_pool->ninuse, 0);
    MPIR_HBT_finalize();
  }

  void insert(int key) {
    HBT_node *node;
    ASSERT_EQ(MPIR_HBT_new_node(&keyvals_[key], nullptr, &node), 0);
    ASSERT_EQ(MPIR_HBT_insert(tree_, node), 0);
  }
  void remove(int key) {
    HBT_node *removed = nullptr;
    ASSERT_EQ(MPIR_HBT_delete(tree_, key, &removed), 0);
    ASSERT_NE(removed, nullptr);
    EXPECT_EQ(removed->keyval->handle, key);
    MPIR_HBT_free_node(removed);
  }

  // Walks the tree checking order and every balance; returns the subtree's height.
  int check(const HBT_node *node, std::vector<int> *keys) {
    if (node == nullptr) return 0;
    const int left = check(node->left, keys);
    keys->push_back(node->keyval->handle);
    const int right = check(node->right, keys);
    EXPECT_EQ(node->balance, right - left) << "at key " << node->keyval->handle;
    EXPECT_LE(std::abs(right - left), 1) << "at key " << node->keyval->handle;
    EXPECT_EQ(node->cookie, MPIR_HBT_NODE_COOKIE);
    return 1 + std::max(left, right);
  }
  void expect_tree(const std::set<int> &expected) {
    std::vector<int> keys;
    EXPECT_EQ(check(tree_->root, &keys), tree_->height);
    EXPECT_EQ(keys, std::vector<int>(expected.begin(), expected.end()));
  }
  int root() const { return tree_->root->keyval->handle; }

  static constexpr int kKeys = 256;
  MPIR_Keyval keyvals_[kKeys] = {};
  HBT *tree_ = nullptr;
};

TEST_F(Tree, IncreasingKeysGiveAPerfectTree) {
  EXPECT_EQ(tree_->cookie, MPIR_HBT_COOKIE);
  EXPECT_EQ(tree_->height, 0);
  EXPECT_EQ(tree_->ref_count, 1);
  for (int k = 1; k <= 7; ++k) insert(k);
  expect_tree({1, 2, 3, 4, 5, 6, 7});
  EXPECT_EQ(tree_->height, 3);
  EXPECT_EQ(root(), 4);
  EXPECT_EQ(tree_->root->right->keyval->handle, 6);
  // The root's right child has a left child: the leftmost of the right subtree takes over.
  remove(4);
  EXPECT_EQ(root(), 5);
  expect_tree({1, 2, 3, 5, 6, 7});
  remove(5);  // now the right child has none: it takes the root's place
  EXPECT_EQ(root(), 6);
  expect_tree({1, 2, 3, 6, 7});
}

TEST_F(Tree, LookupInsertAndDeleteOfPresentAndAbsentKeys) {
  for (int k : {10, 5, 15}) insert(k);
  HBT_node *node = nullptr;
  ASSERT_EQ(MPIR_HBT_lookup(tree_, 5, &node), 0);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->keyval, &keyvals_[5]);
  ASSERT_EQ(MPIR_HBT_lookup(tree_, 7, &node), 0);
  EXPECT_EQ(node, nullptr);
  // A second node with a key already there is not hung in.
  HBT_node *twin;
  ASSERT_EQ(MPIR_HBT_new_node(&keyvals_[5], nullptr, &twin), 0);
  ASSERT_EQ(MPIR_HBT_insert(tree_, twin), 0);
  MPIR_HBT_lookup(tree_, 5, &node);
  EXPECT_NE(node, twin);
  MPIR_HBT_free_node(twin);
  HBT_node *removed = twin;
  ASSERT_EQ(MPIR_HBT_delete(tree_, 7, &removed), 0);
  EXPECT_EQ(removed, twin);  // left alone
  expect_tree({5, 10, 15});
  for (int k : {10, 5, 15}) remove(k);
  EXPECT_EQ(tree_->root, nullptr);
  EXPECT_EQ(tree_->height, 0);
}

// Random insertions and deletions against a reference set: order, balances and height hold
// after every step, through every rotation of both routines.
TEST_F(Tree, RandomChangesKeepTheTreeBalanced) {
  std::mt19937 random(20240607);
  std::uniform_int_distribution<int> key(0, kKeys - 1);
  std::set<int> expected;
  for (int step = 0; step < 4000; ++step) {
    const int k = key(random);
    const bool grow = step < 2000 ? random() % 3 != 0 : random() % 3 == 0;
    if (expected.count(k) != 0 && !grow) {
      remove(k);
      expected.erase(k);
    } else if (expected.count(k) == 0 && grow) {
      insert(k);
      expected.insert(k);
    }
    expect_tree(expected);
    // An AVL tree of n keys is less than 1.4405 log2(n + 2) - 0.3277 high.
    EXPECT_LT(tree_->height, 1.4405 * std::log2(expected.size() + 2.0) - 0.3277);
    if (HasFailure()) FAIL() << "after step " << step << " on key " << k;
  }
}

}  // namespace
