// The key shared between processes: concurrent writers, a writer killed
// mid-way, faults injected by the tool, plugging and pulling, a damaged
// record.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "sim/crypto/gm_crypto.h"
#include "sim/ukey/store/key_store.h"
#include "tests/sim/ukey/skf_api.h"
#include "tests/support/test_env.h"

namespace {

using namespace ukeytest;

// Unlike OpenedKeyTest, this fixture opens nothing; each test, and each forked child, opens its
// own handles with OpenAndLogin.
class SkfShared : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallLibs();
    serial_ = MakeKey(2603);
    ASSERT_TRUE(api_.Load("SKFAPI20050.dll"));
  }
  // Opens the key and logs in; for children too.
  bool OpenAndLogin(OpenedKey& key) {
    char pin[] = "774209";
    ULONG retry = 0;
    // The PIN is only checked once OpenFirst has succeeded; key.app is not valid before that.
    return OpenFirst(api_, key) == SAR_OK &&
           api_.SKF_VerifyPIN(key.app, USER_TYPE, pin, &retry) == SAR_OK;
  }
  SkfApi api_;
  std::string serial_;
};

// Writes the whole file `name` with byte `value`.
ULONG Fill(const SkfApi& api, HAPPLICATION app, const char* name, size_t size, BYTE value) {
  std::vector<BYTE> data(size, value);
  // The name is const_cast because SKF_WriteFile takes char*; the write always starts at offset 0.
  return api.SKF_WriteFile(app, const_cast<char*>(name), 0, data.data(), static_cast<ULONG>(size));
}

std::vector<BYTE> ReadAll(const SkfApi& api, HAPPLICATION app, const char* name, size_t size) {
  std::vector<BYTE> data(size);
  ULONG len = static_cast<ULONG>(size);
  EXPECT_EQ(api.SKF_ReadFile(app, const_cast<char*>(name), 0, len, data.data(), &len), SAR_OK);
  // The result is trimmed to the length the library reports, so a short read shows up as a smaller
  // vector.
  data.resize(len);
  return data;
}

TEST_F(SkfShared, TwoProcessesWritingAtOnceLoseNothing) {
  OpenedKey key;
  ASSERT_TRUE(OpenAndLogin(key));
  char a[] = "file_a", b[] = "file_b";
  // Two 64-byte files in the same key, one for each child process.
  ASSERT_EQ(api_.SKF_CreateFile(key.app, a, 64, 0xFF, 0xFF), SAR_OK);
  ASSERT_EQ(api_.SKF_CreateFile(key.app, b, 64, 0xFF, 0xFF), SAR_OK);
  constexpr int kRounds = 40;
  std::vector<pid_t> children;
  // Each child opens its own handles and fills its file 40 times with bytes 1 to 40; it exits with
  // 1 if the open or any write failed.
  for (const char* name : {a, b}) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      OpenedKey mine;
      int failures = OpenAndLogin(mine) ? 0 : 1;
      for (int i = 1; i <= kRounds; ++i)
        failures += Fill(api_, mine.app, name, 64, static_cast<BYTE>(i)) != SAR_OK;
      // _exit skips gtest's and the static objects' teardown in the child, so only the parent
      // reports results.
      _exit(failures == 0 ? 0 : 1);
    }
    children.push_back(pid);
  }
  // Both children must exit with 0; each file must then hold 40 in every byte, so neither writer's
  // record replaced the other's file.
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // Each writer's last round is there: no write replaced the other's file.
  EXPECT_EQ(ReadAll(api_, key.app, a, 64), std::vector<BYTE>(64, kRounds));
  EXPECT_EQ(ReadAll(api_, key.app, b, 64), std::vector<BYTE>(64, kRounds));
  Close(api_, key);
}

TEST_F(SkfShared, AWriterKilledMidWayLeavesTheKeyReadable) {
  OpenedKey key;
  ASSERT_TRUE(OpenAndLogin(key));
  char name[] = "big";
  // A 100000-byte file keeps each write busy for a good part of the 700 ms before the kill.
  constexpr size_t kSize = 100000;
  ASSERT_EQ(api_.SKF_CreateFile(key.app, name, kSize, 0xFF, 0xFF), SAR_OK);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    OpenedKey mine;
    if (!OpenAndLogin(mine)) _exit(1);
    // The child writes forever with values 1, 2, …; BYTE wraps from 255 to 0.
    for (BYTE v = 1;; ++v) Fill(api_, mine.app, name, kSize, v);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  // SIGKILL gives the child no chance to finish a write or clean up.
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  // The file holds one whole write, never a mixture or a torn record.
  std::vector<BYTE> data = ReadAll(api_, key.app, name, kSize);
  ASSERT_EQ(data.size(), kSize);
  // Every byte equals the first one, so the file holds a single write's value throughout.
  EXPECT_EQ(std::count(data.begin(), data.end(), data[0]), static_cast<long>(kSize));
  ULONG len = 0;
  // The certificate export and "show" check that the rest of the record still reads after the
  // kill.
  EXPECT_EQ(api_.SKF_ExportCertificate(key.con, TRUE, nullptr, &len), SAR_OK);
  std::string out;
  EXPECT_EQ(Tool("show", &out), 0) << out;
  Close(api_, key);
}

struct FaultCase {
  const char* mode;
  ULONG code;
  ULONG second;  // the result of the call after the failing one
};

TEST_F(SkfShared, FaultsSetByTheToolReachTheLibrary) {
  OpenedKey key;
  ASSERT_EQ(OpenFirst(api_, key), SAR_OK);
  char pin[] = "774209";
  ULONG retry = 0;
  // "--once" fails one call and lets the next through; "--always" fails every call.
  const FaultCase cases[] = {
      {"--once", SAR_PIN_INCORRECT, SAR_OK},
      {"--always", 0x0A000001, 0x0A000001},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    char code[16];
    // The code goes on the tool's command line as eight hex digits, e.g. 0x0A000001.
    snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(c.code));
    ASSERT_EQ(Tool(std::string("fault SKF_VerifyPIN ") + code + " " + c.mode), 0);
    // The PIN given is the right one, so under "--once" the second call's SAR_OK shows that only
    // the injection made the first call fail.
    EXPECT_EQ(api_.SKF_VerifyPIN(key.app, USER_TYPE, pin, &retry), c.code);
    EXPECT_EQ(api_.SKF_VerifyPIN(key.app, USER_TYPE, pin, &retry), c.second);
    // Other functions are not touched.
    DEVINFO info;
    // A fault set for SKF_VerifyPIN leaves other functions answering normally.
    EXPECT_EQ(api_.SKF_GetDevInfo(key.dev, &info), SAR_OK);
  }
  // Clears the "--always" fault, so verification works again.
  ASSERT_EQ(Tool("clear-faults"), 0);
  EXPECT_EQ(api_.SKF_VerifyPIN(key.app, USER_TYPE, pin, &retry), SAR_OK);
  // A failure injected into the call that lists devices.
  ASSERT_EQ(Tool("fault SKF_EnumDev 0x0A000023 --once"), 0);
  // The code injected into SKF_EnumDev must come back as SAR_DEVICE_REMOVED; size is reset before
  // each call because it is an in/out argument.
  char list[256];
  ULONG size = sizeof list;
  EXPECT_EQ(api_.SKF_EnumDev(TRUE, list, &size), SAR_DEVICE_REMOVED);
  size = sizeof list;
  EXPECT_EQ(api_.SKF_EnumDev(TRUE, list, &size), SAR_OK);
  Close(api_, key);
}

TEST_F(SkfShared, PulledKeyIsGoneUntilPluggedAndOldHandlesStayDead) {
  OpenedKey key;
  ASSERT_EQ(OpenFirst(api_, key), SAR_OK);
  ASSERT_EQ(Tool("pull " + serial_), 0);
  DEVINFO info;
  // The handle opened before the pull now reports removal.
  EXPECT_EQ(api_.SKF_GetDevInfo(key.dev, &info), SAR_DEVICE_REMOVED);
  char list[256];
  ULONG size = sizeof list;
  ASSERT_EQ(api_.SKF_EnumDev(TRUE, list, &size), SAR_OK);
  // TRUE lists only present keys, so the list is empty (one NUL). FALSE still lists the pulled
  // key.
  EXPECT_EQ(size, 1u);
  size = sizeof list;
  ASSERT_EQ(api_.SKF_EnumDev(FALSE, list, &size), SAR_OK);
  EXPECT_EQ(SplitNames(list, size), std::vector<std::string>{key.deviceName});
  // state starts at 9, so the check fails if the call leaves it untouched.
  ULONG state = 9;
  ASSERT_EQ(api_.SKF_GetDevState(key.deviceName.data(), &state), SAR_OK);
  EXPECT_EQ(state, static_cast<ULONG>(DEV_ABSENT_STATE));
  ASSERT_EQ(Tool("plug " + serial_), 0);
  // After the key is plugged back, the handle from before the pull stays dead; only a new
  // OpenFirst gets a working one.
  EXPECT_EQ(api_.SKF_GetDevInfo(key.dev, &info), SAR_DEVICE_REMOVED);
  OpenedKey again;
  ASSERT_EQ(OpenFirst(api_, again), SAR_OK);
  EXPECT_EQ(api_.SKF_GetDevInfo(again.dev, &info), SAR_OK);
  Close(api_, again);
  Close(api_, key);
}

TEST_F(SkfShared, WaitForDevEventReportsPullAndPlugAndCanBeCancelled) {
  // Both functions are looked up by name on the loaded library's handle; the test stops if either
  // is absent.
  auto wait = reinterpret_cast<PFN_SKF_WaitForDevEvent>(
      platform::library::Symbol(api_.handle, "SKF_WaitForDevEvent"));
  auto cancel = reinterpret_cast<PFN_SKF_CancelWaitForDevEvent>(
      platform::library::Symbol(api_.handle, "SKF_CancelWaitForDevEvent"));
  ASSERT_TRUE(wait && cancel);
  std::string device = DeviceNameOf(serial_);
  for (const char* action : {"pull", "plug"}) {
    SCOPED_TRACE(action);
    char name[256];
    ULONG len = sizeof name, event = 0;
    ULONG rc = 1;
    // The waiter blocks in the wait call; the 300 ms sleep lets it be waiting before the tool
    // pulls or plugs.
    std::thread waiter([&] { rc = wait(name, &len, &event); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(Tool(std::string(action) + " " + serial_), 0);
    waiter.join();
    ASSERT_EQ(rc, SAR_OK);
    EXPECT_EQ(std::string(name), device);
    // A plug reports event 1, a pull event 2.
    EXPECT_EQ(event, std::string(action) == "plug" ? 1u : 2u);
  }
  {
    // A name buffer too short: told the size, and the event is kept for the
    // wait that follows with a buffer of that size.
    char name[256];
    // A length of 3 is too short for the device name: the wait fails, len becomes the name length
    // plus its NUL, and the event stays pending.
    ULONG len = 3, event = 0, rc = 0;
    std::thread waiter([&] { rc = wait(name, &len, &event); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(Tool("pull " + serial_), 0);
    waiter.join();
    ASSERT_EQ(rc, SAR_BUFFER_TOO_SMALL);
    EXPECT_EQ(len, device.size() + 1);
    // Nothing happens before this wait, so it returns the kept pull event at once.
    ASSERT_EQ(wait(name, &len, &event), SAR_OK);
    EXPECT_EQ(std::string(name), device);
    EXPECT_EQ(event, 2u);
  }
  char name[256];
  ULONG len = sizeof name, event = 0, rc = 0;
  std::thread waiter([&] { rc = wait(name, &len, &event); });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // Cancelling from the main thread ends the waiter's wait with SAR_NOT_EVENTERR.
  EXPECT_EQ(cancel(), SAR_OK);
  waiter.join();
  EXPECT_EQ(rc, SAR_NOT_EVENTERR);
}

// The record with `from` replaced by `to` (once), and a checksum that fits.
std::string Resealed(const std::string& text, const std::string& from, const std::string& to) {
  // The record ends in "\n#sm3:" and a hex digest; body is everything before the last such marker.
  size_t sum = text.rfind("\n#sm3:");
  std::string body = text.substr(0, sum);
  size_t at = body.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  // Only the first occurrence of from is replaced.
  if (at != std::string::npos) body.replace(at, from.size(), to);
  simcrypto::Bytes digest =
      simcrypto::Sm3(reinterpret_cast<const uint8_t*>(body.data()), body.size());
  // The checksum is recomputed over the changed body, so the damage passes the checksum and only
  // the record's content can give it away.
  return body + "\n#sm3:" + simcrypto::ToHex(digest) + "\n";
}

// A damaged record is a key that is there and refuses: listed, but not
// opened, shown or used. Only regular files are read, so nothing put in the
// record's place makes a reader wait.
TEST_F(SkfShared, DamagedRecordIsRefusedNotRead) {
  OpenedKey key;
  ASSERT_EQ(OpenFirst(api_, key), SAR_OK);
  const std::string device = key.deviceName;
  // A key's record lies at the store root, then the serial, then key.rec.
  std::string path = ukey::store::KeyStore::DefaultRoot() + "/" + serial_ + "/key.rec";
  std::string text = testenv::ReadFile(path);
  // More than 200 bytes, so byte 100 lies inside the record.
  ASSERT_GT(text.size(), 200u);
  // write(content) returns a maker that holds its own copy of content.
  auto write = [](std::string content) {
    return [content](const std::string& p) { testenv::WriteFile(p, content); };
  };
  struct Damage {
    const char* what;
    std::function<void(const std::string& path)> make;
  } damages[] = {
      {"one byte changed", write([&] {
         std::string t = text;
         // Flipping the low bit of byte 100 breaks the stored SM3 checksum.
         t[100] ^= 0x01;
         return t;
       }())},
      {"cut in half", write(text.substr(0, text.size() / 2))},
      {"empty", write("")},
      {"a key pair of impossible size, checksum right",
       write(Resealed(text, "\"pub\" : \"", "\"pub\" : \"00"))},
      {"not a key record, checksum right", write(Resealed(text, "\"format\"", "\"formats\""))},
      {"another key's serial, checksum right",
       write(Resealed(text, "\"serial\" : \"" + serial_, "\"serial\" : \"../" + serial_))},
      {"a FIFO", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
      {"a directory", [](const std::string& p) { ASSERT_EQ(mkdir(p.c_str(), 0700), 0); }},
      {"a link to a device",
       [](const std::string& p) { ASSERT_EQ(symlink("/dev/zero", p.c_str()), 0); }},
      {"a link to an intact copy",
       [&](const std::string& p) {
         testenv::WriteFile(p + ".copy", text);
         ASSERT_EQ(symlink((p + ".copy").c_str(), p.c_str()), 0);
       }},
  };
  // Each round removes whatever the previous one left at the path (file, directory, FIFO or link)
  // before making its own damage.
  for (const auto& d : damages) {
    SCOPED_TRACE(d.what);
    std::filesystem::remove_all(path);
    d.make(path);
    DEVINFO info;
    // Every call goes through Bounded because a FIFO opened for reading blocks until a writer
    // appears and /dev/zero never ends; a hang ends the process after 20 seconds.
    EXPECT_EQ(Bounded("SKF_GetDevInfo", [&] { return api_.SKF_GetDevInfo(key.dev, &info); }),
              static_cast<ULONG>(SAR_FILEERR));
    char list[256];
    ULONG size = sizeof list;
    EXPECT_EQ(Bounded("SKF_EnumDev", [&] { return api_.SKF_EnumDev(TRUE, list, &size); }), SAR_OK);
    // The damaged key is still listed, but connecting to it fails with SAR_FILEERR.
    EXPECT_EQ(SplitNames(list, size), std::vector<std::string>{device})
        << "a damaged key is listed";
    DEVHANDLE dev = nullptr;
    EXPECT_EQ(Bounded("SKF_ConnectDev",
                      [&] { return api_.SKF_ConnectDev(const_cast<char*>(device.c_str()), &dev); }),
              static_cast<ULONG>(SAR_FILEERR));
    std::string out;
    // "show" exits with 1 and says "cannot be read"; "list" exits with 0 and marks the key
    // "damaged".
    EXPECT_EQ(Bounded("ukey show", [&] { return Tool("show " + serial_, &out); }), 1);
    EXPECT_NE(out.find("cannot be read"), std::string::npos) << out;
    EXPECT_EQ(Bounded("ukey list", [&] { return Tool("list", &out); }), 0);
    EXPECT_NE(out.find(serial_), std::string::npos) << out;
    EXPECT_NE(out.find("damaged"), std::string::npos) << out;
  }
  std::filesystem::remove_all(path);
  std::filesystem::remove(path + ".copy");
  // The intact record is put back, and the handle opened before the damage works again.
  testenv::WriteFile(path, text);
  DEVINFO info;
  EXPECT_EQ(api_.SKF_GetDevInfo(key.dev, &info), SAR_OK);
  Close(api_, key);
}

// Another process replacing the record twice within one tick of the file
// clock, with a record of the same size: the library must not take the
// newest record for the one it read before (a freed inode number is handed
// to the next new file at once).
TEST_F(SkfShared, RecordReplacedTwiceWithinATickIsReadAgain) {
  OpenedKey key;
  ASSERT_EQ(OpenFirst(api_, key), SAR_OK);
  std::string path = ukey::store::KeyStore::DefaultRoot() + "/" + serial_ + "/key.rec";
  DEVINFO info;
  ASSERT_EQ(api_.SKF_GetDevInfo(key.dev, &info), SAR_OK);
  std::string label(info.Label);
  ASSERT_FALSE(label.empty());
  std::string text = testenv::ReadFile(path);
  // The inode number, size and times of the first read are what the library could take for an
  // unchanged record.
  struct stat before;
  ASSERT_EQ(stat(path.c_str(), &before), 0);
  // Replaced until the file system gives the record the inode number it had
  // (unless the library keeps that one taken).
  char last = 0;
  // Each round writes a same-size record whose label is all 'A' or all 'B', and stops once the
  // file has its original inode number again, for at most 64 rounds.
  for (int round = 0; round < 64; ++round) {
    last = round % 2 ? 'B' : 'A';
    std::string relabelled = Resealed(text, "\"label\" : \"" + label + "\"",
                                      "\"label\" : \"" + std::string(label.size(), last) + "\"");
    // The same size, so the file's size cannot tell the records apart.
    ASSERT_EQ(relabelled.size(), text.size());
    ASSERT_TRUE(ukey::store::WriteFileAtomic(path, relabelled));
    struct stat now;
    ASSERT_EQ(stat(path.c_str(), &now), 0);
    if (now.st_ino == before.st_ino) break;
  }
  // The access and change times are set back to the first read's values, so inode, size and mtime
  // can all match that read.
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  ASSERT_EQ(api_.SKF_GetDevInfo(key.dev, &info), SAR_OK);
  // The label must be the letter written last, which shows the library read the record again.
  EXPECT_EQ(std::string(info.Label), std::string(label.size(), last));
  Close(api_, key);
}

}  // namespace
