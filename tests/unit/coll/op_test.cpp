// Operation records: the twelve predefined operations, MPI_Op_create, MPI_Op_free and the
// release at finalize.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "mpi.h"
#include "mpi/core/error_codes.h"
#include "mpi/core/handle_table.h"
#include "op_fixture.h"

namespace {

using OpRecords = PredefinedOps;

// Tests that read this counter set it to 0 first, so calls made by earlier tests do not count.
int g_user_calls = 0;
// It touches none of its arguments, so it can stand behind a record with a null or dummy buffer,
// and a test needs only its address or the call count.
void count_calls(void *, void *, int *, MPI_Datatype *) { ++g_user_calls; }

// Handles are written as bare numbers, so a renumbering fails here even if the constants and the
// start-up code change together. Note that MINLOC, 110, comes before MAXLOC, 111.
TEST_F(OpRecords, ThePredefinedOperationsLiveAtTheirHandles) {
  const struct {
    MPI_Op handle;
    MPI_User_function *function;
  } expected[] = {{100, MPIR_Op_max},  {101, MPIR_Op_min},    {102, MPIR_Op_sum},
                  {103, MPIR_Op_prod}, {104, MPIR_Op_land},   {105, MPIR_Op_band},
                  {106, MPIR_Op_lor},  {107, MPIR_Op_bor},    {108, MPIR_Op_lxor},
                  {109, MPIR_Op_bxor}, {110, MPIR_Op_minloc}, {111, MPIR_Op_maxloc}};
  for (const auto &row : expected) {
    const MPIR_Op_record *record = MPIR_Op_of(row.handle);
    ASSERT_NE(record, nullptr) << row.handle;
    EXPECT_EQ(record->function, row.function) << row.handle;
    EXPECT_EQ(record->cookie, MPIR_OP_COOKIE) << row.handle;
    EXPECT_EQ(record->commute, 1) << row.handle;
    EXPECT_EQ(record->permanent, 1) << row.handle;
  }
  // These tie the names to the numbers above. The loops in this file that run from MPI_MAX to
  // MPI_MAXLOC cover all twelve operations only while 100 and 111 are the two ends.
  EXPECT_EQ(MPI_MAX, 100);
  EXPECT_EQ(MPI_MINLOC, 110);
  EXPECT_EQ(MPI_MAXLOC, 111);
  EXPECT_TRUE(g_raised.empty());
}

// Bytes of count elements, as a reduction would hold them.
template <typename T>
std::vector<unsigned char> bytes_of(const std::vector<T> &elements) {
  // Raw bytes let inputs of different element types share one table, and make the later comparison
  // bitwise: a NaN is unequal to itself as a double, but its bytes compare equal.
  std::vector<unsigned char> bytes(elements.size() * sizeof(T));
  std::memcpy(bytes.data(), elements.data(), bytes.size());
  return bytes;
}

// The three-buffer form leaves in its output what the function leaves in inout when inout
// held own, for every predefined operation, and writes neither input; it refuses what the
// function refuses, without writing or raising.
TEST_F(OpRecords, TheThreeBufferFormCombinesAsTheFunctionDoes) {
  struct Pair {
    int value, index;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The doubles put a NaN on either side and end in two equal pairs. In the ints, 1 << 30 on both
  // sides makes the sum wrap to INT_MIN. The pairs hold a tie that in wins by index (1 against 2),
  // two different values, and a full tie.
  const struct {
    MPI_Datatype type;
    int count;
    std::vector<unsigned char> in, own;
  } inputs[] = {
      {MPI_DOUBLE, 5, bytes_of<double>({1.5, nan, -2, 0, 7}), bytes_of<double>({-3, 4, nan, 0, 7})},
      {MPI_INT, 4, bytes_of<int>({3, -7, 0, 1 << 30}), bytes_of<int>({5, 2, 0, 1 << 30})},
      {MPI_2INT, 3, bytes_of<Pair>({{3, 1}, {3, 0}, {-1, 4}}),
       bytes_of<Pair>({{3, 2}, {5, 9}, {-1, 4}})},
  };
  for (MPI_Op op = MPI_MAX; op <= MPI_MAXLOC; ++op) {
    const MPIR_Op_record *record = MPIR_Op_of(op);
    ASSERT_NE(record, nullptr);
    ASSERT_NE(record->combine_into, nullptr) << op;
    for (const auto &input : inputs) {
      SCOPED_TRACE(testing::Message() << "op " << op << ", type " << input.type);
      const auto *type = static_cast<const MPIR_Datatype *>(MPIR_ToPointer(input.type));
      // The function overwrites its inout, so this starts as a copy of own and ends as the
      // reference result, or stays equal to own when the type is refused.
      std::vector<unsigned char> expected = input.own;
      g_raised.clear();
      MPIR_Op_error = 0;
      combine(op, input.type, input.in.data(), expected.data(), input.count);
      // The function itself tells whether the type is refused, for example MPI_BAND over
      // MPI_DOUBLE, so no second list of accepted types has to be kept in step. Both records are
      // then cleared, and whatever they hold later comes from the three-buffer form.
      const bool refused = !g_raised.empty();
      g_raised.clear();
      MPIR_Op_error = 0;

      // The 0x5a filling shows whether out was written: after a refusal all of it must still be
      // there.
      std::vector<unsigned char> in = input.in, own = input.own, out(own.size(), 0x5a);
      EXPECT_EQ(record->combine_into(in.data(), own.data(), out.data(), input.count, *type),
                !refused);
      EXPECT_EQ(out, refused ? std::vector<unsigned char>(own.size(), 0x5a) : expected);
      EXPECT_EQ(in, input.in);
      EXPECT_EQ(own, input.own);
      EXPECT_TRUE(g_raised.empty());
      EXPECT_EQ(MPIR_Op_error, 0);
      // Into the own buffer itself.
      if (!refused) {
        // own was checked to be unchanged just above, so it can serve again as second input and
        // output at once. This overwrites it, which is why the step comes last.
        EXPECT_TRUE(record->combine_into(in.data(), own.data(), own.data(), input.count, *type));
        EXPECT_EQ(own, expected);
      }
    }
  }
}

// The commute argument is 5 and not 1 to show that the value is stored as given, not reduced to 0
// or 1.
TEST_F(OpRecords, CreateKeepsCommuteAsGivenAndFreeDestroysTheRecord) {
  MPI_Op op = MPI_OP_NULL;
  ASSERT_EQ(MPI_Op_create(count_calls, 5, &op), MPI_SUCCESS);
  // Handles of user operations start above the predefined range, which ends at 111.
  EXPECT_GE(op, 128);
  const MPIR_Op_record *record = MPIR_Op_of(op);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->function, count_calls);
  EXPECT_EQ(record->cookie, MPIR_OP_COOKIE);
  EXPECT_EQ(record->commute, 5);
  EXPECT_EQ(record->permanent, 0);
  EXPECT_EQ(record->combine_into, nullptr) << "a user's function has no three-buffer form";

  g_user_calls = 0;
  int value = 0;
  combine(op, MPI_INT, &value, &value, 1);
  EXPECT_EQ(g_user_calls, 1);

  // MPI_Op_free sets the variable to MPI_OP_NULL, so the number is kept aside to look up the
  // emptied table entry and to compare it with the next handle.
  const MPI_Op handle = op;
  EXPECT_EQ(MPI_Op_free(&op), MPI_SUCCESS);
  EXPECT_EQ(op, MPI_OP_NULL);
  EXPECT_EQ(MPIR_ToPointer(handle), nullptr);
  // The freed handle is the next one handed out.
  MPI_Op again = MPI_OP_NULL;
  ASSERT_EQ(MPI_Op_create(count_calls, 0, &again), MPI_SUCCESS);
  EXPECT_EQ(again, handle);
  EXPECT_EQ(MPI_Op_free(&again), MPI_SUCCESS);
  EXPECT_TRUE(g_raised.empty());
}

// The first free leaves MPI_OP_NULL in the variable, so the second stops at the null check and
// does not look up a handle that may by then belong to another object.
TEST_F(OpRecords, FreeTwiceThroughOneVariableFailsTheSecondTime) {
  MPI_Op op = MPI_OP_NULL;
  ASSERT_EQ(MPI_Op_create(count_calls, 1, &op), MPI_SUCCESS);
  ASSERT_EQ(MPI_Op_free(&op), MPI_SUCCESS);
  EXPECT_EQ(MPI_Op_free(&op), MPIR_ERR_OP_NULL);
  EXPECT_EQ(text_of(MPIR_ERR_OP_NULL), "Invalid MPI_Op: Null MPI_Op");
}

// Each refusal in the order of the checks: raised once on MPI_COMM_WORLD, the code returned,
// the variable and every record left as they were.
TEST_F(OpRecords, FreeRefusals) {
  // Handles of all kinds are plain integers, so a datatype or communicator handle fits an MPI_Op
  // variable, and only the check of the record can tell them apart.
  MPI_Op null_op = MPI_OP_NULL, unused = 500, datatype = MPI_INT, world = MPI_COMM_WORLD,
         predefined = MPI_SUM;
  const struct {
    const char *name;
    MPI_Op *op;
    int code;
    const char *text;
  } cases[] = {
      {"null pointer", nullptr, MPI_ERR_ARG, "Invalid argument"},
      {"null handle", &null_op, MPIR_ERR_OP_NULL, "Invalid MPI_Op: Null MPI_Op"},
      {"handle without record", &unused, MPI_ERR_OP, "Invalid MPI_Op"},
      {"a datatype", &datatype, MPI_ERR_OP, "Invalid MPI_Op"},
      {"a communicator", &world, MPI_ERR_OP, "Invalid MPI_Op"},
      {"a predefined operation", &predefined, MPIR_ERR_PERM_OP, "Cannot free permanent MPI_Op"},
  };
  for (const auto &c : cases) {
    g_raised.clear();
    // The null pointer case has no variable to read; its 0 is not used afterwards.
    const MPI_Op before = c.op != nullptr ? *c.op : 0;
    EXPECT_EQ(MPI_Op_free(c.op), c.code) << c.name;
    ASSERT_EQ(g_raised.size(), 1u) << c.name;
    EXPECT_EQ(g_raised[0].code, c.code) << c.name;
    EXPECT_EQ(g_raised[0].comm, MPI_COMM_WORLD) << c.name;
    EXPECT_EQ(g_raised[0].routine, "MPI_OP_FREE") << c.name;
    EXPECT_EQ(g_raised[0].file, R"(src\coll\opfree)") << c.name;
    EXPECT_EQ(text_of(c.code), c.text) << c.name;
    if (c.op != nullptr) {
      EXPECT_EQ(*c.op, before) << c.name;
    }
  }
  // The predefined operation still works.
  EXPECT_EQ(combined<int>(MPI_SUM, MPI_INT, {2}, {3}), std::vector<int>{5});
  // The refused free must leave the cookie in place, since it marks the record as a live
  // operation.
  EXPECT_EQ(MPIR_Op_of(MPI_SUM)->cookie, MPIR_OP_COOKIE);
}

TEST_F(OpRecords, CreateRefusesANullFunctionOrOutput) {
  // 77 is a marker: it must still be there after the failure, which shows that the output is
  // written only on success.
  MPI_Op op = 77;
  // Only the low 12 bits of the returned code are compared, while the text below is looked up from
  // the whole raised code.
  EXPECT_EQ(MPI_Op_create(nullptr, 1, &op) & 0xfff, MPIR_ERR_ARG_NULL);
  EXPECT_EQ(op, 77);
  ASSERT_EQ(g_raised.size(), 1u);
  EXPECT_EQ(text_of(g_raised[0].code), "Null parameter");
  EXPECT_EQ(g_raised[0].routine, "MPI_OP_CREATE");
  EXPECT_EQ(g_raised[0].file, R"(src\coll\opcreate)");

  g_raised.clear();
  EXPECT_EQ(MPI_Op_create(count_calls, 1, nullptr), MPI_ERR_ARG);
  ASSERT_EQ(g_raised.size(), 1u);
  EXPECT_EQ(g_raised[0].routine, "MPI_OP_CREATE");
}

TEST_F(OpRecords, CreateInAFullTableFailsAndStoresNothing) {
  int object = 0;
  // The same address is registered again and again until MPIR_FromPointer returns 0, the sign that
  // no handle is left. The create below then finds the table full.
  while (MPIR_FromPointer(&object) != 0) {
  }
  g_raised.clear();
  MPI_Op op = 77;
  EXPECT_EQ(MPI_Op_create(count_calls, 1, &op), MPIR_ERR_POINTER_EXHAUSTED);
  EXPECT_EQ(op, 77);
  ASSERT_EQ(g_raised.size(), 1u);
  EXPECT_EQ(g_raised[0].code, MPIR_ERR_POINTER_EXHAUSTED);
}

TEST_F(OpRecords, FinalizeFreesEveryPredefinedOperation) {
  MPI_Op user = MPI_OP_NULL;
  ASSERT_EQ(MPI_Op_create(count_calls, 1, &user), MPI_SUCCESS);
  g_raised.clear();
  // finalize() also moves the state on from MPIR_INIT_RUNNING, so TearDown does not release the
  // operations a second time.
  EXPECT_EQ(finalize(), 0);
  EXPECT_TRUE(g_raised.empty());
  for (MPI_Op op = MPI_MAX; op <= MPI_MAXLOC; ++op) EXPECT_EQ(MPIR_ToPointer(op), nullptr) << op;
  // A user operation is the program's to free.
  EXPECT_NE(MPIR_Op_of(user), nullptr);
  // The user's record can still be freed after the predefined ones are gone.
  EXPECT_EQ(MPI_Op_free(&user), MPI_SUCCESS);
}

}  // namespace
