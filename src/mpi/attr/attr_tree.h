// A communicator's attribute tree: made, shared with its hidden communicator, copied by a
// duplication and released with the communicator.
#pragma once

struct MPIR_Communicator;

// Gives the communicator a new empty tree. Returns 0, or MPIR_ERR_EXHAUSTED when none can be had.
int MPIR_Attr_create_tree(MPIR_Communicator *comm);
// The hidden communicator shares the communicator's tree (one more holder).
void MPIR_Attr_share_tree(MPIR_Communicator *comm, MPIR_Communicator *hidden);
// Gives newcomm a new tree holding a copy of every attribute of old whose keyval's copy
// callback asks for it, visiting each node before its left and then its right subtree. A
// failure does not stop the walk; of a node's subtree the code is the right subtree's if it
// failed, else the left's, else the node's own: MPIR_ERR_EXHAUSTED, the invalid-attribute code, or
// the failed-copy code carrying the callback's code. Nothing is raised for a failed callback.
int MPIR_Attr_dup_tree(MPIR_Communicator *old, MPIR_Communicator *newcomm);
// Deletes every attribute as the last holder does (below) and leaves the tree empty but
// still shared. A communicator being freed runs this first, while it is still whole.
int MPIR_Attr_delete_all(MPIR_Communicator *comm);
// Drops the communicator's hold on its tree. The last holder deletes every attribute, left
// subtree, right subtree, then the node, running every delete callback even after a failure,
// and frees the tree. Of a node's subtree the code is the node's own if it failed, else the
// right subtree's, else the left's.
int MPIR_Attr_free_tree(MPIR_Communicator *comm);
