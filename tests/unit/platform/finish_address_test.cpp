/*
 * Round-trips addresses through FinishAddressText and ParseFinishAddress, then feeds the parser
 * malformed texts.
 */
#include "platform/finish_address.h"

#include <gtest/gtest.h>

namespace tarvo::platform {
namespace {

// What a rank reads from its environment: only a dotted IPv4 address and a port are taken.
TEST(FinishAddress, ReadsBackWhatTheLauncherWritesAndNothingElse) {
  for (const FinishAddress written :
       {FinishAddress{"127.0.0.1", 41234}, FinishAddress{"255.255.255.255", 65535},
        FinishAddress{"10.0.0.5", 1}}) {
    const std::string text = FinishAddressText(written.host, written.port);
    FinishAddress read;
    ASSERT_TRUE(ParseFinishAddress(text.c_str(), &read)) << text;
    EXPECT_STREQ(read.host, written.host);
    EXPECT_EQ(read.port, written.port);
  }
  // The value alone does not decide: 000000005 is refused although it equals 5, and the host
  // 255.255.255.2550 is one character longer than the longest dotted IPv4 address.
  for (const char *refused : {"", "127.0.0.1", "127.0.0.1:", ":5", "localhost:5", "127.0.0.1:0",
                              "127.0.0.1:65536", "127.0.0.1:5x", "127.0.0.1:-5", "127.0.0.1: 5",
                              "1.2.3.4.5:5", "255.255.255.2550:5", "127.0.0.1:000000005"}) {
    // Preset so that a parser storing the host before it rejects the port is caught.
    FinishAddress read{"untouched", 7};
    EXPECT_FALSE(ParseFinishAddress(refused, &read)) << refused;
    EXPECT_STREQ(read.host, "untouched") << refused;
    EXPECT_EQ(read.port, 7) << refused;
  }
}

}  // namespace
}  // namespace tarvo::platform
