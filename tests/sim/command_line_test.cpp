// The simulators' programs as a user types them: help and version answer on
// stdout with exit code 0; anything a program does not take is refused on
// stderr with exit code 2, before it touches anything; a port file that
// cannot be written is an error, not a silent wait for whoever reads it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "tests/support/test_env.h"

namespace {

// Runs each simulator program through the shell with the given arguments and keeps its exit code,
// stdout and stderr in an Outcome. A table of cases is then checked against those outcomes.
// RunProgram sends both streams to two fixed files in the test's temp folder and reads them back,
// so each run overwrites the last one's output. After the table, the test asks ukey for its keys
// and faults. That check depends on what the cases left behind: every create was refused, and
// exactly one fault command was accepted.
struct Outcome {
  // Stays -1 when the wait status from std::system shows no normal exit.
  int exitCode = -1;
  std::string out, err;
};

// Runs a program of the build; coreutils' timeout ends one that hangs.
Outcome RunProgram(const std::string& program, const std::string& args) {
  // Every call reuses these two paths, so a run's output must be read before the next run starts.
  std::string out = testenv::TempDir() + "/stdout", err = testenv::TempDir() + "/stderr";
  // The program path is single-quoted, but args is pasted in as is and split into words by the
  // shell, which is why the cases quote their own paths. When timeout ends a hung program, timeout
  // itself exits with code 124, so a hang still shows as a wrong exit code.
  std::string line = "timeout 20 '" + testenv::BinDir() + "/" + program + "' " + args + " >'" +
                     out + "' 2>'" + err + "'";
  int status = std::system(line.c_str());
  Outcome o;
  // The status is the shell's, which passes on timeout's, which is the program's own code when it
  // finishes within 20 seconds.
  o.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  o.out = testenv::ReadFile(out);
  o.err = testenv::ReadFile(err);
  return o;
}

TEST(SimCommandLines, HelpVersionAndRefusals) {
  struct Case {
    const char* program;
    std::string args;
    int exitCode;
    const char* onStdout;  // null: stdout stays empty
    const char* onStderr;  // null: stderr stays empty
  };
  // Its parent folder does not exist, so the file can be neither written nor read; the table uses
  // it as a port file and as a scenario path.
  const std::string missingFolder = testenv::TempDir() + "/no-such-folder/port";
  const std::string badScenario = testenv::TempDir() + "/bad-scenario.json";
  // The order names a holder, "nobody", that the scenario never defines.
  testenv::WriteFile(badScenario, R"({"orders": [{"onlyNum": "R1", "holder": "nobody"}]})");
  const std::string deepScenario = testenv::TempDir() + "/deep-scenario.json";
  // Well-formed JSON nested 5000 levels deep, which is expected to be refused with exit code 2 and
  // "bad scenario".
  testenv::WriteFile(deepScenario,
                     "{\"orders\":" + std::string(5000, '[') + std::string(5000, ']') + "}");
  const Case cases[] = {
      {"ukey", "--help", 0, "usage: ukey", nullptr},
      {"ukey", "create -h", 0, "usage: ukey", nullptr},
      {"ukey", "--version", 0, "ukey 1.", nullptr},
      {"ukey", "", 2, nullptr, "usage: ukey"},
      {"ukey", "frobnicate", 2, nullptr, "unknown command \"frobnicate\""},
      {"ukey", "create --type 2603 --bogus-flag x", 2, nullptr,
       "ukey create: unknown option --bogus-flag\nusage: ukey"},
      {"ukey", "list --plug", 2, nullptr, "unknown option --plug"},
      {"ukey", "create --type=2603 --plug=yes", 2, nullptr, "--plug takes no value"},
      {"ukey", "fault SKF_Nope 0x0A000001 --once", 2, nullptr,
       "SKF_Nope is not a function of the SKF interface"},
      {"ukey", "fault SKF_ECCDecrypt 0x0A000001 --once", 0, "SKF_ECCDecrypt fails", nullptr},
      {"ukey", "seal add --bogus x", 2, nullptr, "ukey seal: unknown option --bogus"},
      {"seal-image", "--help", 0, "usage: seal-image", nullptr},
      {"seal-image", "--version", 0, "seal-image 1.", nullptr},
      {"seal-image", "--company 甲 --bogus", 2, nullptr, "seal-image: unknown option --bogus\nusage:"},
      {"seal-image", "--person 甲", 2, nullptr, "give --company or --person, and --out"},
      {"seal-image", "--person 甲 --out", 2, nullptr, "--out needs a value"},
      {"seal-image", "--person 甲 --out x.png --size 9", 2, nullptr, "--size is 64 to 4096 pixels"},
      {"authority-sim", "--help", 0, "usage: authority-sim", nullptr},
      {"authority-sim", "--version", 0, "authority-sim 1.", nullptr},
      {"authority-sim", "-h", 0, "usage: authority-sim", nullptr},
      {"authority-sim", "--bogus", 2, nullptr, "authority-sim: unknown option --bogus\nusage:"},
      {"authority-sim", "--port", 2, nullptr, "--port needs a value"},
      {"authority-sim", "--port 0 --port-file '" + missingFolder + "'", 1, nullptr,
       "cannot write the port file"},
      {"authority-sim", "--help", 0, "--scenario FILE", nullptr},
      {"authority-sim", "--scenario '" + missingFolder + "'", 2, nullptr,
       "cannot read the scenario"},
      {"authority-sim", "--scenario '" + badScenario + "'", 2, nullptr,
       "names an unknown holder \"nobody\""},
      {"authority-sim", "--scenario '" + deepScenario + "'", 2, nullptr,
       "bad scenario"},
      {"authority-sim", "--workers 0", 2, nullptr, "--workers wants a number from 1 to 64"},
      {"authority-sim", "--max-body 1k", 2, nullptr, "--max-body wants a number"},
  };
  for (const Case& c : cases) {
    // Tags any failure inside the loop with the command that produced it.
    SCOPED_TRACE(std::string(c.program) + " " + c.args);
    Outcome o = RunProgram(c.program, c.args);
    EXPECT_EQ(o.exitCode, c.exitCode) << o.out << o.err;
    // A given text only has to appear somewhere in the stream; a null one demands an empty stream.
    if (c.onStdout)
      EXPECT_NE(o.out.find(c.onStdout), std::string::npos) << o.out;
    else
      EXPECT_EQ(o.out, "");
    if (c.onStderr)
      EXPECT_NE(o.err.find(c.onStderr), std::string::npos) << o.err;
    else
      EXPECT_EQ(o.err, "");
  }
  // Nothing refused left a key or a fault behind.
  Outcome list = RunProgram("ukey", "list");
  // Reads "no keys" only if every create case above was refused before it made a key.
  EXPECT_NE(list.out.find("no keys"), std::string::npos) << list.out;
  Outcome faults = RunProgram("ukey", "faults");
  // Exactly one fault is recorded, as function, code and "once", and the refused SKF_Nope line
  // adds nothing.
  EXPECT_EQ(faults.out, "SKF_ECCDecrypt 0x0A000001 once\n");
}

}  // namespace
