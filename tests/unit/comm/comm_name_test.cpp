// Names of communicators and of their hidden communicators.
#include <gtest/gtest.h>

#include <string>

#include "support/started_world.h"

namespace {

// Sets names with MPI_Comm_set_name and reads them back with MPI_Comm_get_name, on a communicator
// and on the hidden one its coll_comm points to, which is renamed along with it. SetUp starts the
// world first and then records failures, so that the refusals in the last test land in g_raised,
// where their routine and text are compared.
class CommName : public StartedWorld<2, 0> {
 protected:
  void SetUp() override {
    StartedWorld::SetUp();
    record_failures();
  }
  static std::string get(MPI_Comm comm, int *length) {
    char name[MPI_MAX_OBJECT_NAME + 8];
    // The x fill exposes a missing terminator: the returned string would run on past the name and
    // fail the comparison.
    std::fill(std::begin(name), std::end(name), 'x');
    EXPECT_EQ(MPI_Comm_get_name(comm, name, length), MPI_SUCCESS);
    return name;
  }
};

TEST_F(CommName, HiddenNameIsTheNameWithItsSuffixWithin63Characters) {
  const struct {
    std::string name;
    std::string got;     // MPI_Comm_get_name of the communicator
    // The suffix has 11 characters: after 55 a's only 8 of them fit in 63, which leaves _collect,
    // and after 63 b's none fit.
    std::string hidden;  // of its hidden communicator
  } cases[] = {
      {"ring", "ring", "ring_collective"},
      {std::string(55, 'a'), std::string(55, 'a'), std::string(55, 'a') + "_collect"},
      {std::string(63, 'b'), std::string(63, 'b'), std::string(63, 'b')},
      {std::string(70, 'c'), std::string(63, 'c'), std::string(63, 'c')},
      {"", "", "_collective"},
  };
  const MPI_Comm hidden = MPIR_COMM_SELF->coll_comm->handle;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const int before = MPIR_Comm_list.sequence;
    ASSERT_EQ(MPI_Comm_set_name(MPI_COMM_SELF, c.name.c_str()), MPI_SUCCESS);
    EXPECT_EQ(MPIR_Comm_list.sequence, before + 2);        // the record and its hidden one
    EXPECT_EQ(std::string(MPIR_COMM_SELF->name), c.name);  // stored whole
    int length = -1;
    // The 70 c's are cut to 63 here, on reading, while the record keeps them all.
    EXPECT_EQ(get(MPI_COMM_SELF, &length), c.got);
    EXPECT_EQ(length, static_cast<int>(c.got.size()));
    EXPECT_EQ(get(hidden, &length), c.hidden);
    EXPECT_EQ(length, static_cast<int>(c.hidden.size()));
  }
}

TEST_F(CommName, NullNameClearsBoth) {
  ASSERT_EQ(MPI_Comm_set_name(MPI_COMM_WORLD, nullptr), MPI_SUCCESS);
  EXPECT_EQ(MPIR_COMM_WORLD->name, nullptr);
  // An empty name leaves the hidden communicator called _collective, but a null one leaves it
  // without a name.
  EXPECT_EQ(MPIR_COMM_WORLD->coll_comm->name, nullptr);
  int length = -1;
  EXPECT_EQ(get(MPI_COMM_WORLD, &length), "");
  EXPECT_EQ(length, 0);
}

TEST_F(CommName, BadCommunicatorIsRaisedOnTheWorld) {
  int length = -1;
  char name[MPI_MAX_OBJECT_NAME] = "kept";
  EXPECT_EQ(MPI_Comm_set_name(MPI_COMM_NULL, "x"), MPIR_ERR_COMM_NULL);
  // This code carries more than its class, so only the low six bits are compared.
  EXPECT_EQ(MPI_Comm_get_name(MPI_GROUP_EMPTY, name, &length) & 63, MPI_ERR_COMM);
  EXPECT_STREQ(name, "kept");
  EXPECT_EQ(length, -1);
  ASSERT_EQ(g_raised.size(), 2u);
  EXPECT_EQ(g_raised[0].routine, "MPI_COMM_SET_NAME");
  EXPECT_EQ(g_raised[1].routine, "MPI_COMM_GET_NAME");
  EXPECT_EQ(text_of(g_raised[1].code),
            "Communicator argument is not a valid communicator\nSpecial bit pattern ea01beaf in "
            "communicator is incorrect.  May indicate an \nout-of-order argument or a freed "
            "communicator");
}

}  // namespace
