#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/test_env.h"

namespace {

// A path from outside the suite is read only when it is a regular file no
// larger than the limit: a pipe nobody writes to and a device without end
// are refused at once.
TEST(Files, ReadRegularFileTakesOnlyFilesWithinTheLimit) {
  std::string dir = testenv::TempDir();
  testenv::WriteFile(dir + "/small", "0123456789");
  std::string pipe = dir + "/pipe";
  ::unlink(pipe.c_str());
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  struct Case {
    const char* name;
    std::string path;
    size_t limit;
    bool read;
  };
  const Case cases[] = {
      {"AtTheLimit", dir + "/small", 10, true},
      {"OverTheLimit", dir + "/small", 9, false},
      {"Missing", dir + "/missing", 100, false},
      {"Folder", dir, 100, false},
      {"Pipe", pipe, 100, false},
      {"EndlessDevice", "/dev/zero", 100, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out = "old";
    EXPECT_EQ(platform::files::ReadRegularFile(c.path, out, c.limit), c.read);
    EXPECT_EQ(out, c.read ? "0123456789" : "");
  }
}

}  // namespace
