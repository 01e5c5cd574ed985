// The message ring and the lookups behind MPI_Error_string.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "capture.h"
#include "mpi.h"
#include "mpi/core/error_catalogue.h"
#include "mpi/core/error_codes.h"

namespace {

// Looks a code up and checks on every call that the length matches the text. The 'Z' filling makes
// a missing terminator show.
std::string error_string(int code) {
  char text[MPI_MAX_ERROR_STRING];
  std::memset(text, 'Z', sizeof text);
  int length = -1;
  EXPECT_EQ(MPI_Error_string(code, text, &length), MPI_SUCCESS);
  EXPECT_EQ(length, static_cast<int>(std::strlen(text)));
  return text;
}

// A code holds the class in bits 0 to 5, the kind in bits 6 to 11 and the ring position above:
// 4166 is 6 + 1 * 64 + 1 * 4096, so class 6, kind 1, position 1.
int position(int code) { return code >> 12; }

void place_messages(int n) {
  for (int i = 0; i < n; ++i) MPIR_Err_setmsg<MPI_ERR_COMM, MPIR_KIND_COMM_PEER>(nullptr);
}

// Works from whatever position earlier tests left. Positions run from 1 to 8192, since 0 means
// that a code has no message, so 8192 steps pass 1 exactly once.
TEST(ErrorRing, PositionsCountUpAndWrapAfter8192) {
  int previous = position(MPIR_Err_setmsg<MPI_ERR_COMM, MPIR_KIND_COMM_PEER>(nullptr));
  bool wrapped = false;
  for (int i = 0; i < 8192; ++i) {
    const int p = position(MPIR_Err_setmsg<MPI_ERR_COMM, MPIR_KIND_COMM_PEER>(nullptr));
    ASSERT_EQ(p, previous == 8192 ? 1 : previous + 1);
    wrapped |= p == 1;
    previous = p;
  }
  EXPECT_TRUE(wrapped);
}

// Fifteen newer messages leave this one readable; the sixteenth takes its place, and the lookup
// falls back to the generic text of the kind, without the numbers.
TEST(ErrorRing, MessageLastsUntilSixteenNewerArePlaced) {
  const int code = MPIR_Err_setmsg<MPI_ERR_RANK, MPIR_KIND_RANK_IN_ARRAY>(nullptr, 2, 7, 3);
  EXPECT_EQ(code & 4095, MPIR_ERR_RANK_IN_ARRAY);
  EXPECT_EQ(error_string(code), "Invalid rank in array: ranks[2] = 7 not between 0 and 3");
  place_messages(15);
  EXPECT_EQ(error_string(code), "Invalid rank in array: ranks[2] = 7 not between 0 and 3");
  place_messages(1);
  EXPECT_EQ(error_string(code), "Invalid rank in array");
}

TEST(ErrorRing, KindWithoutValuesShowsItsGenericText) {
  EXPECT_EQ(error_string(MPIR_Err_setmsg<MPI_ERR_COMM, MPIR_KIND_COMM_PEER>(nullptr)),
            "Peer communicator is not valid");
}

// The newer message is placed 8192 steps after the kept one, so both codes have the same position.
// The lookup must also compare class and kind, or the rank code would show the tag message.
TEST(ErrorRing, CodeKeptAcrossAWrapShowsNoOtherKindsMessage) {
  const int kept = MPIR_Err_setmsg<MPI_ERR_RANK, MPIR_KIND_RANK_INVALID>(nullptr, -5);
  place_messages(8191);
  const int newer = MPIR_Err_setmsg<MPI_ERR_TAG, MPIR_KIND_TAG_INVALID>(nullptr, 99);
  ASSERT_EQ(position(newer), position(kept));
  EXPECT_EQ(error_string(newer), "Invalid message tag 99");
  EXPECT_EQ(error_string(kept), "Invalid rank");
}

// The fixed part has 32 characters, so the first 36 end in four of the name. 511 characters and
// the terminator fill 512 bytes.
TEST(ErrorRing, LongMessageIsCut) {
  const std::string name(600, 'n');
  const std::string text =
      error_string(MPIR_Err_setmsg<MPI_ERR_TYPE, MPIR_KIND_PERM_TYPE>(nullptr, name.c_str()));
  EXPECT_EQ(text.size(), 511u);
  EXPECT_EQ(text.substr(0, 36), "Cannot free permanent data type nnnn");
}

// These codes have position 0, so the text comes straight from the catalogue: 197 is 5 + 3 * 64,
// class 5 and kind 3. The numbers are pinned as well. 1100 is kind 17 of class 12, whose text is
// blank.
TEST(ErrorString, CodesWithoutRingMessage) {
  const struct {
    int code, expected_code;
    const char *text;
  } cases[] = {
      {MPIR_ERR_NOT_COMMITTED, 195, "Datatype has not been committed"},
      {MPIR_ERR_COMM_NULL, 197, "Null communicator"},
      {MPIR_ERR_GROUP_NULL, 200, "Invalid group: Null group"},
      {MPIR_ERR_OP_NULL, 201, "Invalid MPI_Op: Null MPI_Op"},
      {MPIR_ERR_EXHAUSTED, 208, "Internal MPI error! Out of internal memory"},
      {MPIR_ERR_REQUEST_NULL, 211, "Invalid mpi_request handle: Null request"},
      {MPIR_ERR_TYPE_NULL, 323, "Datatype is MPI_TYPE_NULL"},
      {MPIR_ERR_COMM_INTER, 325, "Intercommunicator is not allowed"},
      {MPIR_ERR_OP_NOT_DEFINED, 329, "MPI_Op operation not defined for this datatype "},
      {MPIR_ERR_COMM_INTRA, 453, "Intracommunicator is not allowed"},
      {MPIR_ERR_INIT_TWICE, 463, "Cannot call MPI_INIT more than once"},
      {MPIR_ERR_PERM_TYPE, 579, "Cannot free permanent data type"},
      {MPIR_ERR_PERM_KEY, 588, "Cannot free permanent attribute key"},
      {MPIR_ERR_COMM_NAME, 709, "Error setting communicator name"},
      {MPIR_ERR_PERM_OP, 844, "Cannot free permanent MPI_Op"},
      {MPIR_ERR_FORTRAN_ADDRESS, 972,
       "Address of location given to MPI_ADDRESS does not fit in Fortran integer"},
      {MPIR_ERR_POINTER_EXHAUSTED, 975,
       "Pointer conversions exhausted\nToo many MPI objects may have been passed to/from "
       "Fortran\nwithout being freed"},
      {MPIR_ERR_STATUS_IGNORE, 1612, "Invalid use of MPI_STATUS_IGNORE or MPI_STATUSES_IGNORE"},
      {1100, 1100, ""},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(c.code, c.expected_code);
    EXPECT_EQ(error_string(c.code), c.text) << "code " << c.code;
  }
}

TEST(ErrorString, PlainClassesGiveTheirClassText) {
  const struct {
    int code;
    const char *text;
  } cases[] = {
      {MPI_SUCCESS, "No Error"},
      {MPI_ERR_BUFFER, "Invalid buffer pointer"},
      {MPI_ERR_COUNT, "Invalid count argument"},
      {MPI_ERR_TYPE, "Invalid datatype argument"},
      {MPI_ERR_COMM, "Invalid communicator"},
      {MPI_ERR_GROUP, "Invalid group"},
      {MPI_ERR_OP, "Invalid MPI_Op"},
      {MPI_ERR_TOPOLOGY, "Invalid topology"},
      {MPI_ERR_ARG, "Invalid argument"},
      {MPI_ERR_TRUNCATE, "Message truncated"},
      {MPI_ERR_OTHER, "Other MPI error"},
      {MPI_ERR_INTERN, "Internal MPI error!"},
      {MPI_ERR_IN_STATUS, "Error code is in status"},
      {MPI_ERR_REQUEST, "Invalid mpi_request handle"},
      {MPI_ERR_INFO_VALUE, ""},
  };
  for (const auto &c : cases) EXPECT_EQ(error_string(c.code), c.text) << "code " << c.code;
}

// A kind with a blank generic text shows the entry after it, with its conversions unfilled: kind
// 23 gives entry 24. Position 100000 lies beyond the 8192 the ring uses, so that code gets the
// generic text.
TEST(ErrorString, LookupRules) {
  const struct {
    int code;
    const char *text;
  } cases[] = {
      {MPIR_ERR_ERRHANDLER_COOKIE, MPIR_Err_catalogue_entry(MPI_ERR_ARG, 24)},  // blank generic
      {MPI_ERR_UNKNOWN | 3 << 6, ""},                                           // past its list
      {MPI_ERR_REQUEST | 5 << 6, ""},
      {21, ""},                                                // a class with an empty list
      {47, ""},                                                // no such class
      {MPIR_ERR_RANK_INVALID | 100000 << 12, "Invalid rank"},  // never placed
  };
  for (const auto &c : cases) EXPECT_EQ(error_string(c.code), c.text) << "code " << c.code;
}

// Class 0 with kind bits set is no valid code; 64 is kind 1 of class 0. Both lookups place a
// message, and so does the call for after, which makes 3. Adding 8192 keeps the difference right
// across a wrap.
TEST(ErrorString, CodeOfClassZeroIsReportedAsInvalid) {
  const int before = position(MPIR_Err_setmsg<MPI_ERR_COMM, MPIR_KIND_COMM_PEER>(nullptr));
  EXPECT_EQ(error_string(64), "Invalid error code 64");
  EXPECT_EQ(error_string(0 | 5 << 6 | 3 << 12), "Invalid error code 12608");
  const int after = position(MPIR_Err_setmsg<MPI_ERR_COMM, MPIR_KIND_COMM_PEER>(nullptr));
  EXPECT_EQ((after - before + 8192) % 8192, 3) << "each lookup placed one message";
}

// -1 has all bits set, so its low six give 63, where a signed remainder by 64 would give -1.
TEST(ErrorClass, IsTheLowSixBits) {
  const struct {
    int code, cls;
  } cases[] = {{0, 0}, {197, 5}, {208, 16}, {1100, 12}, {6 | 5 << 6 | 17 << 12, 6}, {-1, 63}};
  for (const auto &c : cases) {
    int cls = -1;
    EXPECT_EQ(MPI_Error_class(c.code, &cls), MPI_SUCCESS);
    EXPECT_EQ(cls, c.cls) << "code " << c.code;
  }
}

// These run in a fresh process: the ring counter and the debug switch start from load.
TEST(ErrorRingDeathTest, FirstCodeOfAProcessHasPositionOne) {
  // The threadsafe style starts the test program again for the child; a plain fork would inherit
  // the counter that earlier tests moved.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(_exit(position(MPIR_Err_setmsg<MPI_ERR_RANK, MPIR_KIND_RANK_INVALID>(nullptr, 3))),
              ::testing::ExitedWithCode(1), "");
}

// Runs in the child and ends it with 0 when the trace matches, 1 when it does not. Each placed
// message moves the ring, so the order of the calls decides the positions in the expected text.
void trace_lookups() {
  // Set before the first call that could read it; an empty value is enough to turn tracing on.
  setenv("TARVO_DEBUG_ERRS", "", 1);
  OutputCapture out(1);
  const int code = MPIR_Err_setmsg<MPI_ERR_RANK, MPIR_KIND_RANK_INVALID>(nullptr, -5);
  char text[MPI_MAX_ERROR_STRING];
  int length;
  MPI_Error_string(code, text, &length);
  // Position 2 is not used yet, so this takes the fallback; the lookup of 64 then places its
  // message there.
  MPI_Error_string(MPIR_ERR_RANK_INVALID | 2 << 12, text, &length);
  MPI_Error_string(64, text, &length);
  MPI_Error_string(MPIR_ERR_ERRHANDLER_COOKIE, text, &length);
  const std::string blank_fallback = MPIR_Err_catalogue_entry(MPI_ERR_ARG, 24);
  // The hex code is followed by class, entry, ring slot and position. Placing looks up entry 2, 86
  // hex being 6 + 2 * 64, while the code itself names kind 1.
  const std::string expected =
      "Get_error_stringerrcode 86 = 6 2 0 0\n"
      "Found message Invalid rank %d\n"
      "Placed message (6,1) Invalid rank -5 in 1\n"
      "GetErrorMessage for code 4166\n"
      "errcode 1046 = 6 1 1 1\n"
      "Looking for ring[1] with big ring 1\n"
      "Found error message in ring 1: Invalid rank -5\n"
      "GetErrorMessage for code 8262\n"
      "errcode 2046 = 6 1 2 2\n"
      "Looking for ring[2] with big ring 2\n"
      "error_ring_idx[2] = 0 != big_ring_pos = 2\n"
      "Map_code for 8262 returned null or blank\n"
      "Get_error_stringerrcode 2046 = 6 1 2 2\n"
      "Found message Invalid rank\n"
      "GetErrorMessage for code 64\n"
      "errcode 40 = 0 1 0 0\n"
      "Bogus error code 64 (class is 0)\n"
      "Get_error_stringerrcode 10c = 12 4 0 0\n"
      "Found message Invalid error code %d\n"
      "Placed message (12,3) Invalid error code 64 in 2\n"
      "Looking for ring[2] with big ring 2\n"
      "Found error message in ring 2: Invalid error code 64\n"
      "GetErrorMessage for code 1484\n"
      "errcode 5cc = 12 23 0 0\n"
      "Errcode 5cc has ring position 0\n"
      "Map_code for 1484 returned null or blank\n"
      "Get_error_stringerrcode 5cc = 12 23 0 0\n"
      "Message was null or blank, using  " +
      blank_fallback + "\nFound message " + blank_fallback + "\n";
  const std::string traced = out.finish();
  if (traced != expected) {
    std::fprintf(stderr, "traced:\n%s", traced.c_str());
    _exit(1);
  }
  _exit(0);
}

TEST(ErrorRingDeathTest, EmptyDebugVariableTracesEveryLookup) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(trace_lookups(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
