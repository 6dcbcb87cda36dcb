// The command-line host, run as a program: its commands, what they print and their exit codes.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "frame/ModuleBlocks.h"

namespace {

struct ProgRun {
  int status = -1;  // exit code
  std::string out;  // standard output
};

ProgRun Nandprog(const std::string& args) {
  ProgRun r;
  std::string cmd = std::string("'") + NANDPROG_PATH + "' " + args + " 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return r;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

// The header block as this build holds it: title, then its lines, one per output line.
std::string ExpectedHeaderLines() {
  std::string s = "  " + std::string(algo_signature.title, strnlen(algo_signature.title, 40)) + "\n  ";
  for (char ch : std::string(algo_signature.text, strnlen(algo_signature.text, sizeof algo_signature.text))) {
    s += ch == '\n' ? std::string("\n  ") : std::string(1, ch);
  }
  return s + "\n";
}

TEST(Nandprog, InfoShowsHeaderBlockCreationOutcomeAndTeardown) {
  ProgRun r = Nandprog("info --timeout-ms 200");
  EXPECT_EQ(r.status, 0) << r.out;
  const std::string header = "Algorithm header block (1040 bytes):\n" + ExpectedHeaderLines();
  EXPECT_EQ(r.out.rfind(header, 0), 0u) << r.out;  // the output begins with it
  EXPECT_NE(r.out.find("  OS=OSE 4.3.1\n"), std::string::npos);

  // The order of what follows: the module's own messages, the outcome with the device
  // description it was created from and the board, the teardown.
  const char* kInOrder[] = {
      "  LmAlgInit():  Received ptr to ProgAPI\n",
      "Creation: the algorithm was created (algorithm type 5).\n",
      "Device description:\n  device number 650, ID 0x0001 0x00B1, x16\n"
      "  1024 blocks (image up to 1024) of 64 pages of 1024 + 32 words, at most 20 bad blocks\n",
      "Board: kind cs3, FPGA state_machine (version 0xF116, revision 6)\n",
      "  StdNand dtor\n",
      "Teardown: the module acknowledged the destroy request.\n",
  };
  size_t at = 0;
  for (const char* text : kInOrder) {
    size_t found = r.out.find(text, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << text << "\n" << r.out;
    at = found;
  }
}

TEST(Nandprog, CommandLine) {
  struct Case {
    const char* args;
    bool ok;            // exit code 0, or a refusal (non-zero)
    const char* shows;  // on standard output
  };
  const Case kCases[] = {
      {"--version", true, "nandprog "},
      {"--help", true, "info"},
      {"info --help", true, "--timeout-ms"},
      {"", false, ""},                     // a command is required
      {"frobnicate", false, ""},           // unknown command
      {"info --timeout-ms 0", false, ""},  // refused value
      {"info --fpga standard", true, "Board: kind cs3, FPGA standard (version 0x0100, revision 0)"},
      {"info --fpga fast", false, ""},
      {"run --help", true, "--set"},
      {"schemes --help", true, "--json"},
  };
  for (const Case& c : kCases) {
    ProgRun r = Nandprog(c.args);
    EXPECT_EQ(r.status, c.ok ? 0 : 2) << c.args << "\n" << r.out;  // a refused command line exits with 2
    EXPECT_NE(r.status, -1) << c.args << ": did not run or did not exit";
    EXPECT_NE(r.out.find(c.shows), std::string::npos) << c.args << "\n" << r.out;
  }
}

}  // namespace
