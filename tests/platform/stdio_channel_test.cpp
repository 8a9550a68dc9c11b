// A protocol's standard output kept apart from stray prints: a child whose
// standard output and error are pipes takes its standard output, writes to
// it, and prints as any library might.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/stdio_channel.h"

namespace {

std::string Drain(int fd) {
  std::string all;
  char buffer[256];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) all.append(buffer, static_cast<size_t>(n));
  return all;
}

TEST(StdioChannel, StrayPrintsGoToStandardError) {
  int out[2], err[2];
  ASSERT_EQ(pipe(out), 0);
  ASSERT_EQ(pipe(err), 0);
  pid_t child = fork();
  if (child == 0) {
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    close(out[0]);
    close(err[0]);
    close(out[1]);
    close(err[1]);
    std::FILE* channel = platform::stdio_channel::TakeStandardOutput();
    if (!channel) _exit(1);
    std::fputs("frame", channel);
    std::fflush(channel);
    std::printf("stray");
    std::fflush(stdout);
    _exit(0);
  }
  close(out[1]);
  close(err[1]);
  EXPECT_EQ(Drain(out[0]), "frame");
  EXPECT_EQ(Drain(err[0]), "stray");
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  close(out[0]);
  close(err[0]);
}

}  // namespace
