/*
 * Tests the network helpers: parsing ARP table text, looking up the hardware address for an IPv4
 * address, choosing the machine's own address, detecting a proxy from the environment, and a TCP
 * client. The TCP client is driven against a one-shot loopback server running on a thread. Checks
 * that depend on this machine's interfaces compare against getifaddrs and /sys, and skip when only
 * loopback exists.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "platform/net/connected_state.h"
#include "platform/net/mac_address.h"
#include "platform/net/tcp_client.h"

namespace {

TEST(ArpTable, FindsCompleteEntriesOnly) {
  const char* table =
      "IP address       HW type     Flags       HW address            Mask     Device\n"
      "10.0.0.1         0x1         0x2         52:54:00:12:34:56     *        eth0\n"
      "10.0.0.2         0x1         0x0         00:00:00:00:00:00     *        eth0\n"
      "10.0.0.3         0x1         0x2         not-a-mac             *        eth0\n"
      "10.0.0.4         0x1         0x6         aa:bb:cc:dd:ee:0f     *        eth1\n";
  struct Case {
    const char* ip;
    bool found;
    unsigned char first, last;
  } cases[] = {{"10.0.0.1", true, 0x52, 0x56}, {"10.0.0.2", false, 0, 0}, {"10.0.0.3", false, 0, 0},
               {"10.0.0.4", true, 0xAA, 0x0F}, {"10.0.0.9", false, 0, 0}, {"10.0.0", false, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ip);
    unsigned char mac[6] = {};
    EXPECT_EQ(platform::net::FindInArpTable(table, c.ip, mac), c.found);
    if (c.found) {
      EXPECT_EQ(mac[0], c.first);
      EXPECT_EQ(mac[5], c.last);
    }
  }
}

TEST(HardwareAddress, OwnInterfacesLoopbackAndUnknownAddresses) {
  unsigned char mac[6];
  // length starts at 99 so the later checks prove the call writes it.
  size_t length = 99;
  EXPECT_EQ(platform::net::ResolveHardwareAddress("not an address", mac, length),
            platform::net::kErrorInvalidParameter);
  EXPECT_EQ(platform::net::ResolveHardwareAddress("192.0.2.123", mac, length),
            platform::net::kErrorNotFound);
  // Loopback succeeds but reports a length of zero.
  EXPECT_EQ(platform::net::ResolveHardwareAddress("127.0.0.1", mac, length), 0);
  EXPECT_EQ(length, 0u);  // loopback has no hardware address

  // An interface of this machine with an address: its own hardware address.
  ifaddrs* list = nullptr;
  ASSERT_EQ(getifaddrs(&list), 0);
  std::string ip, name;
  for (ifaddrs* i = list; i; i = i->ifa_next)
    if (i->ifa_addr && i->ifa_addr->sa_family == AF_INET && !(i->ifa_flags & IFF_LOOPBACK)) {
      char text[INET_ADDRSTRLEN];
      inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr, text,
                sizeof(text));
      ip = text;
      name = i->ifa_name;
      break;
    }
  freeifaddrs(list);
  if (ip.empty()) GTEST_SKIP() << "no interface besides loopback";
  std::string expected;
  // The kernel's text form of the interface address is read for comparison. A missing or all-zero
  // address must yield length 0 rather than six zero bytes.
  std::ifstream(std::string("/sys/class/net/") + name + "/address") >> expected;
  ASSERT_EQ(platform::net::ResolveHardwareAddress(ip, mac, length), 0);
  if (expected.empty() || expected == "00:00:00:00:00:00") {
    EXPECT_EQ(length, 0u);
    return;
  }
  ASSERT_EQ(length, 6u);
  // The buffer holds six hex pairs and five colons, 17 characters, plus the terminator. Lower-case
  // hex matches the /sys form.
  char text[18];
  snprintf(text, sizeof(text), "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3],
           mac[4], mac[5]);
  EXPECT_EQ(text, expected);
}

// The own address is an adapter's, as the platform lists them for the own
// name, even where the host name maps to loopback in /etc/hosts.
TEST(OwnAddress, PrefersAnAdaptersAddressToLoopback) {
  using V = std::vector<std::string>;
  // A resolved address of the host name wins unless it starts with 127., even when the interface
  // list does not contain it. Failing that, the first interface address is used. Loopback is
  // returned only when nothing else exists, and an empty string when both lists are empty.
  struct Case {
    const char* name;
    V resolved, interfaces;
    const char* chosen;
  } cases[] = {
      {"name maps to the LAN", {"192.0.2.7", "127.0.1.1"}, {"192.0.2.7"}, "192.0.2.7"},
      {"loopback listed first", {"127.0.1.1", "198.51.100.4"}, {"192.0.2.7"}, "198.51.100.4"},
      {"name maps to loopback only", {"127.0.1.1"}, {"192.0.2.7", "10.1.1.1"}, "192.0.2.7"},
      {"name does not resolve", {}, {"10.1.1.1"}, "10.1.1.1"},
      {"nothing but loopback", {"127.0.0.1"}, {}, "127.0.0.1"},
      {"nothing at all", {}, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::net::ChooseOwnIpv4Address(c.resolved, c.interfaces), c.chosen);
  }

  bool hasAdapter = false;
  ifaddrs* list = nullptr;
  ASSERT_EQ(getifaddrs(&list), 0);
  for (ifaddrs* i = list; i; i = i->ifa_next)
    hasAdapter = hasAdapter || (i->ifa_addr && i->ifa_addr->sa_family == AF_INET &&
                                (i->ifa_flags & IFF_UP) && !(i->ifa_flags & IFF_LOOPBACK));
  freeifaddrs(list);
  if (!hasAdapter) GTEST_SKIP() << "no interface besides loopback";
  // When a non-loopback interface is up, the real lookup must not return a 127. address.
  EXPECT_NE(platform::net::OwnIpv4Address().rfind("127.", 0), 0u)
      << platform::net::OwnIpv4Address();
}

TEST(ConnectedState, ReportsAConfiguredProxy) {
  // All four proxy variables are cleared so the run's environment cannot make the first check
  // true. Only http_proxy is set afterwards.
  for (const char* v : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(v);
  EXPECT_FALSE(platform::net::QueryConnectedState().viaProxy);
  setenv("http_proxy", "http://proxy.invalid:3128", 1);
  EXPECT_TRUE(platform::net::QueryConnectedState().viaProxy);
  unsetenv("http_proxy");
}

// A one-shot local server: answers `reply` to whatever arrives, then closes.
struct OneShotServer {
  int fd = -1;
  int port = 0;
  std::thread thread;
  std::string received;
  // Binds loopback port 0 so the system picks a free port, which getsockname reads back. The
  // thread accepts one client, keeps a single read of up to 256 bytes, sends reply, holds the
  // connection open for holdMs, then closes it.
  OneShotServer(std::string reply, int holdMs) {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    listen(fd, 1);
    socklen_t len = sizeof(a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    thread = std::thread([this, reply, holdMs] {
      int c = accept(fd, nullptr, nullptr);
      char b[256];
      ssize_t n = recv(c, b, sizeof(b), 0);
      if (n > 0) received.assign(b, static_cast<size_t>(n));
      send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
      std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
      close(c);
    });
  }
  // Joining waits for the thread, which blocks in accept until a client connects, so every server
  // made here must be connected to.
  ~OneShotServer() {
    thread.join();
    close(fd);
  }
};

TEST(TcpClient, ConnectsSendsAndReceivesUntilClose) {
  platform::net::TcpClient client;
  EXPECT_FALSE(client.Connect("no-such-host.invalid", 80));
  // Port 0 is refused as a target.
  EXPECT_FALSE(client.Connect("127.0.0.1", 0));
  {
    OneShotServer server("pong", 0);
    ASSERT_TRUE(client.Connect("LOCALHOST", server.port));  // names resolve in any case
    ASSERT_TRUE(client.Send("ping"));
    char b[16];
    std::string got;
    long n;
    while ((n = client.Receive(b, sizeof(b))) > 0) got.append(b, static_cast<size_t>(n));
    EXPECT_EQ(n, 0);
    EXPECT_EQ(got, "pong");
    client.Close();
    EXPECT_FALSE(client.IsOpen());
    EXPECT_FALSE(client.Send("late"));
  }
  {
    // The server sends nothing and holds the connection for 1500 ms, against a 200 ms receive
    // timeout. Receive therefore returns -1 for the timeout rather than 0 for a close.
    OneShotServer silent("", 1500);
    client.SetReceiveTimeout(200);
    ASSERT_TRUE(client.Connect("127.0.0.1", silent.port));
    client.Send("x");
    char b[4];
    EXPECT_EQ(client.Receive(b, sizeof(b)), -1);
    client.Close();
  }
}

}  // namespace
