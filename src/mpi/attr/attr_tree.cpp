// The attribute tree of a communicator: creation, sharing, the copy made by a duplication
// and the deletion that comes with the last holder.
#include "mpi/attr/attr_tree.h"

#include "mpi/attr/hbt.h"
#include "mpi/attr/keyval.h"
#include "mpi/core/binding.h"
#include "mpi/core/communicator_record.h"
#include "mpi/core/error_catalogue.h"

namespace {

// A node's keyval must still be a keyval record; otherwise the failure is raised on the
// communicator, without a routine name, and returned.
int check_node_keyval(MPIR_Communicator *comm, const HBT_node *node) {
  const unsigned cookie = node->keyval->cookie;
  if (cookie == MPIR_KEYVAL_COOKIE) return MPI_SUCCESS;
  MPIR_Binding b(nullptr, R"(src\context\attr_util)");
  b.set_comm(comm);
  return b.raise(b.message<MPI_ERR_INTERN, MPIR_KIND_ATTR_COOKIE>(cookie));
}

int MPIR_Attr_copy_node(MPIR_Communicator *old, MPIR_Communicator *newcomm, HBT_node *node) {
  if (const int code = check_node_keyval(old, node)) return code;
  MPIR_Keyval *key = node->keyval;
  if (!MPIR_Keyval_has_copy(key)) return MPI_SUCCESS;
  void *value = nullptr;
  bool copy = false;
  if (const int code = MPIR_Keyval_call_copy(key, old->handle, node->value, &value, &copy))
    return MPIR_Err_setmsg<MPI_ERR_OTHER, MPIR_KIND_ATTR_COPY_FAILED>(nullptr, code);
  if (!copy) return MPI_SUCCESS;
  HBT_node *copied;
  if (MPIR_HBT_new_node(key, value, &copied) != MPI_SUCCESS) return MPIR_ERR_EXHAUSTED;
  ++key->ref_count;
  MPIR_HBT_insert(newcomm->attr_tree, copied);
  return MPI_SUCCESS;
}

// Node, left subtree, right subtree.
int MPIR_Attr_copy_subtree(MPIR_Communicator *old, MPIR_Communicator *newcomm, HBT_node *node) {
  if (node == nullptr) return MPI_SUCCESS;
  const int own = MPIR_Attr_copy_node(old, newcomm, node);
  const int left = MPIR_Attr_copy_subtree(old, newcomm, node->left);
  const int right = MPIR_Attr_copy_subtree(old, newcomm, node->right);
  return right != MPI_SUCCESS ? right : left != MPI_SUCCESS ? left : own;
}

int MPIR_Attr_free_node(MPIR_Communicator *comm, HBT_node *node) {
  if (const int code = check_node_keyval(comm, node)) return code;
  MPIR_Keyval *key = node->keyval;
  int code = MPI_SUCCESS;
  if (MPIR_Keyval_has_delete(key)) code = MPIR_Keyval_call_delete(key, comm->handle, &node->value);
  // After the callback, so that a callback freeing the keyval never leaves it half gone.
  MPIR_Keyval_drop(key);
  return code;
}

// Left subtree, right subtree, node.
int MPIR_Attr_free_subtree(MPIR_Communicator *comm, HBT_node *node) {
  if (node == nullptr) return MPI_SUCCESS;
  const int left = MPIR_Attr_free_subtree(comm, node->left);
  const int right = MPIR_Attr_free_subtree(comm, node->right);
  const int own = MPIR_Attr_free_node(comm, node);
  return own != MPI_SUCCESS ? own : right != MPI_SUCCESS ? right : left;
}

}  // namespace

int MPIR_Attr_create_tree(MPIR_Communicator *comm) { return MPIR_HBT_new_tree(&comm->attr_tree); }

void MPIR_Attr_share_tree(MPIR_Communicator *comm, MPIR_Communicator *hidden) {
  if (comm->attr_tree != nullptr) ++comm->attr_tree->ref_count;
  hidden->attr_tree = comm->attr_tree;
}

int MPIR_Attr_dup_tree(MPIR_Communicator *old, MPIR_Communicator *newcomm) {
  if (MPIR_HBT_new_tree(&newcomm->attr_tree) != MPI_SUCCESS) return MPIR_ERR_EXHAUSTED;
  if (old->attr_tree == nullptr) return MPI_SUCCESS;
  return MPIR_Attr_copy_subtree(old, newcomm, old->attr_tree->root);
}

int MPIR_Attr_delete_all(MPIR_Communicator *comm) {
  HBT *tree = comm->attr_tree;
  if (tree == nullptr) return MPI_SUCCESS;
  HBT_node *root = tree->root;
  // While the callbacks run, the communicator has no tree, so that none of them can store
  // an attribute into the tree being walked.
  comm->attr_tree = nullptr;
  const int code = MPIR_Attr_free_subtree(comm, root);
  comm->attr_tree = tree;
  tree->root = nullptr;
  tree->height = 0;
  MPIR_HBT_free_subtree(root);
  return code;
}

int MPIR_Attr_free_tree(MPIR_Communicator *comm) {
  HBT *tree = comm->attr_tree;
  if (tree == nullptr) return MPI_SUCCESS;
  if (tree->ref_count > 1) {
    comm->attr_tree = nullptr;
    --tree->ref_count;
    return MPI_SUCCESS;
  }
  const int code = MPIR_Attr_delete_all(comm);
  comm->attr_tree = nullptr;
  MPIR_HBT_free_tree(tree);
  return code;
}
