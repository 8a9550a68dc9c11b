// Key arrivals and removals seen through the device monitor: the interface
// names, and the soft UKey store's plug entries, made directly and by the
// `ukey` tool.
#include "platform/devices/device_monitor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <vector>

#include "platform/devices/store_watcher.h"
#include "platform/paths.h"
#include "tests/support/test_env.h"

namespace {

using platform::devices::DeviceEvent;
using platform::devices::DeviceMonitor;

// Vendor and product ids come out as four lowercase hex digits (0xD44F as "d44f", 0x803 as
// "0803"), the serial is kept as given, and the same braced class id ends both names.
TEST(DeviceInterfaceName, CarriesVendorProductAndSerial) {
  EXPECT_EQ(platform::devices::InterfaceName(0x5448, 0x0003, "2603ABC"),
            "\\\\?\\usb#vid_5448&pid_0003#2603ABC#{a5dcbf10-6530-11d2-901f-00c04fb951ed}");
  EXPECT_EQ(platform::devices::InterfaceName(0xD44F, 0x803, "x"),
            "\\\\?\\usb#vid_d44f&pid_0803#x#{a5dcbf10-6530-11d2-901f-00c04fb951ed}");
}

// An entry named vid_XXXX&pid_XXXX#serial becomes an interface name; an empty serial, a non-hex
// id, '_' in place of '&', a serial holding a path step, or an unrelated name gives "". Uppercase
// hex such as "D44F" is accepted.
TEST(StoreEntries, OnlyKeyEntriesBecomeInterfaceNames) {
  struct Case {
    const char* entry;
    const char* serial;  // null: not a key entry
  } cases[] = {
      {"vid_5448&pid_0003#2603ABCD", "2603ABCD"},
      {"vid_D44F&pid_0803#k-1", "k-1"},
      {"vid_5448&pid_0003#", nullptr},
      {"vid_54x8&pid_0003#A", nullptr},
      {"vid_5448_pid_0003#A", nullptr},
      {"vid_5448&pid_0003#A/../b", nullptr},
      {".tmp", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    std::string name = platform::devices::StoreWatcher::InterfaceNameOfEntry(c.entry);
    if (!c.serial) {
      EXPECT_EQ(name, "");
    } else {
      EXPECT_NE(name.find(std::string("#") + c.serial + "#{"), std::string::npos) << name;
    }
  }
}

// Collects events from the monitor's thread.
class Events {
 public:
  // Called on the monitor's thread; the notify comes while the lock is held, so a waiting WaitFor
  // sees the new entry.
  void Add(DeviceEvent e, const std::string& name) {
    std::lock_guard<std::mutex> g(m_);
    seen_.push_back({e, name});
    cv_.notify_all();
  }
  // Waits for the n-th event (from 0).
  bool WaitFor(size_t n, std::pair<DeviceEvent, std::string>& out) {
    std::unique_lock<std::mutex> g(m_);
    // The predicate also covers events that came in before the wait started; after 10 s with fewer
    // than n + 1 events the wait gives up and returns false.
    if (!cv_.wait_for(g, std::chrono::seconds(10), [&] { return seen_.size() > n; })) return false;
    out = seen_[n];
    return true;
  }
  size_t Count() {
    std::lock_guard<std::mutex> g(m_);
    return seen_.size();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<std::pair<DeviceEvent, std::string>> seen_;
};

class StoreMonitor : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each event the monitor reports lands in events_; the fixture also requires the monitor to be
    // watching the soft UKey store.
    ASSERT_TRUE(monitor_.Start([this](DeviceEvent e, const std::string& n) { events_.Add(e, n); }));
    ASSERT_TRUE(monitor_.WatchingUkeyStore());
  }
  DeviceMonitor monitor_;
  Events events_;
};

TEST_F(StoreMonitor, EntriesAppearingAndLeavingAreArrivalsAndRemovals) {
  std::string usb = platform::devices::UkeyStoreFolder() + "/usb";
  // notes.txt goes in first and is no key entry, so the first event must be the key's; the count
  // after Stop shows it made none at all.
  testenv::WriteFile(usb + "/notes.txt", "");
  testenv::WriteFile(usb + "/vid_5448&pid_0003#K1", "");
  std::pair<DeviceEvent, std::string> e;
  ASSERT_TRUE(events_.WaitFor(0, e));
  EXPECT_EQ(e.first, DeviceEvent::kArrival);
  // The event name equals the one InterfaceName builds from the ids and serial the entry's name
  // carries.
  EXPECT_EQ(e.second, platform::devices::InterfaceName(0x5448, 3, "K1"));
  std::remove((usb + "/vid_5448&pid_0003#K1").c_str());
  ASSERT_TRUE(events_.WaitFor(1, e));
  EXPECT_EQ(e.first, DeviceEvent::kRemoval);
  // The count is taken only after Stop.
  monitor_.Stop();
  EXPECT_EQ(events_.Count(), 2u) << "the unrelated file made no event";
}

TEST_F(StoreMonitor, PluggingAndPullingWithTheToolAreSeen) {
  std::string tool = testenv::BinDir() + "/ukey";
  ASSERT_TRUE(platform::paths::FileExists(tool));
  // A key of type 2804 shows in the event as vid_d44f&pid_0803, as checked below.
  ASSERT_EQ(
      std::system((tool + " create --no-certs --type 2804 --serial K2804 >/dev/null").c_str()), 0);
  ASSERT_EQ(std::system((tool + " plug >/dev/null").c_str()), 0);
  std::pair<DeviceEvent, std::string> e;
  ASSERT_TRUE(events_.WaitFor(0, e));
  EXPECT_EQ(e.first, DeviceEvent::kArrival);
  EXPECT_NE(e.second.find("vid_d44f&pid_0803#K2804#"), std::string::npos) << e.second;
  ASSERT_EQ(std::system((tool + " pull >/dev/null").c_str()), 0);
  ASSERT_TRUE(events_.WaitFor(1, e));
  EXPECT_EQ(e.first, DeviceEvent::kRemoval);
  EXPECT_NE(e.second.find("vid_d44f&pid_0803"), std::string::npos);
}

TEST(DeviceMonitorLife, StopsPromptlyAndCanBeDestroyedWithoutStop) {
  DeviceMonitor monitor;
  ASSERT_TRUE(monitor.Start([](DeviceEvent, const std::string&) {}));
  auto start = std::chrono::steady_clock::now();
  // Stop must return within two seconds; the second monitor below is left running, so its
  // destructor has to end it without a call to Stop.
  monitor.Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  DeviceMonitor another;
  ASSERT_TRUE(another.Start([](DeviceEvent, const std::string&) {}));
}

}  // namespace
