// AVL insertion with a rebalancing point and AVL deletion along a recorded path. The order in
// which nodes are visited elsewhere fixes the order of user callbacks, so the shapes these
// produce are part of the library's behaviour.
#include "mpi/attr/hbt.h"

#include <new>

#include "device/mpid.h"
#include "mpi/attr/keyval.h"
#include "mpi/core/error_codes.h"

MPID_SBHeader *MPIR_HBT_tree_pool = nullptr;
MPID_SBHeader *MPIR_HBT_node_pool = nullptr;

namespace {

int key_of(const HBT_node *node) { return node->keyval->handle; }

// The child on side -1 (left) or +1 (right).
HBT_node *&child(HBT_node *node, int side) { return side < 0 ? node->left : node->right; }

void set_balance(HBT_node *node, int balance) { node->balance = static_cast<short>(balance); }

// One step of a deletion path: a node (null for the tree head) and the side taken from it.
struct Step {
  HBT_node *node;
  int side;
};
// An AVL tree of 2^31 keys is less than 46 levels high.
constexpr int kPathLength = 100;

// The link that a step follows: the head's root or the node's child on that side.
HBT_node *&link_of(HBT *tree, const Step &step) {
  return step.node == nullptr ? tree->root : child(step.node, step.side);
}

}  // namespace

int MPIR_HBT_init() {
  MPIR_HBT_tree_pool = MPID_SBinit(sizeof(HBT), 5, 5);
  MPIR_HBT_node_pool = MPID_SBinit(sizeof(HBT_node), 20, 20);
  return MPIR_HBT_tree_pool != nullptr && MPIR_HBT_node_pool != nullptr ? 0 : MPIR_ERR_EXHAUSTED;
}

void MPIR_HBT_finalize() {
  if (MPIR_HBT_tree_pool != nullptr) MPID_SBdestroy(MPIR_HBT_tree_pool);
  if (MPIR_HBT_node_pool != nullptr) MPID_SBdestroy(MPIR_HBT_node_pool);
  MPIR_HBT_tree_pool = nullptr;
  MPIR_HBT_node_pool = nullptr;
}

int MPIR_HBT_new_tree(HBT **tree) {
  void *block = MPIR_HBT_tree_pool != nullptr ? MPID_SBalloc(MPIR_HBT_tree_pool) : nullptr;
  if (block == nullptr) return MPIR_ERR_EXHAUSTED;
  *tree = new (block) HBT{MPIR_HBT_COOKIE, 0, 1, nullptr};
  return 0;
}

int MPIR_HBT_new_node(MPIR_Keyval *keyval, void *value, HBT_node **node) {
  void *block = MPIR_HBT_node_pool != nullptr ? MPID_SBalloc(MPIR_HBT_node_pool) : nullptr;
  if (block == nullptr) return MPIR_ERR_EXHAUSTED;
  *node = new (block) HBT_node{MPIR_HBT_NODE_COOKIE, value, keyval, 0, nullptr, nullptr};
  return 0;
}

void MPIR_HBT_free_node(HBT_node *node) { MPID_SBfree(MPIR_HBT_node_pool, node); }

void MPIR_HBT_free_subtree(HBT_node *node) {
  if (node == nullptr) return;
  MPIR_HBT_free_subtree(node->left);
  MPIR_HBT_free_subtree(node->right);
  MPIR_HBT_free_node(node);
}

void MPIR_HBT_free_tree(HBT *tree) {
  MPIR_HBT_free_subtree(tree->root);
  MPID_SBfree(MPIR_HBT_tree_pool, tree);
}

int MPIR_HBT_lookup(HBT *tree, int key, HBT_node **node) {
  HBT_node *p = tree != nullptr ? tree->root : nullptr;
  while (p != nullptr && key != key_of(p)) p = key < key_of(p) ? p->left : p->right;
  *node = p;
  return 0;
}

int MPIR_HBT_insert(HBT *tree, HBT_node *node) {
  const int key = key_of(node);
  node->left = node->right = nullptr;
  node->balance = 0;
  if (tree->root == nullptr) {
    tree->root = node;
    tree->height = 1;
    return 0;
  }
  // s: the last node on the path with a non-zero balance (the root if none); s_parent its
  // parent, null for the head.
  HBT_node *s_parent = nullptr;
  HBT_node *s = tree->root;
  for (HBT_node *p = tree->root;;) {
    if (key == key_of(p)) return 0;
    HBT_node *&next = key < key_of(p) ? p->left : p->right;
    if (next == nullptr) {
      next = node;
      break;
    }
    if (next->balance != 0) {
      s_parent = p;
      s = next;
    }
    p = next;
  }
  const int a = key < key_of(s) ? -1 : 1;
  HBT_node *r = child(s, a);
  for (HBT_node *p = r; p != node;) {
    const int side = key < key_of(p) ? -1 : 1;
    set_balance(p, side);
    p = child(p, side);
  }
  if (s->balance == 0) {
    set_balance(s, a);
    ++tree->height;
    return 0;
  }
  if (s->balance == -a) {
    set_balance(s, 0);
    return 0;
  }
  HBT_node *top;
  if (r->balance == a) {
    child(s, a) = child(r, -a);
    child(r, -a) = s;
    set_balance(s, 0);
    set_balance(r, 0);
    top = r;
  } else {
    top = child(r, -a);
    child(r, -a) = child(top, a);
    child(top, a) = r;
    child(s, a) = child(top, -a);
    child(top, -a) = s;
    const int was = top->balance;
    set_balance(s, was == a ? -a : 0);
    set_balance(r, was == -a ? a : 0);
    set_balance(top, 0);
  }
  if (s_parent == nullptr)
    tree->root = top;
  else if (s == s_parent->right)
    s_parent->right = top;
  else
    s_parent->left = top;
  return 0;
}

int MPIR_HBT_delete(HBT *tree, int key, HBT_node **removed) {
  Step path[kPathLength];
  int last = 0;
  path[0] = {nullptr, 1};
  HBT_node *p = tree->root;
  while (p != nullptr && key != key_of(p)) {
    const int side = key < key_of(p) ? -1 : 1;
    if (last + 1 >= kPathLength) return 0;
    path[++last] = {p, side};
    p = child(p, side);
  }
  if (p == nullptr) return 0;

  // p sits at position k, below its parent at k - 1.
  const int k = last + 1;
  HBT_node *&link = link_of(tree, path[k - 1]);
  int start;
  if (p->right == nullptr || p->left == nullptr) {
    link = p->right == nullptr ? p->left : p->right;
    if (k - 1 == 0) --tree->height;
    start = k - 1;
  } else if (p->right->left == nullptr) {
    HBT_node *r = p->right;
    r->left = p->left;
    r->balance = p->balance;
    link = r;
    path[k] = {r, 1};
    start = k;
  } else {
    // The leftmost node q of the right subtree takes p's place.
    if (k + 1 >= kPathLength) return 0;
    int at = k + 1;
    path[at] = {p->right, -1};
    HBT_node *q = p->right->left;
    while (q->left != nullptr) {
      if (at + 1 >= kPathLength) return 0;
      path[++at] = {q, -1};
      q = q->left;
    }
    path[at].node->left = q->right;
    q->left = p->left;
    q->right = p->right;
    q->balance = p->balance;
    link = q;
    path[k] = {q, 1};
    start = at;
  }

  // Back up the path while subtrees keep losing height.
  for (int at = start; at >= 1; --at) {
    HBT_node *n = path[at].node;
    const int d = path[at].side;
    if (n->balance == 0) {
      set_balance(n, -d);
      break;
    }
    if (n->balance == d) {
      set_balance(n, 0);
      if (at == 1) --tree->height;
      continue;
    }
    HBT_node *b = child(n, -d);
    HBT_node *top;
    bool shorter = true;
    if (b->balance != d) {
      child(n, -d) = child(b, d);
      child(b, d) = n;
      if (b->balance == 0) {
        set_balance(b, d);
        shorter = false;
      } else {
        set_balance(b, 0);
        set_balance(n, 0);
      }
      top = b;
    } else {
      HBT_node *g = child(b, d);
      child(n, -d) = child(g, d);
      child(b, d) = child(g, -d);
      child(g, d) = n;
      child(g, -d) = b;
      const int was = g->balance;
      set_balance(b, was == d ? -d : 0);
      set_balance(n, was == -d ? d : 0);
      set_balance(g, 0);
      top = g;
    }
    link_of(tree, path[at - 1]) = top;
    if (!shorter) break;
    if (at == 1) --tree->height;
  }
  *removed = p;
  return 0;
}
