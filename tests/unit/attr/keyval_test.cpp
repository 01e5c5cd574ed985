// The predefined keyvals and their attributes, and the failures of the keyval and attribute
// routines.
#include <gtest/gtest.h>

#include <functional>

#include "attr_fixture.h"
#include "mpi/attr/keyval.h"
#include "mpi/attr/predefined_keyvals.h"

namespace {

// Checks the predefined attributes as a running program sees them, the refusal to change them, and
// the exact failure that each bad argument raises. Every test calls the exported routines and then
// compares their results with the keyval record behind a handle, with the caller's own variables,
// or with the failures collected in g_raised. A raised failure is judged by its code, its routine
// name and the communicator that heard of it. Reference counts link the tests: an attribute put on
// a communicator adds one to its keyval, and deleting it takes that one away again.
TEST_F(Attributes, PredefinedAttributesLiveOnTheWorldOnly) {
  // The four values appear twice, in two shapes. With fortran false, the attribute is the address
  // of an int; with fortran true, the pointer itself holds the number. MPI_TAG_UB and handle 80
  // thus both give 0x3fffffff, but only the first may be dereferenced.
  const struct {
    int keyval;
    bool fortran;
    int value;
  } cases[] = {
      {MPI_TAG_UB, false, 0x3fffffff}, {MPI_HOST, false, MPI_PROC_NULL},
      {MPI_IO, false, MPI_ANY_SOURCE}, {MPI_WTIME_IS_GLOBAL, false, 0},
      {80, true, 0x3fffffff},          {82, true, MPI_PROC_NULL},
      {84, true, MPI_ANY_SOURCE},      {86, true, 0},
  };
  // Made before the loop so that each keyval can be looked up on it. With no copy callback, a
  // keyval is not carried over to a duplicate.
  MPIR_Communicator *dup = build_child(MPIR_COMM_WORLD, 4, true);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.keyval);
    const MPIR_Keyval *key = record(c.keyval);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->cookie, MPIR_KEYVAL_COOKIE);
    EXPECT_EQ(key->handle, c.keyval);
    EXPECT_EQ(key->permanent, 1);
    EXPECT_EQ(key->is_fortran, c.fortran);
    EXPECT_FALSE(MPIR_Keyval_has_copy(key));
    EXPECT_FALSE(MPIR_Keyval_has_delete(key));
    EXPECT_EQ(key->extra_state, nullptr);
    EXPECT_EQ(key->ref_count, 2);  // its creation and the attribute on MPI_COMM_WORLD
    int flag = 0;
    void *got = get(MPI_COMM_WORLD, c.keyval, &flag);
    // Must stop here when the attribute is absent, because got is dereferenced below.
    ASSERT_EQ(flag, 1);
    if (c.fortran)
      EXPECT_EQ(reinterpret_cast<std::intptr_t>(got), c.value);
    else
      EXPECT_EQ(*static_cast<int *>(got), c.value);  // the address of an int
    // The hidden communicator shares the tree; SELF and a duplicate have no attribute.
    EXPECT_EQ(get(MPIR_COMM_WORLD->coll_comm->handle, c.keyval, &flag), got);
    for (MPI_Comm other : {MPI_COMM_SELF, dup->handle}) {
      // flag still holds 1 from the lookups on the world, so the 0 expected next has to be written
      // by this call.
      EXPECT_EQ(get(other, c.keyval, &flag), nullptr);
      EXPECT_EQ(flag, 0);
    }
  }
  EXPECT_EQ(MPIR_Comm_destroy(dup), MPI_SUCCESS);
}

TEST_F(Attributes, PredefinedKeyvalsRefuseChangesOnTheWorldWhileRunning) {
  record_failures(MPI_COMM_SELF);
  int tag_ub = MPI_TAG_UB, value_out = 0;
  EXPECT_EQ(MPI_Attr_put(MPI_COMM_WORLD, MPI_TAG_UB, &value_out), MPIR_ERR_PERM_KEY);
  EXPECT_EQ(MPI_Attr_delete(MPI_COMM_WORLD, MPI_TAG_UB), MPIR_ERR_PERM_KEY);
  EXPECT_EQ(MPI_Keyval_free(&tag_ub), MPIR_ERR_PERM_KEY);
  // A successful free would overwrite the caller's handle, so a refused one must leave it as it
  // was.
  EXPECT_EQ(tag_ub, MPI_TAG_UB);
  EXPECT_EQ(g_raised.size(), 3u);
  // On another communicator the keyval is an ordinary key.
  ASSERT_EQ(MPI_Attr_put(MPI_COMM_SELF, MPI_TAG_UB, &value_out), MPI_SUCCESS);
  // Two references at rest, plus one for the attribute just put on MPI_COMM_SELF, make 3; the
  // delete below brings the count back to 2.
  EXPECT_EQ(record(MPI_TAG_UB)->ref_count, 3);
  ASSERT_EQ(MPI_Attr_delete(MPI_COMM_SELF, MPI_TAG_UB), MPI_SUCCESS);
  EXPECT_EQ(record(MPI_TAG_UB)->ref_count, 2);
}

TEST_F(Attributes, BadArgumentsAreRaisedWhereTheirRoutineSays) {
  record_failures(MPI_COMM_SELF);
  const int key = keyval(nullptr, nullptr);
  // These are variables because MPI_Keyval_free takes an address. They cover the zero handle, a
  // handle of another kind of object, and a number that names no record.
  int null_key = 0, group_key = MPI_GROUP_EMPTY, free_handle = 1000;
  void *got = nullptr;
  int flag = 0;
  const std::string not_an_attribute =
      "Internal MPI error! Attribute in communicator is not a valid attribute\n"
      "Special bit pattern ea01beaf in attribute is incorrect.";
  const struct {
    std::function<int()> call;
    const char *routine;
    // A failure goes to the communicator passed in when that one is usable. It goes to
    // MPI_COMM_WORLD when the communicator itself is bad, or when the routine takes none, as with
    // MPI_Keyval_free.
    MPI_Comm on;
    std::string text;
  } cases[] = {
      {[&] { return MPI_Attr_put(MPI_COMM_NULL, key, got); }, "MPI_ATTR_PUT", MPI_COMM_WORLD,
       "Null communicator"},
      {[&] { return MPI_Attr_put(MPI_COMM_SELF, 0, got); }, "MPI_ATTR_PUT", MPI_COMM_SELF,
       "Other MPI error"},
      {[&] { return MPI_Attr_put(MPI_COMM_SELF, 1000, got); }, "MPI_ATTR_PUT", MPI_COMM_SELF,
       "Null Keyval"},
      {[&] { return MPI_Attr_put(MPI_COMM_SELF, MPI_GROUP_EMPTY, got); }, "MPI_ATTR_PUT",
       MPI_COMM_SELF, not_an_attribute},
      {[&] { return MPI_Attr_get(MPI_GROUP_EMPTY, key, &got, &flag); }, "MPI_ATTR_GET",
       MPI_COMM_WORLD,
       "Communicator argument is not a valid communicator\nSpecial bit pattern ea01beaf in "
       "communicator is incorrect.  May indicate an \nout-of-order argument or a freed "
       "communicator"},
      {[&] { return MPI_Attr_get(MPI_COMM_SELF, 0, &got, &flag); }, "MPI_ATTR_GET", MPI_COMM_SELF,
       "Other MPI error"},
      {[&] { return MPI_Attr_delete(MPI_COMM_SELF, key); }, "MPI_ATTR_DELETE", MPI_COMM_SELF,
       "Key " + std::to_string(key) + " not in communicator"},
      {[&] { return MPI_Attr_delete(MPI_COMM_SELF, 0); }, "MPI_ATTR_DELETE", MPI_COMM_SELF,
       "Other MPI error"},
      {[&] { return MPI_Keyval_free(nullptr); }, "MPI_KEYVAL_FREE", MPI_COMM_WORLD,
       "Invalid argument"},
      {[&] { return MPI_Keyval_free(&null_key); }, "MPI_KEYVAL_FREE", MPI_COMM_WORLD,
       "Invalid keyval"},
      {[&] { return MPI_Keyval_free(&free_handle); }, "MPI_KEYVAL_FREE", MPI_COMM_WORLD,
       "Null Keyval"},
      {[&] { return MPI_Keyval_free(&group_key); }, "MPI_KEYVAL_FREE", MPI_COMM_WORLD,
       not_an_attribute},
  };
  for (const auto &c : cases) {
    g_raised.clear();
    const int code = c.call();
    // Exactly one report for each call; the assertion also guards the g_raised[0] accesses below.
    ASSERT_EQ(g_raised.size(), 1u) << c.routine << " " << c.text;
    EXPECT_EQ(g_raised[0].code, code);
    EXPECT_EQ(g_raised[0].routine, c.routine);
    EXPECT_EQ(g_raised[0].comm, c.on) << c.text;
    EXPECT_EQ(text_of(code), c.text);
  }
  EXPECT_EQ(group_key, MPI_GROUP_EMPTY);
  EXPECT_EQ(free_handle, 1000);
}

TEST_F(Attributes, ExportedCallbacks) {
  int flag = -1;
  void *out = nullptr;
  int in = 7;
  EXPECT_EQ(MPIR_dup_fn(MPI_COMM_WORLD, 0, nullptr, &in, &out, &flag), MPI_SUCCESS);
  EXPECT_EQ(out, &in);
  EXPECT_EQ(flag, 1);
  // Cleared because the duplicating callback left it pointing at in; the null copy must not write
  // it.
  out = nullptr;
  EXPECT_EQ(MPIR_null_copy_fn(MPI_COMM_WORLD, 0, nullptr, &in, &out, &flag), MPI_SUCCESS);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(MPIR_null_delete_fn(MPI_COMM_WORLD, 0, &in, nullptr), MPI_SUCCESS);
  EXPECT_EQ(in, 7);
}

}  // namespace
