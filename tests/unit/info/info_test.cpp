// Info objects: the pairs in the order their keys were first set, the limits of keys and
// values, the refusals (raised on MPI_COMM_WORLD, the object left as it was), copies that are
// whole or not made at all, and the Fortran ids.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "mpi/info/info.h"
#include "support/started_world.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Each test gets an empty object in info_ and reads the failures raised so far from g_raised. A
// test that makes further objects frees them itself, since TearDown knows only info_.
class Info : public StartedWorld<1, 0> {
 protected:
  void SetUp() override {
    // The world must be up before the first MPI call, and TearDown goes the other way: the object
    // is freed before the world ends.
    StartedWorld::SetUp();
    record_failures();
    ASSERT_EQ(MPI_Info_create(&info_), MPI_SUCCESS);
  }
  void TearDown() override {
    // AllocationFailuresLeaveNothingHalfMade swaps the allocator and may leave early on a failed
    // ASSERT, so malloc is put back here before anything else runs.
    MPIR_Info_alloc = std::malloc;
    // A test may have freed the object already, which sets info_ to MPI_INFO_NULL; freeing that
    // again would be refused and fail the test.
    if (info_ != MPI_INFO_NULL) {
      EXPECT_EQ(MPI_Info_free(&info_), MPI_SUCCESS);
    }
    StartedWorld::TearDown();
  }

  // The strings are taken by value because MPI_Info_set wants writable char pointers. A failed
  // ASSERT here leaves only this helper, and the calling test goes on.
  static void set(MPI_Info info, std::string key, std::string value) {
    ASSERT_EQ(MPI_Info_set(info, key.data(), value.data()), MPI_SUCCESS) << key;
  }

  // Every pair as the queries give them, in their order.
  static Pairs pairs_of(MPI_Info info) {
    Pairs pairs;
    // If the count cannot be read, -1 makes the loop run zero times and the list comes back empty.
    int nkeys = -1;
    EXPECT_EQ(MPI_Info_get_nkeys(info, &nkeys), MPI_SUCCESS);
    for (int n = 0; n < nkeys; ++n) {
      char key[MPI_MAX_INFO_KEY + 1];
      EXPECT_EQ(MPI_Info_get_nthkey(info, n, key), MPI_SUCCESS);
      int length = -1, flag = 0;
      EXPECT_EQ(MPI_Info_get_valuelen(info, key, &length, &flag), MPI_SUCCESS);
      EXPECT_EQ(flag, 1);
      // One character more than the value, for the closing zero that MPI_Info_get writes. For "26"
      // the length is 2 and the buffer "xxx" becomes "26" and a zero, which pop_back then drops.
      // An 'x' left in the result would show that too little was copied.
      std::string value(static_cast<std::size_t>(length) + 1, 'x');
      EXPECT_EQ(MPI_Info_get(info, key, length, value.data(), &flag), MPI_SUCCESS);
      EXPECT_EQ(flag, 1);
      value.pop_back();
      pairs.emplace_back(key, value);
    }
    return pairs;
  }

  MPI_Info info_ = MPI_INFO_NULL;
};

TEST_F(Info, ReplacingAValueKeepsTheKeysPlace) {
  set(info_, "a", "1");
  set(info_, "b", "2");
  set(info_, "a", "3");
  set(info_, "A", "4");  // keys differ by case
  // Setting "a" again changes its value in place, so it stays ahead of "b"; "A" is a new key and
  // goes to the end.
  EXPECT_EQ(pairs_of(info_), (Pairs{{"a", "3"}, {"b", "2"}, {"A", "4"}}));
  ASSERT_EQ(MPI_Info_delete(info_, const_cast<char *>("a")), MPI_SUCCESS);
  set(info_, "a", "5");
  // Once deleted, "a" has lost its place: setting it again appends it after "A".
  EXPECT_EQ(pairs_of(info_), (Pairs{{"b", "2"}, {"A", "4"}, {"a", "5"}}));
}

TEST_F(Info, KeysAndValuesUpToTheirLimitsAreKept) {
  // 255 and 1024 characters. One character more of either is refused, as
  // RefusalsLeaveTheObjectAsItWas checks.
  const std::string longest_key(MPI_MAX_INFO_KEY, 'k');
  const std::string longest_value(MPI_MAX_INFO_VAL, 'v');
  set(info_, longest_key, longest_value);
  EXPECT_EQ(pairs_of(info_), (Pairs{{longest_key, longest_value}}));
}

TEST_F(Info, GetCopiesAtMostValuelenCharactersAndZeroFillsTheRest) {
  set(info_, "word", "hello");
  set(info_, "short", "ab");
  // The explicit lengths keep the zeros inside the expected strings, which would otherwise end at
  // the first one. With valuelen 4, "ab" gives a, b and three zeros, five characters written, and
  // the sixth is still 'x'.
  const struct {
    const char *key;
    int valuelen;
    std::string expected;  // the valuelen + 1 characters written, then the untouched 'x'
  } cases[] = {
      {"word", 2, std::string("he\0x", 4)},
      {"word", 5, std::string("hello\0x", 7)},
      {"short", 4, std::string("ab\0\0\0x", 6)},
  };
  for (const auto &c : cases) {
    // A fresh buffer for each case, longer than the longest expected text of 7 characters, so that
    // a character written too far lands inside it and is seen.
    std::string buffer(16, 'x');
    int flag = 0;
    ASSERT_EQ(MPI_Info_get(info_, const_cast<char *>(c.key), c.valuelen, buffer.data(), &flag),
              MPI_SUCCESS);
    EXPECT_EQ(flag, 1);
    // Compared by length and not as C strings, which would stop at the first zero and miss both
    // the fill and the untouched character.
    EXPECT_EQ(buffer.substr(0, c.expected.size()), c.expected) << c.key << " " << c.valuelen;
  }
}

TEST_F(Info, AMissingKeyIsNotFoundWithoutAFailure) {
  set(info_, "here", "1");
  char value[8] = "xxxxxxx";
  // 7 is neither of the two flag values, so a 0 afterwards was really written, and a length still
  // 7 was really left alone.
  int flag = 7, length = 7;
  EXPECT_EQ(MPI_Info_get(info_, const_cast<char *>("gone"), 4, value, &flag), MPI_SUCCESS);
  EXPECT_EQ(flag, 0);
  EXPECT_STREQ(value, "xxxxxxx");
  // The first query set the flag to 0; without this the second check would pass even if nothing
  // were written.
  flag = 7;
  EXPECT_EQ(MPI_Info_get_valuelen(info_, const_cast<char *>("gone"), &length, &flag), MPI_SUCCESS);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(length, 7);
  EXPECT_TRUE(g_raised.empty());
}

// Each refusal is raised once on MPI_COMM_WORLD under the routine's name with its message,
// and leaves the object and the outputs as they were.
TEST_F(Info, RefusalsLeaveTheObjectAsItWas) {
  set(info_, "a", "1");
  set(info_, "b", "2");
  const Pairs before = pairs_of(info_);
  // One character over each limit: 256 for the key and 1025 for the value, the numbers quoted in
  // the messages below.
  std::string long_key(MPI_MAX_INFO_KEY + 1, 'k');
  std::string long_value(MPI_MAX_INFO_VAL + 1, 'v');
  char key[] = "key", value[] = "value", empty[] = "", missing[] = "nope", a[] = "a";
  char buffer[MPI_MAX_INFO_KEY + 1] = "untouched";
  int flag = 7, number = 7;
  // Starts as a valid handle, so that a refused MPI_Info_dup that wrote even MPI_INFO_NULL to it
  // would be noticed at the end.
  MPI_Info out = info_;
  // Not an Info head: a record with another cookie.
  MPIR_Info stranger{MPIR_INFO_COOKIE + 1, nullptr, nullptr, nullptr};
  // The calls are wrapped in lambdas so that each runs inside the loop, after the record of
  // failures has been cleared. They share the buffers and numbers above.
  const struct {
    std::function<int()> call;
    const char *routine;
    int error_class;
    std::string text;
  } cases[] = {
      {[&] { return MPI_Info_set(MPI_INFO_NULL, key, value); }, "MPI_INFO_SET", MPI_ERR_INFO,
       "Invalid MPI_Info"},
      {[&] { return MPI_Info_set(&stranger, key, value); }, "MPI_INFO_SET", MPI_ERR_INFO,
       "Invalid MPI_Info"},
      {[&] { return MPI_Info_set(info_, nullptr, value); }, "MPI_INFO_SET", MPI_ERR_INFO_KEY,
       "Invalid MPI_Info key address"},
      {[&] { return MPI_Info_set(info_, key, nullptr); }, "MPI_INFO_SET", MPI_ERR_ARG,
       "Value is an invalid address"},
      {[&] { return MPI_Info_set(info_, long_key.data(), value); }, "MPI_INFO_SET",
       MPI_ERR_INFO_KEY, "MPI_Info Key length is 256; must be no more than 255"},
      {[&] { return MPI_Info_set(info_, key, long_value.data()); }, "MPI_INFO_SET",
       MPI_ERR_INFO_VALUE, "Value of length 1025 is longer than MPI_MAX_INFO_VAL = 1024"},
      {[&] { return MPI_Info_set(info_, empty, value); }, "MPI_INFO_SET", MPI_ERR_INFO_KEY,
       "MPI_Info Key is empty"},
      {[&] { return MPI_Info_set(info_, a, empty); }, "MPI_INFO_SET", MPI_ERR_INFO_VALUE,
       "MPI_Info value is null"},
      {[&] { return MPI_Info_delete(info_, missing); }, "MPI_INFO_DELETE", MPI_ERR_INFO_NOKEY,
       "MPI_Info key nope is not defined"},
      {[&] { return MPI_Info_delete(info_, long_key.data()); }, "MPI_INFO_DELETE", MPI_ERR_INFO_KEY,
       "MPI_Info Key length is 256; must be no more than 255"},
      {[&] { return MPI_Info_get(info_, empty, 4, buffer, &flag); }, "MPI_INFO_GET",
       MPI_ERR_INFO_KEY, "MPI_Info Key is empty"},
      {[&] { return MPI_Info_get(info_, a, 0, buffer, &flag); }, "MPI_INFO_GET", MPI_ERR_ARG,
       "Invalid valuelen argument; must be positive, is 0"},
      {[&] { return MPI_Info_get(info_, a, 4, nullptr, &flag); }, "MPI_INFO_GET", MPI_ERR_ARG,
       "Value is an invalid address"},
      {[&] { return MPI_Info_get(info_, a, 4, buffer, nullptr); }, "MPI_INFO_GET", MPI_ERR_ARG,
       "Invalid argument"},
      {[&] { return MPI_Info_get_valuelen(info_, nullptr, &number, &flag); },
       "MPI_INFO_GET_VALUELEN", MPI_ERR_INFO_KEY, "Invalid MPI_Info key address"},
      {[&] { return MPI_Info_get_valuelen(info_, a, nullptr, &flag); }, "MPI_INFO_GET_VALUELEN",
       MPI_ERR_ARG, "Invalid argument"},
      {[&] { return MPI_Info_get_valuelen(info_, a, &number, nullptr); }, "MPI_INFO_GET_VALUELEN",
       MPI_ERR_ARG, "Invalid argument"},
      {[&] { return MPI_Info_get_nkeys(MPI_INFO_NULL, &number); }, "MPI_INFO_GET_NKEYS",
       MPI_ERR_INFO, "Invalid MPI_Info"},
      {[&] { return MPI_Info_get_nkeys(info_, nullptr); }, "MPI_INFO_GET_NKEYS", MPI_ERR_ARG,
       "Invalid argument"},
      {[&] { return MPI_Info_get_nthkey(info_, 2, buffer); }, "MPI_INFO_GET_NTHKEY", MPI_ERR_ARG,
       "n = 2 is an invalid number"},
      {[&] { return MPI_Info_get_nthkey(info_, -1, buffer); }, "MPI_INFO_GET_NTHKEY", MPI_ERR_ARG,
       "n = -1 is an invalid number"},
      {[&] { return MPI_Info_get_nthkey(info_, 0, nullptr); }, "MPI_INFO_GET_NTHKEY",
       MPI_ERR_INFO_KEY, "Invalid MPI_Info key address"},
      {[&] { return MPI_Info_dup(&stranger, &out); }, "MPI_INFO_DUP", MPI_ERR_INFO,
       "Invalid MPI_Info"},
      {[&] { return MPI_Info_dup(info_, nullptr); }, "MPI_INFO_DUP", MPI_ERR_ARG,
       "Invalid argument"},
      {[&] { return MPI_Info_create(nullptr); }, "MPI_INFO_CREATE", MPI_ERR_ARG,
       "Invalid argument"},
      {[&] { return MPI_Info_free(nullptr); }, "MPI_INFO_FREE", MPI_ERR_ARG, "Invalid argument"},
  };
  for (const auto &c : cases) {
    // Clearing first makes the count below belong to this call alone.
    g_raised.clear();
    const int code = c.call();
    int error_class = -1;
    // The returned code stands for a class and a message together, so the class is asked for here
    // and the text is compared on its own.
    MPI_Error_class(code, &error_class);
    EXPECT_EQ(error_class, c.error_class) << c.text;
    EXPECT_EQ(text_of(code), c.text);
    // ASSERT and not EXPECT, because the next lines read the first element.
    ASSERT_EQ(g_raised.size(), 1u) << c.text;
    EXPECT_EQ(g_raised[0].comm, MPI_COMM_WORLD);
    EXPECT_EQ(g_raised[0].routine, c.routine);
    // Checked after each case, so that a change is reported with the call that made it. The values
    // count as well as the keys: "a" must still be "1" after the refused empty value.
    EXPECT_EQ(pairs_of(info_), before) << c.text;
  }
  // One look after the loop is enough for the outputs: the cases share them and nothing resets
  // them in between, so a stray write would still be there.
  EXPECT_STREQ(buffer, "untouched");
  EXPECT_EQ(flag, 7);
  EXPECT_EQ(number, 7);
  EXPECT_EQ(out, info_);
}

TEST_F(Info, DupIsADistinctCopyInTheSameOrder) {
  MPI_Info empty_copy = MPI_INFO_NULL;
  // An object without pairs can be copied too, and the result is a new object and not the same
  // handle.
  ASSERT_EQ(MPI_Info_dup(info_, &empty_copy), MPI_SUCCESS);
  EXPECT_NE(empty_copy, info_);
  EXPECT_TRUE(pairs_of(empty_copy).empty());
  set(info_, "z", "26");
  set(info_, "a", "1");
  MPI_Info copy = MPI_INFO_NULL;
  ASSERT_EQ(MPI_Info_dup(info_, &copy), MPI_SUCCESS);
  set(copy, "z", "changed");
  // The change made through the copy replaced "z" in its place there and did not reach the
  // original, so the two share no value.
  EXPECT_EQ(pairs_of(info_), (Pairs{{"z", "26"}, {"a", "1"}}));
  EXPECT_EQ(pairs_of(copy), (Pairs{{"z", "changed"}, {"a", "1"}}));
  // The first copy was made before the original had pairs, and it does not follow the later sets.
  EXPECT_TRUE(pairs_of(empty_copy).empty());
  EXPECT_EQ(MPI_Info_free(&copy), MPI_SUCCESS);
  EXPECT_EQ(MPI_Info_free(&empty_copy), MPI_SUCCESS);
}

TEST_F(Info, FreeClearsTheVariableSoASecondFreeIsRefused) {
  set(info_, "a", "1");
  set(info_, "b", "2");
  // The call takes the handle's address and writes MPI_INFO_NULL through it.
  ASSERT_EQ(MPI_Info_free(&info_), MPI_SUCCESS);
  EXPECT_EQ(info_, MPI_INFO_NULL);
  // The address is good but the handle in it is null, hence "Invalid MPI_Info"; a null address
  // gives "Invalid argument" instead. TearDown then finds info_ null and leaves it.
  const int code = MPI_Info_free(&info_);
  EXPECT_EQ(text_of(code), "Invalid MPI_Info");
  ASSERT_EQ(g_raised.size(), 1u);
  EXPECT_EQ(g_raised[0].routine, "MPI_INFO_FREE");
}

// Allocations that fail after a given number of successes.
int g_allocations_left = 0;
// With 2 left, two calls succeed and the third returns null. The count stays at 0, so later calls
// fail as well until a test sets it again.
void *failing_alloc(std::size_t size) {
  if (g_allocations_left == 0) return nullptr;
  --g_allocations_left;
  return std::malloc(size);
}

// A copy cut short by memory at any step leaves no object (the sanitizer build sees any
// record or string left behind) and the object copied whole; a set that cannot copy keeps
// the old value.
TEST_F(Info, AllocationFailuresLeaveNothingHalfMade) {
  set(info_, "first", "1");
  set(info_, "second", "2");
  const Pairs before = pairs_of(info_);
  // Swapped in only after the two pairs are set, so that the count covers the copy alone.
  MPIR_Info_alloc = failing_alloc;
  // Head, then three blocks (node, key, value) for each pair.
  for (int succeed = 0; succeed < 7; ++succeed) {
    g_raised.clear();
    g_allocations_left = succeed;
    // Starts as a valid handle, so the null found below was written by the failed copy. This
    // differs from a refused argument, which leaves the output alone.
    MPI_Info copy = info_;
    const int code = MPI_Info_dup(info_, &copy);
    EXPECT_EQ(code, MPIR_ERR_EXHAUSTED) << succeed;
    EXPECT_EQ(copy, MPI_INFO_NULL) << succeed;
    ASSERT_EQ(g_raised.size(), 1u);
    EXPECT_EQ(g_raised[0].routine, "MPI_INFO_DUP");
  }
  // Exactly enough: the copy would fail here if it took an eighth block.
  g_allocations_left = 7;
  MPI_Info copy = MPI_INFO_NULL;
  EXPECT_EQ(MPI_Info_dup(info_, &copy), MPI_SUCCESS);
  // With nothing left, both ways of setting fail at their first block: replacing the value of
  // "second", and adding "third".
  g_allocations_left = 0;
  char key[] = "second", fresh[] = "third", value[] = "new";
  EXPECT_EQ(MPI_Info_set(info_, key, value), MPIR_ERR_EXHAUSTED);
  EXPECT_EQ(MPI_Info_set(info_, fresh, value), MPIR_ERR_EXHAUSTED);
  for (int succeed = 1; succeed < 3; ++succeed) {
    g_allocations_left = succeed;  // the node, or the node and the key, but not the value
    EXPECT_EQ(MPI_Info_set(info_, fresh, value), MPIR_ERR_EXHAUSTED);
  }
  MPIR_Info_alloc = std::malloc;
  // "second" still has "2" and no "third" was added, so a failed set neither drops the old value
  // nor links an unfinished pair.
  EXPECT_EQ(pairs_of(info_), before);
  EXPECT_EQ(pairs_of(copy), before);
  EXPECT_EQ(MPI_Info_free(&copy), MPI_SUCCESS);
}

// Fortran names an object by a small id of its own, stable while the object lives, taken
// back when it is freed; the handle table's numbering is not touched.
TEST_F(Info, FortranIdsAreSmallAndComeBackWhenFreed) {
  // A keyval is made and freed before the second object exists, to learn which number the handle
  // table gives out next.
  int keyval = 0;
  ASSERT_EQ(MPI_Keyval_create(MPI_NULL_COPY_FN, MPI_NULL_DELETE_FN, &keyval, nullptr), MPI_SUCCESS);
  // Kept apart because MPI_Keyval_free overwrites the variable it is given.
  const int keyval_before = keyval;
  ASSERT_EQ(MPI_Keyval_free(&keyval), MPI_SUCCESS);
  MPI_Info second = MPI_INFO_NULL;
  ASSERT_EQ(MPI_Info_create(&second), MPI_SUCCESS);
  // Id 0 stands for the null handle in both directions, so no live object may have it.
  EXPECT_EQ(MPI_Info_c2f(MPI_INFO_NULL), 0);
  EXPECT_EQ(MPI_Info_f2c(0), MPI_INFO_NULL);
  const MPI_Fint first_id = MPI_Info_c2f(info_);
  const MPI_Fint second_id = MPI_Info_c2f(second);
  // Two objects are alive, so their ids are 1 and 2; the test does not ask which of them has
  // which.
  EXPECT_GE(first_id, 1);
  EXPECT_LE(first_id, 2);
  EXPECT_NE(first_id, second_id);
  // Asking again gives the same id and does not use up another.
  EXPECT_EQ(MPI_Info_c2f(info_), first_id);
  EXPECT_EQ(MPI_Info_f2c(first_id), info_);
  EXPECT_EQ(MPI_Info_f2c(second_id), second);
  // 3 is just above the ids in use and -1 below them all; both give the null handle and not a
  // failure.
  EXPECT_EQ(MPI_Info_f2c(3), MPI_INFO_NULL);
  EXPECT_EQ(MPI_Info_f2c(-1), MPI_INFO_NULL);
  ASSERT_EQ(MPI_Info_free(&second), MPI_SUCCESS);
  EXPECT_EQ(MPI_Info_f2c(second_id), MPI_INFO_NULL);
  MPI_Info third = MPI_INFO_NULL;
  ASSERT_EQ(MPI_Info_create(&third), MPI_SUCCESS);
  // The first object still holds its id, so the new one gets the id just given back and the
  // numbers stay small.
  EXPECT_EQ(MPI_Info_c2f(third), second_id);
  ASSERT_EQ(MPI_Info_free(&third), MPI_SUCCESS);
  int keyval_after = 0;
  ASSERT_EQ(MPI_Keyval_create(MPI_NULL_COPY_FN, MPI_NULL_DELETE_FN, &keyval_after, nullptr),
            MPI_SUCCESS);
  // The same keyval number as at the start: creating objects and asking for their ids took nothing
  // from the handle table.
  EXPECT_EQ(keyval_after, keyval_before);
  ASSERT_EQ(MPI_Keyval_free(&keyval_after), MPI_SUCCESS);
}

}  // namespace
