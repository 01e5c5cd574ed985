// The height-balanced (AVL) tree that holds one communicator's attributes, ordered by keyval
// handle. Its heads and nodes come from two block pools.
#pragma once

struct MPID_SBHeader;
struct MPIR_Keyval;

constexpr unsigned MPIR_HBT_COOKIE = 0x03b7c007;
constexpr unsigned MPIR_HBT_NODE_COOKIE = 0x03b740de;

struct HBT_node {
  unsigned int cookie;
  void *value;          // the attribute value: pointer-sized from C, an INTEGER from Fortran
  MPIR_Keyval *keyval;  // the node's key is keyval->handle
  short balance;        // height of the right subtree minus that of the left: -1, 0 or +1
  HBT_node *left;       // smaller keys
  HBT_node *right;      // larger keys
};

struct HBT {
  unsigned int cookie;
  int height;     // 0 when empty, 1 for a single node
  int ref_count;  // communicators sharing the tree
  HBT_node *root;
};

// The pools, made by MPIR_HBT_init (5 heads, 20 nodes, growing by as many) and destroyed by
// MPIR_HBT_finalize; null outside that span.
extern MPID_SBHeader *MPIR_HBT_tree_pool;
extern MPID_SBHeader *MPIR_HBT_node_pool;
// Returns 0, or MPIR_ERR_EXHAUSTED when a pool cannot be made.
int MPIR_HBT_init();
void MPIR_HBT_finalize();

// An empty tree with one holder; 0, or MPIR_ERR_EXHAUSTED when the pool has no block.
int MPIR_HBT_new_tree(HBT **tree);
// A detached node; 0, or MPIR_ERR_EXHAUSTED when the pool has no block.
int MPIR_HBT_new_node(MPIR_Keyval *keyval, void *value, HBT_node **node);
void MPIR_HBT_free_node(HBT_node *node);
void MPIR_HBT_free_subtree(HBT_node *node);
// Frees every node, then the head.
void MPIR_HBT_free_tree(HBT *tree);

// Stores the node of the key, or null. Returns 0.
int MPIR_HBT_lookup(HBT *tree, int key, HBT_node **node);
// Hangs the node in by its key and rebalances; a key already there leaves the tree as it
// was. Returns 0.
int MPIR_HBT_insert(HBT *tree, HBT_node *node);
// Unlinks the node of the key and rebalances, storing it in *removed; an absent key leaves
// *removed alone. Returns 0.
int MPIR_HBT_delete(HBT *tree, int key, HBT_node **removed);
