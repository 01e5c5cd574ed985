// MPI_Attr_put, MPI_Attr_get and MPI_Attr_delete. A communicator that fails its check is
// raised on MPI_COMM_WORLD; every later failure on the communicator.
#include "mpi.h"
#include "mpi/attr/hbt.h"
#include "mpi/attr/keyval.h"
#include "mpi/core/binding.h"
#include "mpi/core/communicator_record.h"

namespace {

// What MPI_Attr_put and MPI_Attr_delete check before touching the tree: the communicator, a
// non-zero keyval naming a keyval record, and no predefined keyval on MPI_COMM_WORLD. Raises
// and returns the failure's code; on success *node is the keyval's attribute, or null.
int check_change(MPIR_Binding &b, MPI_Comm comm, int keyval, MPIR_Keyval **key, HBT_node **node) {
  if (!b.check_comm(comm)) return b.code();
  if (keyval == 0) return b.raise(MPI_ERR_OTHER);
  if (const int code = MPIR_Keyval_check(keyval, b.routine(), key)) return b.raise(code);
  if (comm == MPI_COMM_WORLD && (*key)->permanent) return b.raise(MPIR_ERR_PERM_KEY);
  // No tree: the communicator could not get one, or a delete callback runs while it goes.
  if (b.comm()->attr_tree == nullptr) return b.raise(MPIR_ERR_EXHAUSTED);
  return MPIR_HBT_lookup(b.comm()->attr_tree, keyval, node);
}

// Runs the keyval's delete callback on the node's value; a Fortran callback's rewrite of the
// value stays in the node.
int delete_value(const MPIR_Keyval *key, MPI_Comm comm, HBT_node *node) {
  if (!MPIR_Keyval_has_delete(key)) return MPI_SUCCESS;
  return MPIR_Keyval_call_delete(key, comm, &node->value);
}

}  // namespace

extern "C" int MPI_Attr_put(MPI_Comm comm, int keyval, void *attribute_val) {
  MPIR_Binding b("MPI_ATTR_PUT", R"(src\context\attr_put)");
  MPIR_Keyval *key;
  HBT_node *node;
  if (const int code = check_change(b, comm, keyval, &key, &node)) return code;
  MPIR_Communicator *record = b.comm();
  if (node == nullptr) {
    if (MPIR_HBT_new_node(key, attribute_val, &node) != MPI_SUCCESS)
      return b.raise(MPIR_ERR_EXHAUSTED);
    MPIR_HBT_insert(record->attr_tree, node);
    ++key->ref_count;
    return MPI_SUCCESS;
  }
  // Replacing a value deletes the old one first; a failed deletion keeps it.
  if (const int code = delete_value(key, comm, node)) return b.raise(code);
  node->value = attribute_val;
  return MPI_SUCCESS;
}

extern "C" int MPI_Attr_get(MPI_Comm comm, int keyval, void *attribute_val, int *flag) {
  MPIR_Binding b("MPI_ATTR_GET", R"(src\context\attr_get)");
  if (!b.check_comm(comm)) return b.code();
  MPIR_Communicator *record = b.comm();
  if (keyval == 0) return b.raise(MPI_ERR_OTHER);
  HBT_node *node;
  MPIR_HBT_lookup(record->attr_tree, keyval, &node);
  *flag = node != nullptr;
  *static_cast<void **>(attribute_val) = node != nullptr ? node->value : nullptr;
  return MPI_SUCCESS;
}

extern "C" int MPI_Attr_delete(MPI_Comm comm, int keyval) {
  MPIR_Binding b("MPI_ATTR_DELETE", R"(src\context\attr_delete)");
  MPIR_Keyval *key;
  HBT_node *node;
  if (const int code = check_change(b, comm, keyval, &key, &node)) return code;
  MPIR_Communicator *record = b.comm();
  if (node == nullptr) return b.raise(b.message<MPI_ERR_ARG, MPIR_KIND_KEY_NOT_IN_COMM>(keyval));
  if (const int code = delete_value(key, comm, node)) return b.raise(code);
  MPIR_HBT_delete(record->attr_tree, keyval, &node);
  MPIR_HBT_free_node(node);
  // A keyval the program has freed goes with its last attribute.
  MPIR_Keyval_drop(key);
  return MPI_SUCCESS;
}
