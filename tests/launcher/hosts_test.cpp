/*
 * Checks how a list of hosts, already resolved on this machine, becomes the addresses handed to
 * the ranks. The table test runs HandReachableAddresses with FakeRoute in place of the real route
 * lookup, so its results don't depend on the machine's network. Each case either compares the
 * rewritten addresses and this host's own address, or looks for the reason of a refusal. The last
 * test calls the real RouteSourceTo on loopback.
 */
#include "launcher/hosts.h"

#include <gtest/gtest.h>

namespace tarvo::launcher {
namespace {

// Routes of a made-up network: this host is 10.0.0.5 towards 10.0.0.0/24 and 192.168.7.2
// towards 192.168.7.0/24; 172.16.0.0/12 cannot be reached.
bool FakeRoute(const std::string &address, std::string *source) {
  if (address.starts_with("10.0.0.")) {
    *source = "10.0.0.5";
  } else if (address.starts_with("192.168.7.")) {
    *source = "192.168.7.2";
  } else if (address.starts_with("127.")) {
    *source = "127.0.0.1";
  } else {
    // An unreachable address leaves *source as it was; the caller learns of it from the result
    // alone.
    return false;
  }
  return true;
}

TEST(Hosts, RanksHereAreHandedTheAddressTheOtherHostsReach) {
  const struct {
    const char *what;
    std::vector<std::string> hosts;
    // May be shorter than hosts: it covers just the entries that get ranks. With {true} for vm and
    // b, b does not count as a far host and vm keeps 127.0.0.1.
    std::vector<bool> local;
    std::vector<std::string> addresses;  // as resolved here
    std::vector<std::string> handed;     // empty: refused
    const char *this_host;               // when not refused
    const char *error;
  } cases[] = {
      {"every rank here",
       {"localhost", "vm"},
       {true, true},
       {"127.0.0.1", "127.0.1.1"},
       {"127.0.0.1", "127.0.1.1"},
       "127.0.0.1",
       nullptr},
      {"beside a far host",
       {"localhost", "b", "vm"},
       {true, false, true},
       {"127.0.0.1", "10.0.0.7", "127.0.1.1"},
       {"10.0.0.5", "10.0.0.7", "10.0.0.5"},
       "10.0.0.5",
       nullptr},
      {"beside two far hosts on one route",
       {"b", "vm", "c"},
       {false, true, false},
       {"10.0.0.7", "127.0.0.1", "10.0.0.8"},
       {"10.0.0.7", "10.0.0.5", "10.0.0.8"},
       "10.0.0.5",
       nullptr},
      {"every rank elsewhere",
       {"b", "c"},
       {false, false},
       {"10.0.0.7", "10.0.0.8"},
       {"10.0.0.7", "10.0.0.8"},
       "10.0.0.5",
       nullptr},
      {"only entries after the ranks' are far",
       {"vm", "b"},
       {true},
       {"127.0.0.1", "10.0.0.7"},
       {"127.0.0.1", "10.0.0.7"},
       "127.0.0.1",
       nullptr},
      // An entry elsewhere that resolves to loopback is this host under a name not known here.
      {"beside a loopback alias only",
       {"localhost", "alias"},
       {true, false},
       {"127.0.0.1", "127.0.1.1"},
       {"127.0.0.1", "127.0.1.1"},
       "127.0.0.1",
       nullptr},
      {"two far hosts on different routes",
       {"localhost", "b", "c"},
       {true, false, false},
       {"127.0.0.1", "10.0.0.7", "192.168.7.9"},
       {},
       nullptr,
       "this host is 10.0.0.5 on the route to b but 192.168.7.2 on the route to c; name this "
       "host in --hosts by an address of it that the other hosts reach"},
      {"a far host without a route",
       {"localhost", "d"},
       {true, false},
       {"127.0.0.1", "172.16.0.1"},
       {},
       nullptr,
       "no address of this host is on a route to d (172.16.0.1); name this host in --hosts"},
      {"a loopback alias beside a far host",
       {"b", "alias"},
       {false, false},
       {"10.0.0.7", "127.0.1.1"},
       {},
       nullptr,
       "host alias resolves to 127.0.1.1 here, which the other hosts cannot reach; name it in "
       "--hosts by an address they reach"},
  };
  for (const auto &c : cases) {
    // A copy, because the call rewrites the addresses in place and the table is const.
    std::vector<std::string> addresses = c.addresses;
    std::string this_host, error;
    const bool handed =
        HandReachableAddresses(c.hosts, c.local, &addresses, &this_host, &error, FakeRoute);
    EXPECT_EQ(handed, c.error == nullptr) << c.what << ": " << error;
    if (c.error == nullptr) {
      EXPECT_EQ(addresses, c.handed) << c.what;
      EXPECT_EQ(this_host, c.this_host) << c.what;
    } else {
      EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
    }
  }
}

TEST(Hosts, TheRouteToThisHostsOwnAddressStartsThere) {
  std::string source;
  ASSERT_TRUE(RouteSourceTo("127.0.0.2", &source));
  EXPECT_EQ(source, "127.0.0.1");
  EXPECT_FALSE(RouteSourceTo("not an address", &source));
}

}  // namespace
}  // namespace tarvo::launcher
