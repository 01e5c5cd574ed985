// Host name lists and Hosts values: the order kept, case ignored, buffers never overrun,
// refused names and empty tokens passed over.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "wizard/host_names.h"

namespace {

struct BuildCase {
  const char *excluded;
  const char *joined;
  const char *value;
};

class BuildHostsValueTest : public ::testing::TestWithParam<BuildCase> {};

// Names are matched without regard to case, so excluding "B" drops "b". "||A||B|||C|" without A
// gives "B|C": empty tokens leave no stray separators. A refused name or an empty result still
// returns true.
TEST_P(BuildHostsValueTest, ListsTheOtherMembersInOrder) {
  const BuildCase &c = GetParam();
  char out[kHostsValueSize] = {};
  EXPECT_TRUE(BuildHostsValue(c.excluded, c.joined, out, sizeof out));
  EXPECT_STREQ(out, c.value);
}

INSTANTIATE_TEST_SUITE_P(Values, BuildHostsValueTest,
                         ::testing::Values(BuildCase{"B", "A|b|C", "A|C"}, BuildCase{"B", "B", ""},
                                           BuildCase{"x", "", ""},
                                           BuildCase{"A", "||A||B|||C|", "B|C"},
                                           BuildCase{"A", "B|bad\\name|C", "B|C"}));

TEST(HostNamesTest, AValueLongerThanItsBufferIsCutAtANameAndReported) {
  std::string name(99, 'n');
  std::string joined;
  for (int i = 0; i < 12; ++i) joined += name.substr(0, 97) + std::to_string(10 + i) + "|";
  // Guard bytes after the buffer stay as they were.
  char out[kHostsValueSize + 8];
  std::memset(out, '#', sizeof out);
  out[0] = '\0';
  EXPECT_FALSE(BuildHostsValue("x", joined.c_str(), out, kHostsValueSize));
  EXPECT_LT(std::strlen(out), kHostsValueSize);
  // Names are 97 + 2 = 99 characters, so k of them with k - 1 separators take 100k - 1, which
  // leaves 99. A cut name, a trailing separator or an empty result would not.
  EXPECT_EQ(std::strlen(out) % 100, 99u);  // whole names only
  for (size_t i = kHostsValueSize; i < sizeof out; ++i) EXPECT_EQ(out[i], '#');
}

TEST(HostNamesTest, TheListKeepsEachNameOnceAndJoinsWithinItsBuffer) {
  HostNameNode *head = nullptr;
  // Repeats succeed without being added and the first spelling stays, so the list is NODE1, node2,
  // node3.
  for (const char *name : {"NODE1", "node2", "node1", "Node2", "node3"}) {
    EXPECT_TRUE(AddHostName(&head, name));
  }
  EXPECT_FALSE(AddHostName(&head, std::string(100, 'a').c_str()));
  EXPECT_FALSE(AddHostName(&head, ""));
  // The separator is refused because joining would turn this name into two.
  EXPECT_FALSE(AddHostName(&head, "a|b"));
  EXPECT_TRUE(AddHostName(&head, std::string(99, 'a').c_str()));
  char out[kHostsValueSize];
  EXPECT_TRUE(JoinHostNames(out, sizeof out, head, "NODE2"));
  EXPECT_EQ(std::string(out), "NODE1|node3|" + std::string(99, 'a'));
  // Removing the first node has to move head and clear the new first node's prev, as checked
  // below. An absent name changes nothing.
  RemoveHostName(&head, "node1");
  RemoveHostName(&head, "absent");
  EXPECT_TRUE(JoinHostNames(out, sizeof out, head, ""));
  EXPECT_EQ(std::string(out), "node2|node3|" + std::string(99, 'a'));
  // "node2|node3" takes 11 characters plus the terminator, so the third name does not fit and is
  // left out whole.
  char small[12];
  EXPECT_FALSE(JoinHostNames(small, sizeof small, head, ""));
  EXPECT_STREQ(small, "node2|node3");
  ASSERT_NE(head, nullptr);
  EXPECT_EQ(head->prev, nullptr);
  EXPECT_EQ(head->next->prev, head);
  FreeHostNames(&head);
  EXPECT_EQ(head, nullptr);
}

}  // namespace
