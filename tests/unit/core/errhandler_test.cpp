// Error dispatch, the predefined handlers and the four public handler routines.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "capture.h"
#include "device/world.h"
#include "mpi/core/error_catalogue.h"
#include "mpi/core/raise.h"
#include "world.h"

namespace {

constexpr char MPIR_SOURCE_FILE[] = R"(src\pt2pt\send)";
// First word of the arrays that pose as groups. Their handles resolve, but this word is rejected
// where a handler or communicator is expected.
constexpr unsigned kGroupCookie = 0xea01beaf;

const std::string kUnknownHandler =
    "Fatal error; unknown error handler\nMay be MPI call before MPI_INIT.  Error message is ";

// A world with a second communicator; both record the failures that reach them.
class ErrorDispatch : public WorldTest {
 protected:
  // The base SetUp comes first, since the later steps use the world and the handle table.
  void SetUp() override {
    WorldTest::SetUp();
    other_.handle = MPIR_FromPointer(&other_);
    // Adds the reference that other_ holds on 119, so the count is right before record_failures
    // gives other_ a different handler.
    MPIR_Errhandler_mark(MPI_ERRORS_ARE_FATAL, 1);  // other_ uses 119 too
    record_failures(world_);
    record_failures(other_);
  }
  MPIR_Communicator other_ = make_communicator(0);
};

// Only the flag of the communicator that is finally chosen counts. A null communicator is replaced
// by the world first, so the world's flag decides there, while other_ ignores the world's flag. In
// reaches, -1 stands for other_.handle.
TEST_F(ErrorDispatch, RoutesToTheHandlerUnlessUseReturnIsSet) {
  const struct {
    const char *name;
    bool on_other, null_comm, world_returns, other_returns;
    int reaches;  // handle seen by the handler, 0 for none
  } cases[] = {
      {"world", false, false, false, false, MPI_COMM_WORLD},
      {"null stands for world", false, true, false, false, MPI_COMM_WORLD},
      {"own handler", true, false, false, false, -1},
      {"other returns", true, false, false, true, 0},
      {"world returns, other does not", true, false, true, false, -1},
      {"null while world returns", false, true, true, false, 0},
  };
  for (const auto &c : cases) {
    g_raised.clear();
    world_.use_return_handler = c.world_returns;
    other_.use_return_handler = c.other_returns;
    MPIR_Communicator *comm = c.null_comm ? nullptr : c.on_other ? &other_ : &world_;
    EXPECT_EQ(MPIR_Error(comm, 197, "MPI_SEND", "file", 12), 197) << c.name;
    const int reaches = c.reaches == -1 ? other_.handle : c.reaches;
    if (reaches == 0) {
      EXPECT_TRUE(g_raised.empty()) << c.name;
    } else {
      ASSERT_EQ(g_raised.size(), 1u) << c.name;
      EXPECT_EQ(g_raised[0].comm, reaches) << c.name;
      EXPECT_EQ(g_raised[0].code, 197);
      EXPECT_EQ(g_raised[0].routine, "MPI_SEND");
      EXPECT_EQ(g_raised[0].file, "file");
      EXPECT_EQ(g_raised[0].line, 12);
    }
  }
}

// The value -5 is kept in the message, not in the code; text_of finds it again through the code.
TEST_F(ErrorDispatch, RaiseCarriesTheSourceNameWithItsBackslashes) {
  const int code = MPIR_RAISE(&world_, MPI_ERR_RANK, MPIR_KIND_RANK_INVALID, "MPI_SEND", -5);
  ASSERT_EQ(g_raised.size(), 1u);
  EXPECT_EQ(g_raised[0].file, "src\\pt2pt\\send");
  EXPECT_EQ(g_raised[0].code, code);
  EXPECT_EQ(text_of(code), "Invalid rank -5");
}

// The handler gets a pointer to the code, and MPIR_Error returns what is there afterwards. Here
// the recorder writes MPI_ERR_OTHER over MPI_ERR_RANK.
TEST_F(ErrorDispatch, HandlerMayChangeTheCode) {
  g_replacement_code = MPI_ERR_OTHER;
  EXPECT_EQ(MPIR_Error(&world_, MPI_ERR_RANK, "MPI_SEND", "file", 1), MPI_ERR_OTHER);
}

// 119 is the fallback for a communicator with no handler and for a null one with no world. The
// test puts the recorder in its place under the same number, so that a fallback is recorded
// instead of ending the process.
TEST_F(ErrorDispatch, CommunicatorWithoutHandlerAndNoWorldUse119) {
  MPIR_RmPointer(MPI_ERRORS_ARE_FATAL);
  ASSERT_EQ(MPIR_Errhandler_create_perm(record_failure, MPI_ERRORS_ARE_FATAL), MPI_SUCCESS);
  other_.error_handler = MPI_ERRHANDLER_NULL;
  MPIR_Error(&other_, MPI_ERR_TAG, "MPI_RECV", "file", 1);
  MPIR_COMM_WORLD = nullptr;
  MPIR_Error(nullptr, MPI_ERR_TAG, "MPI_RECV", "file", 2);
  ASSERT_EQ(g_raised.size(), 2u);
  EXPECT_EQ(g_raised[0].comm, other_.handle);
  EXPECT_EQ(g_raised[1].comm, MPI_COMM_NULL);
}

// Carries the result out of raise_again, since a handler returns nothing.
int g_inner_result;

// Records the failure, then raises another on the world, whose handler is this very function in
// the test. If the inner call were dispatched, it would recurse without end.
void raise_again(MPI_Comm *comm, int *code, char *routine, char *file, int *line) {
  record_failure(comm, code, routine, file, line);
  g_inner_result = MPIR_Error(nullptr, MPI_ERR_COUNT, "MPI_INNER", "file", 2);
}

// While a handler runs, a further failure only returns its code: the inner call gives
// MPI_ERR_COUNT and leaves no record. The outer code stays MPI_ERR_RANK, because the inner result
// does not replace it.
TEST_F(ErrorDispatch, FailureInsideAHandlerIsReturnedWithoutDispatch) {
  MPI_Errhandler nested;
  ASSERT_EQ(MPI_Errhandler_create(raise_again, &nested), MPI_SUCCESS);
  ASSERT_EQ(MPI_Errhandler_set(MPI_COMM_WORLD, nested), MPI_SUCCESS);
  g_inner_result = -1;
  EXPECT_EQ(MPIR_Error(nullptr, MPI_ERR_RANK, "MPI_OUTER", "file", 1), MPI_ERR_RANK);
  EXPECT_EQ(g_inner_result, MPI_ERR_COUNT);
  ASSERT_EQ(g_raised.size(), 1u);
  EXPECT_EQ(g_raised[0].routine, "MPI_OUTER");
  MPIR_Error(nullptr, MPI_ERR_TAG, "MPI_LATER", "file", 3);  // the flag was cleared
  EXPECT_EQ(g_raised.size(), 2u);
}

// With an empty handle table no handler is found, so the text goes to standard error and the code
// is returned.
TEST_F(ErrorDispatch, BeforeInitTheHandlerIsUnknown) {
  MPIR_COMM_WORLD = nullptr;
  MPIR_InitPointer();  // nothing registered yet
  OutputCapture err(2);
  EXPECT_EQ(MPIR_Error(nullptr, 6, "MPI_SEND", "file", 1), 6);
  EXPECT_EQ(MPIR_Error(nullptr, 208, nullptr, "file", 1), 208);
  EXPECT_EQ(err.finish(), kUnknownHandler + "MPI_SEND and code is 6\n" + kUnknownHandler +
                              "(null) and code is 208\n");
}

// The world keeps the number of a handler that no longer exists. Once a group has that number, the
// lookup succeeds but yields the wrong kind of record, so dispatch has to check the cookie before
// calling a routine.
TEST_F(ErrorDispatch, FreedOrReusedHandlerHandleIsUnknown) {
  MPI_Errhandler recorder = world_.error_handler;
  MPI_Errhandler copy = recorder;
  ASSERT_EQ(MPI_Errhandler_free(&copy), MPI_SUCCESS);  // the creator's reference
  // MPI_Errhandler_free sets its variable to null, so the number is loaded again for the second
  // call.
  copy = recorder;
  ASSERT_EQ(MPI_Errhandler_free(&copy), MPI_SUCCESS);  // the world's: the last
  unsigned group[4] = {kGroupCookie, 1, 2, 3};         // no null where a routine would be
  ASSERT_EQ(MPIR_FromPointer(group), recorder);        // the handle is reused at once
  OutputCapture err(2);
  EXPECT_EQ(MPIR_Error(nullptr, MPI_ERR_TAG, "MPI_SEND", "file", 1), MPI_ERR_TAG);
  EXPECT_EQ(err.finish(), kUnknownHandler + "MPI_SEND and code is 4\n");
  EXPECT_TRUE(g_raised.empty());
}

// Each guard saves the flag it finds and puts that back. Starting from 0, outer saves 0 and sets
// 1, inner saves 1 and sets 1, so leaving inner keeps 1 and only leaving outer brings 0 back.
TEST_F(ErrorDispatch, UseReturnGuardRestoresTheFlag) {
  for (int before : {0, 1}) {
    world_.use_return_handler = before;
    {
      MPIR_UseReturnGuard outer(&world_);
      {
        MPIR_UseReturnGuard inner(&world_);
        EXPECT_EQ(world_.use_return_handler, 1);
      }
      EXPECT_EQ(world_.use_return_handler, 1);
      EXPECT_EQ(MPIR_Error(&world_, MPI_ERR_TAG, "MPI_INNER", "file", 1), MPI_ERR_TAG);
    }
    EXPECT_EQ(world_.use_return_handler, before);
  }
  EXPECT_TRUE(g_raised.empty());
  MPIR_UseReturnGuard none(nullptr);  // no communicator: nothing to guard
}

// The predefined handlers, each on MPI_COMM_WORLD.
class PredefinedHandler : public WorldTest {};

// The null communicator sends each failure to the world's handler. The warning line holds the
// rank, the routine and the message; a null routine is replaced by a fixed text, and the message
// still follows.
TEST_F(PredefinedHandler, ReturnIsSilentAndWarnPrintsTheLine) {
  const struct {
    MPI_Errhandler handler;
    const char *routine;
    const char *printed;
  } cases[] = {
      {MPI_ERRORS_RETURN, "MPI_COMM_SIZE", ""},
      {MPIR_ERRORS_WARN, "MPI_COMM_SIZE", "0 - MPI_COMM_SIZE : Null communicator\n"},
      {MPIR_ERRORS_WARN, nullptr, "0 - <NO ERROR MESSAGE> : Null communicator\n"},
  };
  for (const auto &c : cases) {
    world_.error_handler = c.handler;
    OutputCapture err(2);
    EXPECT_EQ(MPIR_Error(nullptr, MPIR_ERR_COMM_NULL, c.routine, "file", 1), MPIR_ERR_COMM_NULL);
    EXPECT_EQ(err.finish(), c.printed);
  }
}

TEST_F(PredefinedHandler, ErrorsReturnGivesTheCodeBack) {
  world_.error_handler = MPI_ERRORS_RETURN;
  const int code = MPIR_RAISE(nullptr, MPI_ERR_RANK, MPIR_KIND_RANK_INVALID, "MPI_SEND", -5);
  int cls;
  MPI_Error_class(code, &cls);
  EXPECT_EQ(cls, MPI_ERR_RANK);
}

using PredefinedHandlerDeathTest = PredefinedHandler;

// EXPECT_EXIT runs the call in a child process, so the abort does not end the test program. An
// exit status has eight bits, hence the mask: at ring position 1 the code is 4166, and 4166 & 0xff
// is 70. 208 fits unmasked.
TEST_F(PredefinedHandlerDeathTest, FatalPrintsTheFailureAndAborts) {
  MPID_MyWorldRank = 3;
  const int code = MPIR_Err_setmsg<MPI_ERR_RANK, MPIR_KIND_RANK_INVALID>("MPI_SEND", -5);
  EXPECT_EXIT(MPIR_Error(nullptr, code, "MPI_SEND", "file", 1),
              ::testing::ExitedWithCode(code & 0xff),
              "^3 - MPI_SEND : Invalid rank -5\n\\[3\\]  Aborting program !\n$");
  // Set back for the second case, which expects rank 0, and for the tests that follow.
  MPID_MyWorldRank = 0;
  EXPECT_EXIT(MPIR_Error(nullptr, MPIR_ERR_EXHAUSTED, nullptr, "file", 1),
              ::testing::ExitedWithCode(MPIR_ERR_EXHAUSTED),
              "^0 - <NO ERROR MESSAGE> : Internal MPI error! Out of internal memory\n"
              "\\[0\\]  Aborting program !\n$");
}

// Reference counts of handlers. The world holds one reference to 119, its creator another.
class ErrhandlerReferences : public WorldTest {};

TEST_F(ErrhandlerReferences, GetThenFreeLeavesTheCount) {
  MPI_Errhandler got = MPI_ERRHANDLER_NULL;
  ASSERT_EQ(MPI_Errhandler_get(MPI_COMM_WORLD, &got), MPI_SUCCESS);
  EXPECT_EQ(got, MPI_ERRORS_ARE_FATAL);
  EXPECT_EQ(handler(got)->ref_count, 3);
  ASSERT_EQ(MPI_Errhandler_free(&got), MPI_SUCCESS);
  EXPECT_EQ(got, MPI_ERRHANDLER_NULL);
  EXPECT_EQ(handler(MPI_ERRORS_ARE_FATAL)->ref_count, 2);
}

// Setting the handler already in place must leave 2, neither dropping nor adding a reference.
// Changing to MPI_ERRORS_RETURN then takes one from 119, 2 to 1, and gives one to the new handler,
// 1 to 2.
TEST_F(ErrhandlerReferences, SettingMovesOneReference) {
  ASSERT_EQ(MPI_Errhandler_set(MPI_COMM_WORLD, MPI_ERRORS_ARE_FATAL), MPI_SUCCESS);
  EXPECT_EQ(handler(MPI_ERRORS_ARE_FATAL)->ref_count, 2);
  ASSERT_EQ(MPI_Errhandler_set(MPI_COMM_WORLD, MPI_ERRORS_RETURN), MPI_SUCCESS);
  EXPECT_EQ(world_.error_handler, MPI_ERRORS_RETURN);
  EXPECT_EQ(handler(MPI_ERRORS_RETURN)->ref_count, 2);
  EXPECT_EQ(handler(MPI_ERRORS_ARE_FATAL)->ref_count, 1);
}

// The record and its number are both released by the free, and both are handed out again by the
// next request. The number stays in created, because free clears only the variable it is given.
TEST_F(ErrhandlerReferences, LastReferenceFreesTheRecordAndItsHandle) {
  MPI_Errhandler created;
  ASSERT_EQ(MPI_Errhandler_create(record_failure, &created), MPI_SUCCESS);
  EXPECT_EQ(created, 128);
  MPIR_Errhandler *record = handler(created);
  const int in_use = MPIR_errhandlers->ninuse;
  MPI_Errhandler variable = created;
  ASSERT_EQ(MPI_Errhandler_free(&variable), MPI_SUCCESS);
  EXPECT_EQ(MPIR_ToPointer(created), nullptr);
  EXPECT_EQ(MPIR_errhandlers->ninuse, in_use - 1);
  EXPECT_EQ(MPID_SBalloc(MPIR_errhandlers), record);  // the block went back to the pool
  EXPECT_EQ(MPIR_FromPointer(&variable), created);
}

// Two frees use up both references to 119, though the world still names it. The next object
// registered gets that number. It is a single int, so dispatch must reject it from its first four
// bytes, without reading further.
TEST_F(ErrhandlerReferences, FreeingTheLastReferenceOf119ThenCreatingAnObject) {
  MPI_Errhandler fatal = MPI_ERRORS_ARE_FATAL;
  ASSERT_EQ(MPI_Errhandler_free(&fatal), MPI_SUCCESS);
  fatal = MPI_ERRORS_ARE_FATAL;
  ASSERT_EQ(MPI_Errhandler_free(&fatal), MPI_SUCCESS);
  int object = 0;
  ASSERT_EQ(MPIR_FromPointer(&object), MPI_ERRORS_ARE_FATAL);
  OutputCapture err(2);
  EXPECT_EQ(MPIR_Error(nullptr, MPI_ERR_TAG, "MPI_SEND", "file", 1), MPI_ERR_TAG);
  EXPECT_EQ(err.finish(), kUnknownHandler + "MPI_SEND and code is 4\n");
}

// Failures of the public routines' arguments. Both communicators record what reaches them.
class ErrhandlerArguments : public ErrorDispatch {
 protected:
  void SetUp() override {
    ErrorDispatch::SetUp();
    group_handle_ = MPIR_FromPointer(group_);
    g_raised.clear();
  }
  unsigned group_[4] = {kGroupCookie};
  int group_handle_ = 0;
};

// A bad communicator is reported on the world, since there is no valid one to report on; a bad
// handler passed to set is reported on the communicator given. After the loop the variables,
// other_'s handler and its count must be unchanged.
TEST_F(ErrhandlerArguments, BadArgumentsAreRaisedAndChangeNothing) {
  MPI_Errhandler null_variable = MPI_ERRHANDLER_NULL;
  MPI_Errhandler group_variable = group_handle_;
  MPI_Errhandler got = 77;
  const int other_handler = other_.error_handler;
  const struct {
    const char *name;
    std::function<int()> call;
    int cls;
    const char *text;
    const char *routine;
    const char *file;
    int on;  // communicator handle whose handler receives it; -1 for other_
  } cases[] = {
      {"free of null", [&] { return MPI_Errhandler_free(&null_variable); }, 12,
       "Null MPI_Errhandler", "MPI_ERRHANDLER_FREE", R"(src\env\errfree)", MPI_COMM_WORLD},
      {"free of a group", [&] { return MPI_Errhandler_free(&group_variable); }, 12,
       "MPI_Errhandler argument is not a valid errorhandler\nSpecial bit pattern ea01beaf in "
       "errhandler is incorrect.  May indicate an \nout-of-order argument or a deleted error "
       "handler",
       "MPI_ERRHANDLER_FREE", R"(src\env\errfree)", MPI_COMM_WORLD},
      {"get of null", [&] { return MPI_Errhandler_get(MPI_COMM_NULL, &got); }, 5,
       "Null communicator", "MPI_ERRHANDLER_GET", R"(src\env\errget)", MPI_COMM_WORLD},
      {"get of a group", [&] { return MPI_Errhandler_get(group_handle_, &got); }, 5,
       "Communicator argument is not a valid communicator\nSpecial bit pattern ea01beaf in "
       "communicator is incorrect.  May indicate an \nout-of-order argument or a freed "
       "communicator",
       "MPI_ERRHANDLER_GET", R"(src\env\errget)", MPI_COMM_WORLD},
      {"set on a group", [&] { return MPI_Errhandler_set(group_handle_, MPI_ERRORS_RETURN); }, 5,
       "Communicator argument is not a valid communicator\nSpecial bit pattern ea01beaf in "
       "communicator is incorrect.  May indicate an \nout-of-order argument or a freed "
       "communicator",
       "MPI_ERRHANDLER_SET", R"(src\env\errset)", MPI_COMM_WORLD},
      {"set of null", [&] { return MPI_Errhandler_set(other_.handle, MPI_ERRHANDLER_NULL); }, 12,
       "Null MPI_Errhandler", "MPI_ERRHANDLER_SET", R"(src\env\errset)", -1},
      {"set of a group", [&] { return MPI_Errhandler_set(other_.handle, group_handle_); }, 12,
       "MPI_Errhandler argument is not a valid errorhandler\nSpecial bit pattern ea01beaf in "
       "errhandler is incorrect.  May indicate an \nout-of-order argument or a deleted error "
       "handler",
       "MPI_ERRHANDLER_SET", R"(src\env\errset)", -1},
  };
  for (const auto &c : cases) {
    g_raised.clear();
    const int code = c.call();
    ASSERT_EQ(g_raised.size(), 1u) << c.name;
    EXPECT_EQ(code, g_raised[0].code) << c.name;
    EXPECT_EQ(code & 63, c.cls) << c.name;
    EXPECT_EQ(text_of(code), c.text) << c.name;
    EXPECT_EQ(g_raised[0].routine, c.routine) << c.name;
    EXPECT_EQ(g_raised[0].file, c.file) << c.name;
    EXPECT_EQ(g_raised[0].comm, c.on == -1 ? other_.handle : c.on) << c.name;
  }
  EXPECT_EQ(null_variable, MPI_ERRHANDLER_NULL);
  EXPECT_EQ(group_variable, group_handle_);
  EXPECT_EQ(got, 77);
  EXPECT_EQ(other_.error_handler, other_handler);
  EXPECT_EQ(handler(other_handler)->ref_count, 2);
}

TEST_F(ErrhandlerArguments, CreateWithoutPoolRaisesOutOfMemory) {
  MPID_SBHeader *pool = MPIR_errhandlers;
  MPIR_errhandlers = nullptr;
  MPI_Errhandler created = 77;
  EXPECT_EQ(MPI_Errhandler_create(record_failure, &created), MPIR_ERR_EXHAUSTED);
  // Put back before the checks, since a failing ASSERT would leave the test with the pool still
  // null.
  MPIR_errhandlers = pool;
  EXPECT_EQ(created, 77);
  ASSERT_EQ(g_raised.size(), 1u);
  EXPECT_EQ(g_raised[0].routine, "MPI_ERRHANDLER_CREATE");
  EXPECT_EQ(g_raised[0].file, R"(src\env\errcreate)");
}

// Create needs a record and then a handle for it. With the table full the handle fails, so the
// record has to go back to the pool, as the unchanged ninuse shows.
TEST_F(ErrhandlerArguments, CreateInAFullTableFailsAndStoresNothing) {
  int object = 0;
  // The same pointer gets a new handle on each call, until 0 says that the table is full.
  while (MPIR_FromPointer(&object) != 0) {
  }
  g_raised.clear();
  const int in_use = MPIR_errhandlers->ninuse;
  MPI_Errhandler created = 77;
  EXPECT_EQ(MPI_Errhandler_create(record_failure, &created), MPIR_ERR_POINTER_EXHAUSTED);
  EXPECT_EQ(created, 77);
  EXPECT_EQ(MPIR_errhandlers->ninuse, in_use);
  ASSERT_EQ(g_raised.size(), 1u);
  EXPECT_EQ(g_raised[0].code, MPIR_ERR_POINTER_EXHAUSTED);
}

}  // namespace
