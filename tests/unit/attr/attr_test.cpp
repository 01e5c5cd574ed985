// Attributes on communicators: the copy made by a duplication, the deletions made by a
// release, and the order in which the tree's walks call the callbacks.
#include <gtest/gtest.h>

#include <sstream>

#include "attr_fixture.h"
#include "mpi/attr/keyval.h"
#include "mpi/core/fortran_facts.h"

namespace {

// "copy@P:100": a copy callback called with the parent's handle and the value 100.
std::vector<std::string> calls(MPI_Comm parent, MPI_Comm child) {
  std::vector<std::string> out;
  for (const Call &c : g_calls) {
    std::ostringstream line;
    line << c.what << '@'
         << (c.comm == parent  ? "P"
             : c.comm == child ? "C"
                               : "?")
         << ':' << reinterpret_cast<std::intptr_t>(c.value);
    out.push_back(line.str());
  }
  g_calls.clear();
  return out;
}

using Lines = std::vector<std::string>;

TEST_F(Attributes, DuplicationRunsEachKeyvalsCopyCallback) {
  const char *copy_failed = "User defined attribute copy routine returned error code 5";
  int asks_no_copy = 0;
  const struct {
    const char *name;
    MPI_Copy_function *copy;
    void *extra;
    const char *copy_text;  // text of the copy's code; null for 0
    Lines copy_calls;
    std::intptr_t child_value;  // 0: the child has no attribute
    Lines release_calls;        // releasing the child, then the parent
  } cases[] = {
      {"MPI_DUP_FN", MPI_DUP_FN, nullptr, nullptr, {}, 100, {"delete@C:100", "delete@P:100"}},
      {"MPI_NULL_COPY_FN", MPI_NULL_COPY_FN, nullptr, nullptr, {}, 0, {"delete@P:100"}},
      {"no copy callback", nullptr, nullptr, nullptr, {}, 0, {"delete@P:100"}},
      {"copy",
       copy_recorded,
       nullptr,
       nullptr,
       {"copy@P:100"},
       101,
       {"delete@C:101", "delete@P:100"}},
      {"no copy asked", copy_recorded, &asks_no_copy, nullptr, {"copy@P:100"}, 0, {"delete@P:100"}},
      {"failing copy", copy_failing, nullptr, copy_failed, {"copy@P:100"}, 0, {"delete@P:100"}},
  };
  g_callback_code = 5;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const int key = keyval(c.copy, delete_recorded, c.extra);
    MPIR_Communicator *parent = build_child(MPIR_COMM_WORLD, 4);
    ASSERT_EQ(MPI_Attr_put(parent->handle, key, value(100)), MPI_SUCCESS);
    int code = -1;
    MPIR_Communicator *child = build_child(parent, 6, true, &code);
    EXPECT_EQ(code == MPI_SUCCESS ? "" : text_of(code), c.copy_text ? c.copy_text : "");
    EXPECT_EQ(calls(parent->handle, child->handle), c.copy_calls);
    int flag = -1;
    void *got = get(child->handle, key, &flag);
    EXPECT_EQ(flag, c.child_value != 0);
    EXPECT_EQ(got, value(c.child_value));
    EXPECT_EQ(record(key)->ref_count, c.child_value != 0 ? 3 : 2);
    const MPI_Comm parent_handle = parent->handle, child_handle = child->handle;
    EXPECT_EQ(MPIR_Comm_destroy(child), MPI_SUCCESS);
    EXPECT_EQ(MPIR_Comm_destroy(parent), MPI_SUCCESS);
    EXPECT_EQ(calls(parent_handle, child_handle), c.release_calls);
    EXPECT_EQ(record(key)->ref_count, 1);
  }
  EXPECT_TRUE(g_raised.empty());  // a failed copy is returned, not raised
}

TEST_F(Attributes, PutTwiceDeletesTheFirstValueOnce) {
  const int key = keyval(nullptr, delete_recorded);
  MPIR_Communicator *comm = build_child(MPIR_COMM_WORLD, 4);
  ASSERT_EQ(MPI_Attr_put(comm->handle, key, value(1)), MPI_SUCCESS);
  ASSERT_EQ(MPI_Attr_put(comm->handle, key, value(2)), MPI_SUCCESS);
  EXPECT_EQ(calls(comm->handle, 0), Lines{"delete@P:1"});
  int flag = 0;
  EXPECT_EQ(get(comm->handle, key, &flag), value(2));
  EXPECT_EQ(record(key)->ref_count, 2);
  ASSERT_EQ(MPI_Attr_delete(comm->handle, key), MPI_SUCCESS);
  EXPECT_EQ(calls(comm->handle, 0), Lines{"delete@P:2"});
  EXPECT_EQ(get(comm->handle, key, &flag), nullptr);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(record(key)->ref_count, 1);
  EXPECT_EQ(MPIR_Comm_destroy(comm), MPI_SUCCESS);
  EXPECT_TRUE(g_calls.empty());
}

TEST_F(Attributes, FailingDeleteKeepsTheValue) {
  const int key = keyval(nullptr, delete_failing);
  MPIR_Communicator *comm = build_child(MPIR_COMM_WORLD, 4);
  ASSERT_EQ(MPI_Attr_put(comm->handle, key, value(1)), MPI_SUCCESS);
  g_callback_code = MPI_ERR_TAG;
  EXPECT_EQ(MPI_Attr_put(comm->handle, key, value(2)), MPI_ERR_TAG);
  EXPECT_EQ(MPI_Attr_delete(comm->handle, key), MPI_ERR_TAG);
  ASSERT_EQ(g_raised.size(), 2u);
  EXPECT_EQ(g_raised[0].comm, comm->handle);
  EXPECT_EQ(g_raised[0].routine, "MPI_ATTR_PUT");
  EXPECT_EQ(g_raised[1].routine, "MPI_ATTR_DELETE");
  int flag = 0;
  EXPECT_EQ(get(comm->handle, key, &flag), value(1));
  EXPECT_EQ(flag, 1);
  // The release deletes every attribute even when callbacks fail, and returns the failure.
  const int other = keyval(nullptr, delete_recorded);
  ASSERT_EQ(MPI_Attr_put(comm->handle, other, value(3)), MPI_SUCCESS);
  g_calls.clear();
  const MPI_Comm handle = comm->handle;
  EXPECT_EQ(MPIR_Comm_destroy(comm), MPI_ERR_TAG);
  EXPECT_EQ(calls(handle, 0), (Lines{"delete@P:3", "delete@P:1"}));
  EXPECT_EQ(record(key)->ref_count, 1);
}

// A delete callback that works on its communicator while the communicator goes finds no
// attributes and cannot store one.
int delete_touching_comm(MPI_Comm comm, int keyval, void *value, void *) {
  int flag = -1;
  void *got = nullptr;
  g_calls.push_back({"delete", comm, keyval, value});
  EXPECT_EQ(MPI_Attr_get(comm, keyval, &got, &flag), MPI_SUCCESS);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(MPI_Attr_put(comm, keyval, value), MPIR_ERR_EXHAUSTED);
  return MPI_SUCCESS;
}

TEST_F(Attributes, CallbackDuringTheReleaseCannotStoreAnAttribute) {
  const int key = keyval(nullptr, delete_touching_comm);
  MPIR_Communicator *comm = build_child(MPIR_COMM_WORLD, 4);
  ASSERT_EQ(MPI_Attr_put(comm->handle, key, value(1)), MPI_SUCCESS);
  EXPECT_EQ(MPIR_Comm_destroy(comm), MPI_SUCCESS);
  EXPECT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_raised.size(), 1u);
  EXPECT_EQ(record(key)->ref_count, 1);
}

// Eight keyvals put in increasing order: a tree of height 4 with root k3. The copy visits a
// node before its subtrees, left first; the release visits both subtrees, left first, before
// the node.
TEST_F(Attributes, CallbacksFollowTheTreesWalks) {
  std::vector<int> keys;
  for (int i = 0; i < 8; ++i) keys.push_back(keyval(copy_recorded, delete_recorded));
  for (int i = 1; i < 8; ++i) ASSERT_EQ(keys[i], keys[0] + i);
  MPIR_Communicator *parent = build_child(MPIR_COMM_WORLD, 4);
  for (int i = 0; i < 8; ++i)
    ASSERT_EQ(MPI_Attr_put(parent->handle, keys[i], value(100 * i)), MPI_SUCCESS);
  EXPECT_EQ(parent->attr_tree->height, 4);
  EXPECT_EQ(parent->attr_tree->root->keyval->handle, keys[3]);

  const auto order = [&](const char *what, const std::vector<int> &offsets, int shift) {
    std::vector<std::pair<int, std::intptr_t>> seen, expected;
    for (const Call &c : g_calls) {
      EXPECT_EQ(c.what, what);
      seen.push_back({c.keyval - keys[0], reinterpret_cast<std::intptr_t>(c.value)});
    }
    for (int i : offsets) expected.push_back({i, 100 * i + shift});
    EXPECT_EQ(seen, expected) << what;
    g_calls.clear();
  };
  MPIR_Communicator *child = build_child(parent, 6, true);
  order("copy", {3, 1, 0, 2, 5, 4, 6, 7}, 0);
  EXPECT_EQ(child->attr_tree->height, 4);
  EXPECT_EQ(MPIR_Comm_destroy(child), MPI_SUCCESS);
  order("delete", {0, 2, 1, 4, 7, 6, 5, 3}, 1);
  EXPECT_EQ(MPIR_Comm_destroy(parent), MPI_SUCCESS);
  order("delete", {0, 2, 1, 4, 7, 6, 5, 3}, 0);
}

TEST_F(Attributes, FreedKeyvalLivesUntilItsLastAttribute) {
  int key = keyval(nullptr, delete_recorded);
  keyvals_.back() = 0;  // freed by the test itself
  const int handle = key;
  MPIR_Communicator *first = build_child(MPIR_COMM_WORLD, 4);
  MPIR_Communicator *second = build_child(MPIR_COMM_WORLD, 6);
  ASSERT_EQ(MPI_Attr_put(first->handle, handle, value(1)), MPI_SUCCESS);
  ASSERT_EQ(MPI_Attr_put(second->handle, handle, value(2)), MPI_SUCCESS);
  ASSERT_EQ(MPI_Keyval_free(&key), MPI_SUCCESS);
  EXPECT_EQ(key, 0);
  ASSERT_NE(record(handle), nullptr);
  EXPECT_EQ(record(handle)->ref_count, 2);
  // A deletion by the program and a release both run the callback.
  ASSERT_EQ(MPI_Attr_delete(second->handle, handle), MPI_SUCCESS);
  EXPECT_NE(record(handle), nullptr);
  const MPI_Comm first_handle = first->handle;
  EXPECT_EQ(MPIR_Comm_destroy(first), MPI_SUCCESS);
  EXPECT_EQ(calls(first_handle, second->handle), (Lines{"delete@C:2", "delete@P:1"}));
  EXPECT_EQ(MPIR_ToPointer(handle), nullptr);
  EXPECT_EQ(MPIR_Comm_destroy(second), MPI_SUCCESS);
}

// Callbacks of a keyval made from Fortran: every argument by address, the value through a
// Fortran INTEGER, the flag a Fortran logical, the error code preset to 0, the extra state
// the keyval's own copy of the INTEGER given at its creation.
struct FortranCall {
  MPI_Fint comm, keyval, value, ierr_in;
  void *extra;
  MPI_Fint extra_value;
};
std::vector<FortranCall> g_fortran;
MPI_Fint g_fortran_flag;

void fortran_copy(MPI_Fint *comm, MPI_Fint *keyval, void *extra, MPI_Fint *in, MPI_Fint *out,
                  MPI_Fint *flag, MPI_Fint *ierr) {
  g_fortran.push_back({*comm, *keyval, *in, *ierr, extra, *static_cast<MPI_Fint *>(extra)});
  *out = *in + 1;
  *flag = g_fortran_flag;
}
void fortran_delete(MPI_Fint *comm, MPI_Fint *keyval, MPI_Fint *value, void *extra,
                    MPI_Fint *ierr) {
  g_fortran.push_back({*comm, *keyval, *value, *ierr, extra, *static_cast<MPI_Fint *>(extra)});
  *value = 42;
  *ierr = g_callback_code;
}

TEST_F(Attributes, FortranCallbacksTakeEverythingByAddress) {
  MPI_Fint extra_state = 77;
  int key = 0;
  ASSERT_EQ(MPIR_Keyval_create({.fortran = fortran_copy}, {.fortran = fortran_delete}, &key,
                               &extra_state, 1),
            MPI_SUCCESS);
  keyvals_.push_back(key);
  extra_state = 5;  // the caller's variable is no longer the keyval's
  MPIR_Communicator *parent = build_child(MPIR_COMM_WORLD, 4);
  const std::intptr_t wide = (std::intptr_t{1} << 32) + 5;  // a Fortran INTEGER keeps the 5
  ASSERT_EQ(MPI_Attr_put(parent->handle, key, value(wide)), MPI_SUCCESS);

  g_fortran.clear();
  for (const MPI_Fint flag : {MPIR_Fortran_true, MPIR_Fortran_true + 1}) {
    g_fortran_flag = flag;
    MPIR_Communicator *child = build_child(parent, 6, true);
    ASSERT_EQ(g_fortran.size(), 1u);
    EXPECT_EQ(g_fortran[0].comm, parent->handle);
    EXPECT_EQ(g_fortran[0].keyval, key);
    EXPECT_EQ(g_fortran[0].value, 5);
    EXPECT_EQ(g_fortran[0].ierr_in, 0);
    EXPECT_NE(g_fortran[0].extra, &extra_state);
    EXPECT_EQ(g_fortran[0].extra_value, 77);
    int copied = -1;
    void *got = get(child->handle, key, &copied);
    EXPECT_EQ(copied, flag == MPIR_Fortran_true) << "only the probed .TRUE. asks for a copy";
    EXPECT_EQ(got, copied ? value(6) : nullptr);
    g_fortran.clear();
    g_callback_code = 0;
    EXPECT_EQ(MPIR_Comm_destroy(child), MPI_SUCCESS);
    EXPECT_EQ(g_fortran.size(), copied ? 1u : 0u);
    g_fortran.clear();
  }

  // The value the delete callback writes back stays when the callback fails.
  g_callback_code = MPI_ERR_TAG;
  EXPECT_EQ(MPI_Attr_delete(parent->handle, key), MPI_ERR_TAG);
  ASSERT_EQ(g_fortran.size(), 1u);
  EXPECT_EQ(g_fortran[0].value, 5);
  int flag = 0;
  EXPECT_EQ(get(parent->handle, key, &flag), value(42));
  g_callback_code = 0;
  EXPECT_EQ(MPIR_Comm_destroy(parent), MPI_SUCCESS);
  EXPECT_EQ(g_fortran.size(), 2u);
}

}  // namespace
