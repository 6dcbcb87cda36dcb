// nandprog run, end to end through the built program: the jobs' device dumps, read-back files,
// reports, exit codes and error messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "NandprogRun.h"

namespace nandprog_test {
namespace {

// The physical blocks that receive logical blocks 0..count-1 when the bad ones are skipped.
std::vector<uint32_t> GoodBlocks(const std::vector<uint32_t>& bad, uint32_t count) {
  std::vector<uint32_t> good;
  for (uint32_t b = 0; good.size() < count; ++b) {
    if (std::find(bad.begin(), bad.end(), b) == bad.end()) good.push_back(b);
  }
  return good;
}

// The small test device: 16 blocks of 4 pages of 64 + 8 sixteen-bit words.
constexpr uint32_t kSmallMain = 128;
constexpr uint32_t kSmallSpare = 16;
constexpr uint32_t kSmallPage = kSmallMain + kSmallSpare;
constexpr uint32_t kSmallBlock = 4 * kSmallPage;

std::string SmallJob(
    const std::string& body,
    const std::string& ops = "\"power_up\", \"erase\", \"program\", \"verify\", \"power_down\"") {
  return "device = \"small16\"\noutput = \"out\"\noperations = [" + ops + "]\n" + body;
}

const char* kSmallImage = "[image]\npattern = \"counter\"\nblocks = 6\n";
const char* kSkip = "[settings]\n\"Bad block handling type\" = 1\n";

TEST_F(NandprogTest, QuickstartDumpsHoldTheImageAroundEachSocketsOwnBadBlocks) {
  ProgResult r = Nandprog("run '" NANDPROG_EXAMPLES "/quickstart.toml' --out q");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const fs::path out = dir / "q";
  const nlohmann::json rep = Report(out);
  EXPECT_EQ(rep["result"], "PASS");

  // This build's device: 64 pages of 2,048 + 64 bytes; the job's image is 32 blocks.
  constexpr uint32_t kMain = 2048, kSpare = 64, kPages = 64, kBlocks = 32;
  constexpr uint64_t kBlock = uint64_t{kPages} * (kMain + kSpare);
  const std::vector<uint8_t> image = CounterImage(uint64_t{kBlocks} * kPages, kMain, kSpare);

  std::set<std::vector<uint32_t>> distinct;
  for (int s = 1; s <= 4; ++s) {
    const nlohmann::json& sk = rep["sockets"][s - 1];
    ASSERT_EQ(sk["result"], "PASS") << s;
    const std::vector<uint32_t> bad = sk["factory_bad_blocks"].get<std::vector<uint32_t>>();
    EXPECT_EQ(sk["bad_blocks_at_start"].get<std::vector<uint32_t>>(), bad) << s;
    distinct.insert(bad);
    const fs::path dump = out / ("socket" + std::to_string(s) + ".bin");
    ASSERT_EQ(fs::file_size(dump), 1024 * kBlock) << s;

    const std::vector<uint32_t> phys = GoodBlocks(bad, kBlocks);
    for (uint32_t l = 0; l < kBlocks; ++l) {
      const std::vector<uint8_t> got = ReadBytes(dump, phys[l] * kBlock, kBlock);
      ASSERT_TRUE(std::equal(got.begin(), got.end(), image.begin() + l * kBlock))
          << "socket " << s << ": logical block " << l << " in physical block " << phys[l];
    }
    // A bad block inside the image's range keeps its factory mark and none of the image.
    for (uint32_t b : bad) {
      if (b > phys.back()) continue;
      const std::vector<uint8_t> page0 = ReadBytes(dump, b * kBlock, kMain + kSpare);
      EXPECT_TRUE(std::all_of(page0.begin(), page0.begin() + kMain, [](uint8_t v) { return v == 0xFF; }))
          << b;
      EXPECT_FALSE(page0[kMain] == 0xFF && page0[kMain + 1] == 0xFF) << "block " << b << ": mark gone";
    }
    // The first block after the image is erased.
    const std::vector<uint8_t> after = ReadBytes(dump, (phys.back() + 1) * kBlock, kBlock);
    if (std::find(bad.begin(), bad.end(), phys.back() + 1) == bad.end()) {
      EXPECT_TRUE(std::all_of(after.begin(), after.end(), [](uint8_t v) { return v == 0xFF; })) << s;
    }
    EXPECT_EQ(ReadBytes(out / ("socket" + std::to_string(s) + ".read.bin")), image) << s;
  }
  EXPECT_EQ(distinct.size(), 4u) << "every socket has bad blocks of its own";

  // The summary: one line per socket with its result, and the operations with their times.
  for (int s = 1; s <= 4; ++s) {
    const size_t at = r.out.find("\n" + std::to_string(s) + "       device 650 x16 ");
    ASSERT_NE(at, std::string::npos) << r.out;
    const std::string line = r.out.substr(at + 1, r.out.find('\n', at + 1) - at - 1);
    EXPECT_EQ(line.substr(line.size() - 4), "PASS") << line;
  }
  EXPECT_NE(r.out.find("PASS: 4 of 4 sockets passed"), std::string::npos) << r.out;
  for (const char* op :
       {"PowerUp", "IDCheck", "Erase", "BlankCheck", "Program", "Verify", "Read", "PowerDown"}) {
    EXPECT_NE(r.out.find(std::string("\n") + op + " "), std::string::npos) << op;
  }
  const std::string log = ReadFile(out / "eventlog.txt");
  EXPECT_NE(log.find("Bad blocking scheme = Skip Bad Blocks\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Skt2 bad blocks= < 3> 5, 17, 18,"), std::string::npos) << log;
  EXPECT_FALSE(fs::exists(out / "debug.txt"));
}

TEST_F(NandprogTest, SavedDeviceLoadedByASecondJobVerifiesAndReadsBack) {
  Job("a.toml",
      SmallJob(std::string(kSmallImage) + kSkip + "[sockets.1]\n[sockets.2]\nbad_blocks = [2, 3]\n"));
  ASSERT_EQ(Nandprog("run a.toml --out a").status, 0);

  // The second job knows nothing of the bad blocks: the loaded devices carry their marks.
  const std::string load = std::string(kSmallImage) + kSkip + "[sockets.1]\nload = \"a/socket1.bin\"\n" +
                           "[sockets.2]\nload = \"a/socket2.bin\"\n";
  Job("b.toml", SmallJob(load, "\"power_up\", \"verify\", \"read\", \"power_down\""));
  ProgResult r = Nandprog("run b.toml --out b");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::vector<uint8_t> image = CounterImage(6 * 4, kSmallMain, kSmallSpare);
  EXPECT_EQ(ReadBytes(dir / "b" / "socket1.read.bin"), image);
  EXPECT_EQ(ReadBytes(dir / "b" / "socket2.read.bin"), image);
  EXPECT_EQ(Report(dir / "b")["sockets"][1]["bad_blocks_at_start"], nlohmann::json({2, 3}));
  // The loaded devices are not changed by reading them, and the inputs stay as they were.
  EXPECT_EQ(ReadBytes(dir / "b" / "socket2.bin"), ReadBytes(dir / "a" / "socket2.bin"));

  // Against another image the saved devices fail the verify.
  Job("c.toml", SmallJob("[image]\npattern = \"random\"\nblocks = 6\n" + std::string(kSkip) +
                             "[sockets.1]\nload = \"a/socket1.bin\"\n",
                         "\"power_up\", \"verify\", \"power_down\""));
  ProgResult c = Nandprog("run c.toml --out c");
  EXPECT_EQ(c.status, 1) << c.out;
  EXPECT_EQ(Report(dir / "c")["sockets"][0]["failures"][0]["operation"], "Verify");
}

TEST_F(NandprogTest, InjectedFailureFailsOnlyItsSocketAndTheReportSaysWhere) {
  struct Case {
    const char* fault;  // TOML of socket 3's faults
    const char* settings;
    const char* operation;
    const char* address;
    uint32_t block, page;
  };
  const Case kCases[] = {
      {"{ kind = \"program_fail\", block = 4, page = 2 }", "", "Program", "0x04002", 4, 2},
      {"{ kind = \"erase_fail\", block = 9 }", "", "Erase", "0x09000", 9, 0},
      // Three weak bits in one page, one allowed: the verify fails there.
      {"{ kind = \"bit_flip\", block = 1, page = 3, word = 7, mask = 0x0007, persistent = true }",
       "\"Error bits allowed in one page\" = 1\n", "Verify", "0x01003", 1, 3},
  };
  for (const Case& c : kCases) {
    Job("f.toml",
        SmallJob(std::string(kSmallImage) + kSkip + c.settings +
                 "[sockets.1]\n[sockets.2]\n[sockets.3]\nfaults = [" + c.fault + "]\n[sockets.4]\n"));
    ProgResult r = Nandprog("run f.toml");
    EXPECT_EQ(r.status, 1) << c.fault << "\n" << r.out << r.err;
    const nlohmann::json rep = Report(dir / "out");
    EXPECT_EQ(rep["result"], "FAIL");
    for (int s = 1; s <= 4; ++s)
      EXPECT_EQ(rep["sockets"][s - 1]["result"], s == 3 ? "FAIL" : "PASS") << c.fault;
    const nlohmann::json& f = rep["sockets"][2]["failures"];
    ASSERT_EQ(f.size(), 1u) << c.fault << f.dump();
    EXPECT_EQ(f[0]["operation"], c.operation);
    EXPECT_EQ(f[0]["address"], c.address);
    EXPECT_EQ(f[0]["block"], c.block);
    EXPECT_EQ(f[0]["page"], c.page);
    const std::string line = "socket 3: " + std::string(c.operation) + ": ";
    EXPECT_NE(r.out.find(line), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("FAIL: 3 of 4 sockets passed"), std::string::npos) << r.out;
  }
}

TEST_F(NandprogTest, AJobThatCannotRunExitsWith2AOneLineMessageAndNoOutput) {
  struct Case {
    const char* name;
    std::string job;
    std::string message;  // part of the one line on standard error
  };
  const std::string ok_sockets = "[sockets.1]\n";
  const Case kCases[] = {
      {"malformed", SmallJob("[image\npattern = \"counter\"\n"), "bad.toml:4:"},
      {"missing image", SmallJob("[image]\nfile = \"nothere.bin\"\n" + std::string(kSkip) + ok_sockets),
       "nothere.bin: cannot open the image: No such file or directory"},
      {"unknown key", SmallJob(std::string(kSmallImage) + "[sockets.1]\nbad_blcks = [3]\n"),
       "bad.toml:8:1: unknown key 'bad_blcks' in [sockets.1]"},
      {"wrong key type",
       SmallJob(std::string(kSmallImage) + "[settings]\n\"Verify Level\" = 1.5\n" + ok_sockets),
       "setting \"Verify Level\" must be an integer or a string, not a floating-point number"},
      {"block beyond the device",
       SmallJob(std::string(kSmallImage) + kSkip + "[sockets.2]\nbad_blocks = [16]\n"),
       "socket 2: bad block 16 is beyond the device (16 blocks)"},
      {"setting the module refuses",
       SmallJob(std::string(kSmallImage) + kSkip + "\"Verify Level\" = 30\n" + ok_sockets),
       "Initialize: error 553 at "},
      {"setting the module misses", SmallJob(std::string(kSmallImage) + ok_sockets),
       "Initialize: error 553 at ..\\BadBlockMgr:"},
  };
  for (const Case& c : kCases) {
    Job("bad.toml", c.job);
    ProgResult r = Nandprog("run bad.toml");
    EXPECT_EQ(r.status, 2) << c.name << "\n" << r.out << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.name << ": " << r.err;
    EXPECT_EQ(r.err.rfind("nandprog: ", 0), 0u) << r.err;
    EXPECT_EQ(Entries(), std::vector<std::string>{}) << c.name;
  }
  // A job file that is not there, an option the program does not know, a socket that does not exist.
  const std::pair<const char*, const char*> kArgs[] = {
      {"run nosuch.toml", "nosuch.toml"},
      {"run --no-such-option", "--no-such-option"},
      {"run --device small16 --socket 9 --pattern ones --blocks 1", "--socket '9': the socket must be 1..4"},
      {"run --device small16 --socket 0 --pattern ones --blocks 1", "--socket '0': the socket must be 1..4"},
      {"run --device small16 --socket 2:bad=x --pattern ones --blocks 1", "'x' is not a number"},
  };
  for (const auto& [args, message] : kArgs) {
    ProgResult m = Nandprog(args);
    EXPECT_EQ(m.status, 2) << args;
    EXPECT_EQ(std::count(m.err.begin(), m.err.end(), '\n'), 1) << m.err;
    EXPECT_NE(m.err.find(message), std::string::npos) << m.err;
    EXPECT_EQ(Entries(), std::vector<std::string>{}) << args;
  }
  // The refused setting's line names the setting and the module's text.
  Job("bad.toml", kCases[5].job);
  EXPECT_NE(Nandprog("run bad.toml").err.find("Unexpected setting for Verify Level"), std::string::npos);
}

TEST_F(NandprogTest, SetOverridesTheJobsSettings) {
  // One weak bit in socket 2: a verify without tolerance fails it, one allowed bit passes it.
  Job("s.toml", SmallJob(std::string(kSmallImage) + kSkip + "\"Verify Level\" = 30\n" +
                         "[sockets.1]\n[sockets.2]\nfaults = [{ kind = \"bit_flip\", block = 2, page = 1, "
                         "word = 3, persistent = true }]\n"));
  struct Case {
    const char* args;
    int status;
  };
  const Case kCases[] = {
      {"", 2},                          // the job's "Verify Level" is refused
      {"--set 'Verify Level=100'", 1},  // accepted; the weak bit fails socket 2
      {"--set 'Verify Level=0x64' --set 'Error bits allowed in one page=1'", 0},
  };
  for (const Case& c : kCases) {
    ProgResult r = Nandprog(std::string("run s.toml ") + c.args);
    EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.out << r.err;
  }
  const nlohmann::json rep = Report(dir / "out");
  EXPECT_EQ(rep["settings"]["Verify Level"], 100);
  EXPECT_EQ(rep["settings"]["Error bits allowed in one page"], 1);
  EXPECT_EQ(rep["settings"]["Bad block handling type"], 1);

  // A name the module never asks for is named in a warning and in the report.
  ProgResult w = Nandprog("run s.toml --set 'Verify Level=100' --set 'Verfy Level=100' --out w");
  EXPECT_NE(w.err.find("never asked for the setting \"Verfy Level\""), std::string::npos) << w.err;
  EXPECT_EQ(Report(dir / "w")["unused_settings"], nlohmann::json({"Verfy Level"}));

  // A value that is no 32-bit number, or an argument without '=', is refused before anything runs.
  for (const char* bad : {"--set 'Verify Level=4294967296'", "--set 'Verify Level'"}) {
    ProgResult r = Nandprog(std::string("run s.toml --out x ") + bad);
    EXPECT_EQ(r.status, 2) << bad;
    EXPECT_NE(r.err.find("--set 'Verify Level"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "x"));
  }
}

TEST_F(NandprogTest, AJobGivenEntirelyOnTheCommandLine) {
  ProgResult r = Nandprog(
      "run --device small16 --socket 1 --socket 3:bad=1,4 --socket 4:bad-count=2:seed=5 --pattern counter "
      "--blocks 5 --set 'Bad block handling type=1' --ops power_up,erase,program,verify,read,power_down "
      "--window 2 "
      "--read-socket 3 --out cli");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const nlohmann::json rep = Report(dir / "cli");
  EXPECT_EQ(rep["job"]["file"], "<command line>");
  EXPECT_EQ(rep["sockets"][1]["populated"], false);
  EXPECT_EQ(rep["sockets"][2]["factory_bad_blocks"], nlohmann::json({1, 4}));
  EXPECT_EQ(rep["sockets"][3]["factory_bad_blocks"].size(), 2u);
  EXPECT_EQ(rep["image"]["window_blocks"], 2);
  const nlohmann::json& prog = rep["operations"][3];
  EXPECT_EQ(prog["name"], "Program");
  EXPECT_EQ(prog["calls"], 3);  // 5 blocks in windows of 2
  EXPECT_GT(prog["modelled_time_ns"].get<uint64_t>(), 0u);
  // Only socket 3 was read; its read-back is the image.
  EXPECT_EQ(ReadBytes(dir / "cli" / "socket3.read.bin"), CounterImage(5 * 4, kSmallMain, kSmallSpare));
  EXPECT_FALSE(fs::exists(dir / "cli" / "socket1.read.bin"));
  const std::vector<uint8_t> dump = ReadBytes(dir / "cli" / "socket3.bin");
  ASSERT_EQ(dump.size(), 16u * kSmallBlock);
  const std::vector<uint8_t> image = CounterImage(5 * 4, kSmallMain, kSmallSpare);
  const std::vector<uint32_t> phys = GoodBlocks({1, 4}, 5);
  for (uint32_t l = 0; l < 5; ++l) {
    EXPECT_TRUE(std::equal(image.begin() + l * kSmallBlock, image.begin() + (l + 1) * kSmallBlock,
                           dump.begin() + phys[l] * kSmallBlock))
        << l;
  }
}

TEST_F(NandprogTest, EveryFpgaPathAndWindowSizeLeavesTheSameDevices) {
  // The same job on the plain bus, the state machine and the streaming FPGA (also on its streaming
  // path), with the image in one window or in windows of 1 and 4 blocks: every run passes and
  // leaves the same dumps.
  Job("p.toml", SmallJob(std::string(kSmallImage) + kSkip + "[sockets.1]\n[sockets.4]\nbad_blocks = [1, 5]\n",
                         "\"power_up\", \"erase\", \"program\", \"verify\", \"read\", \"power_down\""));
  std::vector<uint8_t> first;
  // The streaming FPGA also with page mode 4, which asks for its streaming path.
  const std::pair<const char*, const char*> kPaths[] = {
      {"standard", ""}, {"state_machine", ""}, {"streaming", ""}, {"streaming", " --page-mode 4"}};
  for (const auto& [fpga, extra] : kPaths) {
    for (const char* window : {"0", "1", "4"}) {
      const std::string out = std::string(fpga) + "-" + window + (*extra ? "-hs" : "");
      ProgResult r = Nandprog(std::string("run p.toml --fpga ") + fpga + extra + " --window " + window +
                              " --out " + out);
      ASSERT_EQ(r.status, 0) << out << "\n" << r.out << r.err;
      EXPECT_EQ(Report(dir / out)["board"]["fpga"], fpga);
      const std::vector<uint8_t> dump = ReadBytes(dir / out / "socket4.bin");
      if (first.empty()) first = dump;
      EXPECT_EQ(dump, first) << out;
      EXPECT_EQ(ReadBytes(dir / out / "socket4.read.bin"), CounterImage(6 * 4, kSmallMain, kSmallSpare))
          << out;
    }
  }
  // The page mode from the job file.
  Job("hs.toml", "page_mode = 4\n" + ReadFile(dir / "p.toml"));
  ASSERT_EQ(Nandprog("run hs.toml --fpga streaming --out hs").status, 0);
  EXPECT_EQ(Report(dir / "hs")["image"]["page_mode"], 4);
  EXPECT_EQ(ReadBytes(dir / "hs" / "socket4.bin"), first);
  // Blocks 1 and 5 are bad in socket 4: logical block 1 lands in block 2.
  const std::vector<uint8_t> image = CounterImage(6 * 4, kSmallMain, kSmallSpare);
  EXPECT_TRUE(std::equal(image.begin() + kSmallBlock, image.begin() + 2 * kSmallBlock,
                         first.begin() + 2 * kSmallBlock));
}

TEST_F(NandprogTest, ARunReplacesOnlyTheFilesItWritesAndNeverOverwritesItsInputs) {
  const std::string four =
      std::string(kSmallImage) + kSkip + "[sockets.1]\n[sockets.2]\n[sockets.3]\n[sockets.4]\n";
  Job("j.toml", SmallJob(four));
  ASSERT_EQ(Nandprog("run j.toml --debug").status, 0);
  EXPECT_TRUE(fs::exists(dir / "out" / "socket4.bin"));
  EXPECT_NE(ReadFile(dir / "out" / "debug.txt").find("StdNand CtorInit"), std::string::npos);

  // A second run with two sockets and no --debug replaces its own files and keeps the others
  // (a dump of socket 4 kept from the first run stays); report.json lists what it wrote.
  const std::vector<uint8_t> kept = ReadBytes(dir / "out" / "socket4.bin");
  const std::vector<uint8_t> old1 = ReadBytes(dir / "out" / "socket1.bin");
  ASSERT_EQ(Nandprog("run j.toml --socket 3:empty --socket 4:empty --ops power_up,erase,power_down").status,
            0);
  EXPECT_EQ(ReadBytes(dir / "out" / "socket4.bin"), kept);
  EXPECT_NE(ReadBytes(dir / "out" / "socket1.bin"), old1) << "socket 1 was erased: its dump is new";
  EXPECT_TRUE(fs::exists(dir / "out" / "debug.txt"));
  EXPECT_EQ(Report(dir / "out")["files"],
            nlohmann::json({"eventlog.txt", "report.json", "socket1.bin", "socket2.bin"}));

  // A job that would write over the dump it loads is refused, and the dump stays.
  const std::vector<uint8_t> before = ReadBytes(dir / "out" / "socket1.bin");
  Job("k.toml", SmallJob(std::string(kSmallImage) + kSkip + "[sockets.1]\nload = \"out/socket1.bin\"\n"));
  ProgResult r = Nandprog("run k.toml");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("would replace this input"), std::string::npos) << r.err;
  EXPECT_EQ(ReadBytes(dir / "out" / "socket1.bin"), before);
}

TEST_F(NandprogTest, SchemesAsJson) {
  ProgResult r = Nandprog("schemes --json");
  ASSERT_EQ(r.status, 0) << r.err;
  const nlohmann::json list = nlohmann::json::parse(r.out);
  std::set<std::pair<uint32_t, std::string>> seen;
  for (const nlohmann::json& e : list) {
    if (e["valid"]) seen.insert({e["id"].get<uint32_t>(), e["name"].get<std::string>()});
  }
  EXPECT_TRUE(seen.count({0, "None"}));
  EXPECT_TRUE(seen.count({1, "Skip Bad Blocks"}));
  EXPECT_EQ(seen.size(), list.size());
}

}  // namespace
}  // namespace nandprog_test
