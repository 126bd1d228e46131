/*
 * Checks which Host values OwnHost takes as naming this server, given the address and port it was
 * built with. Three tests run tables through Names, and the last goes through Accepts, which also
 * weighs the authority of the request target.
 */
#include <gtest/gtest.h>

#include <string>

#include "server/OwnHost.h"

namespace velmora::server {
namespace {

struct HostCase {
  std::string host;
  bool named;
};

TEST(OwnHostTest, AnIPv4AddressOrLocalhostWithThePortInAnyCase) {
  const OwnHost own("127.0.0.1", 8123);
  // The port has to be written exactly: 08123 is refused although it is the same number, and a
  // missing port is refused because 8123 is not the HTTP default.
  const HostCase kCases[] = {
      {"127.0.0.1:8123", true},    {"localhost:8123", true},
      {"LOCALHOST:8123", true},    {"127.0.0.1", false},
      {"localhost", false},        {"127.0.0.1:8124", false},
      {"127.0.0.1:08123", false},  {"127.0.0.2:8123", false},
      {"localhost.:8123", false},  {"attacker.example:8123", false},
      {"[127.0.0.1]:8123", false}, {"", false},
  };
  for (const HostCase& c : kCases) EXPECT_EQ(own.Names(c.host), c.named) << c.host;
}

TEST(OwnHostTest, OnPort80ThePortMayGoUnwritten) {
  const OwnHost own("127.0.0.1", 80);
  const HostCase kCases[] = {
      {"127.0.0.1", true},         {"127.0.0.1:80", true},  {"localhost", true},
      {"LocalHost:80", true},      {"[127.0.0.1]", true},   {"127.0.0.1:8080", false},
      {"attacker.example", false}, {"localhost:81", false},
  };
  for (const HostCase& c : kCases) EXPECT_EQ(own.Names(c.host), c.named) << c.host;
}

TEST(OwnHostTest, AnIPv6AddressIsNamedInBrackets) {
  const OwnHost own("::1", 8123);
  // Without brackets the colons of the address could not be told from the one before the port.
  const HostCase kCases[] = {
      {"[::1]:8123", true}, {"localhost:8123", true}, {"::1:8123", false},
      {"[::1]", false},     {"[::2]:8123", false},
  };
  for (const HostCase& c : kCases) EXPECT_EQ(own.Names(c.host), c.named) << c.host;
}

TEST(OwnHostTest, AnAbsoluteTargetMustNameThisServerToo) {
  const OwnHost own("127.0.0.1", 8123);
  // The Host value comes first, then the target's authority, empty when the target has none; the
  // Host has to match even then.
  EXPECT_TRUE(own.Accepts("127.0.0.1:8123", ""));
  EXPECT_TRUE(own.Accepts("127.0.0.1:8123", "localhost:8123"));
  EXPECT_FALSE(own.Accepts("127.0.0.1:8123", "attacker.example:8123"));
  EXPECT_FALSE(own.Accepts("attacker.example:8123", "127.0.0.1:8123"));
  EXPECT_FALSE(own.Accepts("", ""));
}

}  // namespace
}  // namespace velmora::server
