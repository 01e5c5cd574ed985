// MPI_Attr_put, MPI_Attr_get and MPI_Attr_delete. A communicator that fails its check is
// raised on MPI_COMM_WORLD; every later failure on the communicator.
#include "mpi.h"
#include "mpi/attr/hbt.h"
#include "mpi/attr/keyval.h"
#include "mpi/core/comm_check.h"
#include "mpi/core/communicator_record.h"
#include "mpi/core/raise.h"

namespace {

// What MPI_Attr_put and MPI_Attr_delete check before touching the tree: the communicator, a
// non-zero keyval naming a keyval record, and no predefined keyval on MPI_COMM_WORLD. Raises
// and returns the failure's code; on success *node is the keyval's attribute, or null.
int check_change(MPI_Comm comm, int keyval, const char *routine, const char *file,
                 MPIR_Communicator **record, MPIR_Keyval **key, HBT_node **node) {
  const char *const MPIR_SOURCE_FILE = file;
  if (const int code = MPIR_Comm_check(comm, routine, record))
    return MPIR_RAISE_CODE(nullptr, code, routine);
  if (keyval == 0) return MPIR_RAISE_CODE(*record, MPI_ERR_OTHER, routine);
  if (const int code = MPIR_Keyval_check(keyval, routine, key))
    return MPIR_RAISE_CODE(*record, code, routine);
  if (comm == MPI_COMM_WORLD && (*key)->permanent)
    return MPIR_RAISE_CODE(*record, MPIR_ERR_PERM_KEY, routine);
  // No tree: the communicator could not get one, or a delete callback runs while it goes.
  if ((*record)->attr_tree == nullptr) return MPIR_RAISE_CODE(*record, MPIR_ERR_EXHAUSTED, routine);
  return MPIR_HBT_lookup((*record)->attr_tree, keyval, node);
}

// Runs the keyval's delete callback on the node's value; a Fortran callback's rewrite of the
// value stays in the node.
int delete_value(const MPIR_Keyval *key, MPI_Comm comm, HBT_node *node) {
  if (!MPIR_Keyval_has_delete(key)) return MPI_SUCCESS;
  return MPIR_Keyval_call_delete(key, comm, &node->value);
}

}  // namespace

extern "C" int MPI_Attr_put(MPI_Comm comm, int keyval, void *attribute_val) {
  constexpr char MPIR_SOURCE_FILE[] = R"(src\context\attr_put)";
  constexpr char kRoutine[] = "MPI_ATTR_PUT";
  MPIR_Communicator *record;
  MPIR_Keyval *key;
  HBT_node *node;
  if (const int code = check_change(comm, keyval, kRoutine, MPIR_SOURCE_FILE, &record, &key, &node))
    return code;
  if (node == nullptr) {
    if (MPIR_HBT_new_node(key, attribute_val, &node) != MPI_SUCCESS)
      return MPIR_RAISE_CODE(record, MPIR_ERR_EXHAUSTED, kRoutine);
    MPIR_HBT_insert(record->attr_tree, node);
    ++key->ref_count;
    return MPI_SUCCESS;
  }
  // Replacing a value deletes the old one first; a failed deletion keeps it.
  if (const int code = delete_value(key, comm, node))
    return MPIR_RAISE_CODE(record, code, kRoutine);
  node->value = attribute_val;
  return MPI_SUCCESS;
}

extern "C" int MPI_Attr_get(MPI_Comm comm, int keyval, void *attribute_val, int *flag) {
  constexpr char MPIR_SOURCE_FILE[] = R"(src\context\attr_get)";
  constexpr char kRoutine[] = "MPI_ATTR_GET";
  MPIR_Communicator *record;
  if (const int code = MPIR_Comm_check(comm, kRoutine, &record))
    return MPIR_RAISE_CODE(nullptr, code, kRoutine);
  if (keyval == 0) return MPIR_RAISE_CODE(record, MPI_ERR_OTHER, kRoutine);
  HBT_node *node;
  MPIR_HBT_lookup(record->attr_tree, keyval, &node);
  *flag = node != nullptr;
  *static_cast<void **>(attribute_val) = node != nullptr ? node->value : nullptr;
  return MPI_SUCCESS;
}

extern "C" int MPI_Attr_delete(MPI_Comm comm, int keyval) {
  constexpr char MPIR_SOURCE_FILE[] = R"(src\context\attr_delete)";
  constexpr char kRoutine[] = "MPI_ATTR_DELETE";
  MPIR_Communicator *record;
  MPIR_Keyval *key;
  HBT_node *node;
  if (const int code = check_change(comm, keyval, kRoutine, MPIR_SOURCE_FILE, &record, &key, &node))
    return code;
  if (node == nullptr)
    return MPIR_RAISE(record, MPI_ERR_ARG, MPIR_KIND_KEY_NOT_IN_COMM, kRoutine, keyval);
  if (const int code = delete_value(key, comm, node))
    return MPIR_RAISE_CODE(record, code, kRoutine);
  MPIR_HBT_delete(record->attr_tree, keyval, &node);
  MPIR_HBT_free_node(node);
  // A keyval the program has freed goes with its last attribute.
  MPIR_Keyval_drop(key);
  return MPI_SUCCESS;
}
