// nandprog run under hostile input and real use, through the built program: files that are not
// what they claim (FIFOs, devices, folders, endless or huge files), an image changed while the
// job runs, two runs into one folder, a run ended by a signal, a job the module ends with an
// error, the files an earlier run left, and an output folder that is a mount point or whose
// outputs cannot all be moved into place.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "NandprogRun.h"

namespace nandprog_test {
namespace {

// This build's device: 64 pages of 2,048 + 64 bytes.
constexpr uint32_t kMain = 2048, kSpare = 64, kPages = 64;
constexpr uint64_t kBlock = uint64_t{kPages} * (kMain + kSpare);
// The small test device: 4 pages of 128 + 16 bytes, 16 blocks.
constexpr uint64_t kSmallBlock = 4 * (128 + 16);
constexpr uint64_t kSmallDump = 16 * kSmallBlock;

const char* kSkip = "--set 'Bad block handling type=1'";

// The SHA-256 of a file as coreutils' sha256sum computes it.
std::string Sha256Sum(const fs::path& p) {
  FILE* f = popen(("sha256sum '" + p.string() + "'").c_str(), "r");
  char buf[65] = {};
  const size_t n = std::fread(buf, 1, 64, f);
  pclose(f);
  return std::string(buf, n);
}

void WriteBytes(const fs::path& p, const std::vector<uint8_t>& bytes) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The staging folders beside an output folder "out" of the scratch folder.
std::vector<std::string> Staging(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string n = e.path().filename().string();
    if (n.rfind(".out.nandprog-tmp-", 0) == 0) names.push_back(n);
  }
  return names;
}

// A long job on this build's device: many verifies of a 16-block image in four sockets.
std::string LongJob(const std::string& image_args) {
  std::string ops = "power_up,erase,program";
  for (int i = 0; i < 40; ++i) ops += ",verify";
  return "run --fpga standard --socket 1 --socket 2 --socket 3 --socket 4 " + image_args + " " + kSkip +
         " --ops " + ops + ",read,power_down --read-socket 2 --out out -q";
}

TEST_F(NandprogTest, FilesThatAreNotRegularFilesAreRefusedWithoutBeingRead) {
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((dir / "job.toml").c_str(), 0600), 0);
  fs::create_directory(dir / "folder");
  // A sparse file of 100 GiB: reading it would take minutes and all the memory.
  { std::ofstream(dir / "huge.bin"); }
  fs::resize_file(dir / "huge.bin", uint64_t{100} << 30);
  WriteBytes(dir / "short.bin", std::vector<uint8_t>(kSmallDump - 2, 0xFF));
  // A sparse job file one byte over the 16 MiB a job file may have.
  { std::ofstream(dir / "over.toml"); }
  fs::resize_file(dir / "over.toml", (uint64_t{16} << 20) + 1);

  struct Case {
    const char* name;
    std::string args;
    std::string message;
  };
  const std::string small = "run --device small16 --pattern counter --blocks 4 " + std::string(kSkip) + " ";
  const Case kCases[] = {
      {"FIFO image", "run --device small16 --socket 1 --image fifo " + std::string(kSkip),
       "fifo: the image is a FIFO"},
      {"device image", "run --device small16 --socket 1 --image /dev/zero " + std::string(kSkip),
       "/dev/zero: the image is a character device"},
      {"folder image", "run --device small16 --socket 1 --image folder " + std::string(kSkip),
       "folder: the image is a folder"},
      {"FIFO job file", "run job.toml", "job.toml: the job file is a FIFO"},
      {"huge job file", "run huge.bin", "huge.bin: the job file is 107374182400 bytes, more than 16 MiB"},
      {"job file over the bound", "run over.toml",
       "over.toml: the job file is 16777217 bytes, more than 16 MiB"},
      {"FIFO dump", small + "--socket 1:load=fifo", "fifo: the saved device is a FIFO"},
      {"endless dump", small + "--socket 1:load=/dev/zero",
       "/dev/zero: the saved device is a character device"},
      {"folder dump", small + "--socket 1:load=folder", "folder: the saved device is a folder"},
      {"huge dump", small + "--socket 1:load=huge.bin",
       "huge.bin: the saved device of socket 1 is 107374182400 bytes, the device's dump is 9216 bytes"},
      {"short dump", small + "--socket 2:load=short.bin",
       "short.bin: the saved device of socket 2 is 9214 bytes, the device's dump is 9216 bytes"},
  };
  for (const Case& c : kCases) {
    // A program that waits on the FIFO is ended after 20 s (exit 124).
    ProgResult r = Nandprog(c.args, 20);
    EXPECT_EQ(r.status, 2) << c.name << "\n" << r.out << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.name << ": " << r.err;
    EXPECT_FALSE(fs::exists(dir / "out")) << c.name;
  }
}

TEST_F(NandprogTest, TheImageIsReadOnceSoChangesToTheFileDuringTheJobCannotReachIt) {
  // A 16-block image whose spare areas are erased.
  std::vector<uint8_t> image = CounterImage(16 * kPages, kMain, kSpare);
  struct Case {
    const char* name;
    bool shrink;  // else rewritten in place with other bytes
  };
  for (const Case c : {Case{"shrunk", true}, Case{"rewritten", false}}) {
    WriteBytes(dir / "image.bin", image);
    const std::string sha = Sha256Sum(dir / "image.bin");
    const pid_t pid = Spawn(LongJob("--image image.bin"));
    // Changed once the job has its image: its staging folder appears after the image is read (a
    // program that maps the image instead shows the file in its memory map).
    const std::string maps = "/proc/" + std::to_string(pid) + "/maps";
    ASSERT_TRUE(WaitFor(
        [&] {
          return !Staging(dir).empty() ||
                 ReadFile(maps).find((dir / "image.bin").string()) != std::string::npos;
        },
        60))
        << c.name;
    if (c.shrink) {
      fs::resize_file(dir / "image.bin", kBlock / 2);
    } else {
      WriteBytes(dir / "image.bin", std::vector<uint8_t>(image.size(), 0x00));
    }
    const int status = Wait(pid);
    ASSERT_EQ(status, 0) << c.name << "\n" << ReadFile(dir / ".bg.err");
    const nlohmann::json rep = Report(dir / "out");
    EXPECT_EQ(rep["image"]["sha256"], sha) << c.name;
    EXPECT_EQ(rep["image"]["blocks"], 16) << c.name;
    EXPECT_EQ(ReadBytes(dir / "out" / "socket2.read.bin"), image) << c.name;
    fs::remove_all(dir / "out");
  }
  // The summary shows the hash too.
  WriteBytes(dir / "image.bin", image);
  ProgResult r =
      Nandprog("run --device build --socket 1 --image image.bin --ops power_up,power_down --out s " +
               std::string(kSkip));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("SHA-256 " + Sha256Sum(dir / "image.bin")), std::string::npos) << r.out;
}

TEST_F(NandprogTest, ASecondRunIntoTheSameFolderIsRefusedAndASignalLeavesNothingBehind) {
  fs::create_directory(dir / "out");
  std::ofstream(dir / "out" / "notes.txt") << "kept\n";
  for (const int sig : {SIGTERM, SIGINT}) {
    const pid_t pid = Spawn(LongJob("--pattern counter --blocks 16"));
    const std::string stage = ".out.nandprog-tmp-" + std::to_string(pid);
    ASSERT_TRUE(WaitFor([&] { return fs::exists(dir / stage); }, 60)) << sig;
    EXPECT_EQ(ReadFile(dir / ".out.nandprog-lock"), std::to_string(pid) + "\n");

    // The second run names the folder and the run that holds it, and changes nothing.
    ProgResult second = Nandprog("run --device small16 --socket 1 --pattern counter --blocks 4 --out out " +
                                 std::string(kSkip));
    EXPECT_EQ(second.status, 2) << second.out << second.err;
    EXPECT_NE(second.err.find("out: the output folder is in use by another nandprog run (process " +
                              std::to_string(pid)),
              std::string::npos)
        << second.err;
    EXPECT_TRUE(fs::exists(dir / stage));

    ASSERT_EQ(kill(pid, sig), 0);
    EXPECT_EQ(Wait(pid), 128 + sig);
    EXPECT_FALSE(fs::exists(dir / stage)) << sig;
    EXPECT_FALSE(fs::exists(dir / ".out.nandprog-lock")) << sig;
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir / "out")) left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"notes.txt"}) << sig;
  }
}

TEST_F(NandprogTest, StagingFoldersOfDeadRunsAreRemovedAndThoseOfLiveRunsKept) {
  // The process id of a run that has ended.
  const pid_t dead = fork();
  if (dead == 0) _exit(0);
  ASSERT_EQ(Wait(dead), 0);
  const fs::path dead_stage = dir / (".out.nandprog-tmp-" + std::to_string(dead));
  const fs::path live_stage = dir / (".out.nandprog-tmp-" + std::to_string(getpid()));
  fs::create_directory(dead_stage);
  std::ofstream(dead_stage / "socket1.bin") << "half a dump";
  fs::create_directory(live_stage);
  ProgResult r = Nandprog("run --device small16 --socket 1 --pattern counter --blocks 4 --out out " +
                          std::string(kSkip));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(fs::exists(dead_stage));
  EXPECT_TRUE(fs::exists(live_stage));
}

TEST_F(NandprogTest, AJobTheModuleEndsWithAnErrorKeepsItsReportEventLogAndDumps) {
  // "Skip Bad Blocks" fails the only socket at power-up, no socket is left and the module raises
  // 553: for a bad block 0, and for more bad blocks than "BB: max allowed" (the scheme keeps the
  // list full at max + 1 entries and asks for one block more).
  struct Case {
    const char* name;
    std::string socket;
    std::string settings;
    std::vector<uint32_t> bad;
    std::string logged;
  };
  const Case kCases[] = {
      {"bad block 0", "1:bad=0", "", {0}, "Block 0 is bad on Skt1"},
      {"too many bad blocks",
       "1:bad=2,5,7",
       "--set 'BB: max allowed=2' ",
       {2, 5, 7},
       "To many bad blocks on Skt1, need:" + std::to_string(2 + 2) + " blocks"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir / "out");
    ProgResult r = Nandprog("run --device small16 --socket " + c.socket +
                            " --pattern counter --blocks 4 --out out --debug --set 'Unused one=3' " +
                            c.settings + kSkip);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("PowerUp: error 553 at "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("the module never asked for the setting \"Unused one\""), std::string::npos)
        << r.err;
    for (const char* f : {"report.json", "eventlog.txt", "debug.txt", "socket1.bin"}) {
      EXPECT_TRUE(fs::exists(dir / "out" / f)) << f;
    }
    EXPECT_NE(ReadFile(dir / "out" / "eventlog.txt").find(c.logged), std::string::npos)
        << ReadFile(dir / "out" / "eventlog.txt");
    const nlohmann::json rep = Report(dir / "out");
    EXPECT_EQ(rep["result"], "FAIL");
    EXPECT_EQ(rep["exit_code"], 1);
    EXPECT_EQ(rep["error"]["operation"], "PowerUp");
    EXPECT_EQ(rep["error"]["code"], 553);
    EXPECT_FALSE(rep["error"]["file"].get<std::string>().empty());
    EXPECT_GT(rep["error"]["line"].get<int>(), 0);
    EXPECT_NE(rep["error"]["text"].get<std::string>().find("bad blocks"), std::string::npos);
    EXPECT_NE(rep["error"]["message"].get<std::string>().find("PowerUp: error 553 at "), std::string::npos);
    EXPECT_EQ(rep["operations"].back()["name"], "PowerUp");
    // The operation's result is the error it raised, not the answer it never gave.
    EXPECT_EQ(rep["operations"].back()["answer_meaning"], "error 553");
    EXPECT_EQ(rep["operations"].back()["passed"], false);
    EXPECT_NE(r.out.find("\nPowerUp      error 553 "), std::string::npos) << r.out;
    EXPECT_NE(rep["operations"].back()["error"].get<std::string>().find("error 553"), std::string::npos);
    const nlohmann::json& sk = rep["sockets"][0];
    EXPECT_EQ(sk["result"], "FAIL");
    EXPECT_EQ(sk["bad_blocks_at_start"], nlohmann::json(c.bad));
    // The socket's failure carries the scheme's reason from the event log.
    ASSERT_FALSE(sk["failures"].empty());
    const std::vector<std::string> log = sk["failures"][0]["event_log"].get<std::vector<std::string>>();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const std::string& l) {
      return l.find(c.logged) != std::string::npos;
    })) << sk["failures"][0].dump();
    EXPECT_NE(r.out.find("PowerUp: error 553 at "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("event log: " + c.logged), std::string::npos) << r.out;
    // The dump is the device as the job left it: every bad block keeps its mark (spare word 0 of
    // pages 0 and 1).
    const std::vector<uint8_t> dump = ReadBytes(dir / "out" / "socket1.bin");
    ASSERT_EQ(dump.size(), kSmallDump);
    for (uint32_t b : c.bad) {
      for (uint32_t p = 0; p < 2; ++p) {
        const uint64_t at = b * kSmallBlock + p * (128 + 16) + 128;
        EXPECT_EQ(dump[at], 0x00) << "block " << b << " page " << p;
        EXPECT_EQ(dump[at + 1], 0x00) << "block " << b << " page " << p;
      }
    }
  }
}

TEST_F(NandprogTest, SettingsOfTheWrongKindAreNamedEvenWhenTheJobCannotRun) {
  struct Case {
    const char* set;
    int status;
    std::string message;
  };
  const Case kCases[] = {
      // A text where the module asks for a number: the module misses it, and the warning says why.
      {"--set 'Bad block handling type=\"1\"'", 2,
       "warning: the setting \"Bad block handling type\" is the text \"1\", but the module asked for it as a "
       "number"},
      // A misspelt setting beside a job the module refuses at Initialize.
      {"--set 'Bad block handling typo=1'", 2,
       "the module never asked for the setting \"Bad block handling typo\""},
      // A hex value above 32 bits is refused like a decimal one.
      {"--set 'Bad block handling type=0x100000001'", 2,
       "--set 'Bad block handling type=0x100000001': the value does not fit in 32 bits"},
  };
  for (const Case& c : kCases) {
    ProgResult r = Nandprog(
        std::string("run --device small16 --socket 1 --pattern counter --blocks 4 --out out ") + c.set);
    EXPECT_EQ(r.status, c.status) << c.set << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.set << ": " << r.err;
    EXPECT_FALSE(fs::exists(dir / "out")) << c.set;
  }
}

}  // namespace
}  // namespace nandprog_test

namespace nandprog_test {
namespace {

TEST_F(NandprogTest, TheSummaryNamesAnswersTheIdWordReadAndGrownBadBlocks) {
  Job("w.toml",
      "device = \"small16\"\noutput = \"out\"\n"
      "operations = [\"power_up\", \"id_check\", \"erase\", \"program\", \"verify\", \"power_down\"]\n"
      "[image]\npattern = \"counter\"\nblocks = 6\n[settings]\n\"Bad block handling type\" = 1\n"
      "[sockets.1]\nfaults = [{ kind = \"wrong_id\", id = [0x0001, 0x00B2] }]\n"
      "[sockets.2]\nfaults = [{ kind = \"grows_bad\", block = 3, after_erases = 1 }]\n[sockets.3]\n");
  ProgResult r = Nandprog("run w.toml");
  ASSERT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("\nIDCheck      1 pass "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nErase        0 pass "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("socket 1: PowerUp: ID check failure (expected ID word 0x00B1, read 0x00B2)"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("socket 2: bad blocks that grew during the job: 1 (3)"), std::string::npos) << r.out;
  const nlohmann::json rep = Report(dir / "out");
  EXPECT_EQ(rep["operations"][2]["answer_meaning"], "pass");
  EXPECT_EQ(rep["sockets"][0]["failures"][0]["id_read"], "0x00B2");
  EXPECT_EQ(rep["sockets"][1]["grown_bad_blocks"], nlohmann::json({3}));
  EXPECT_EQ(rep["sockets"][1]["bad_blocks_at_start"], nlohmann::json::array());
  EXPECT_EQ(rep["sockets"][2]["grown_bad_blocks"], nlohmann::json::array());
}

TEST_F(NandprogTest, CommandLineShapesThatOnceMisbehaved) {
  Job("j.toml",
      "device = \"small16\"\noutput = \"out\"\n[image]\npattern = \"counter\"\nblocks = 4\n[settings]\n"
      "\"Bad block handling type\" = 1\n[sockets.1]\n");
  // --socket takes one value: the job file after it stays the job file.
  ProgResult r = Nandprog("run --socket 2 --socket 3:bad=4 --set 'Verify Level=100' j.toml");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  nlohmann::json rep = Report(dir / "out");
  EXPECT_EQ(rep["job"]["file"], "j.toml");
  EXPECT_EQ(rep["sockets"][1]["populated"], true);
  EXPECT_EQ(rep["sockets"][2]["factory_bad_blocks"], nlohmann::json({4}));
  EXPECT_EQ(rep["settings"]["Verify Level"], 100);
  // An image's blocks are a whole number.
  ASSERT_EQ(Nandprog("run j.toml --size 2880").status, 0);
  rep = Report(dir / "out");
  EXPECT_EQ(rep["image"]["blocks"], 5);
  EXPECT_EQ(rep["image"]["pages"], 20);
  EXPECT_TRUE(rep["image"]["blocks"].is_number_integer());

  // A read without an image has nothing to size its window by; an image larger than the device
  // says how large each is.
  const std::pair<const char*, const char*> kRefused[] = {
      {"run --device small16 --socket 1 --ops power_up,read,power_down",
       "the job reads but names no image, which gives the read its size"},
      {"run j.toml --blocks 17",
       "the synthetic image is 9792 bytes (17 blocks), larger than the device (16 blocks, 9216 bytes)"},
      // The output folder is checked before the job runs.
      {"run j.toml --out j.toml/out", "j.toml/out: cannot create the output folder: j.toml is not a folder"},
  };
  fs::remove_all(dir / "out");
  for (const auto& [args, message] : kRefused) {
    r = Nandprog(args);
    EXPECT_EQ(r.status, 2) << args << "\n" << r.out << r.err;
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "out"));
  }
}

}  // namespace
}  // namespace nandprog_test

namespace nandprog_test {
namespace {

TEST_F(NandprogTest, AnImageWhoseSpareAreasCarryMarksIsRefusedBeforeTheFirstErase) {
  // Four blocks of small16 pages whose spare areas are zeros: a whole number of pages, but every
  // page carries a mark where the module reads marks.
  std::vector<uint8_t> image;
  for (int p = 0; p < 16; ++p) {
    for (int i = 0; i < 128; ++i) image.push_back(static_cast<uint8_t>(i));
    image.insert(image.end(), 16, 0x00);
  }
  {
    std::ofstream f(dir / "marked.bin", std::ios::binary);
    f.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  }
  const std::string job =
      "run --device small16 --socket 1 --image marked.bin --set 'Bad block handling type=1' --out out ";
  ProgResult r = Nandprog(job);
  EXPECT_EQ(r.status, 2) << r.out << r.err;
  EXPECT_NE(r.err.find("marked.bin: page 0 (block 0, page 0) carries a bad-block mark in its spare area "
                       "(spare word 0 = 0x0000); an image holds for each page its main area (128 bytes), "
                       "then its spare area (16 bytes)"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("refused before the first erase"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir / "out"));
  // A job that has the module take marks in the image as data runs it.
  EXPECT_EQ(Nandprog(job + "--set 'Check BB Marker In DataFile=0'").status, 0);
}

}  // namespace
}  // namespace nandprog_test

namespace nandprog_test {
namespace {

TEST_F(NandprogTest, FailuresNameTheirBlockKindAndTheDeviceBlockTheDeviceFailed) {
  // Socket 1: bad blocks 1 and 2 move image block 2 to device block 4, whose page 2 fails to
  // program. Socket 2: the full-device erase fails at device block 9.
  Job("f.toml",
      "device = \"small16\"\noutput = \"out\"\noperations = [\"power_up\", \"erase\", \"program\", "
      "\"power_down\"]\n"
      "[image]\npattern = \"counter\"\nblocks = 6\n[settings]\n\"Bad block handling type\" = 1\n"
      "[sockets.1]\nbad_blocks = [1, 2]\nfaults = [{ kind = \"program_fail\", block = 4, page = 2 }]\n"
      "[sockets.2]\nfaults = [{ kind = \"erase_fail\", block = 9 }]\n[sockets.3]\n");
  ProgResult r = Nandprog("run f.toml");
  ASSERT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("socket 1: Program: program failure at image block 2, page 2 (address 0x02002; the "
                       "device failed it at device block 4, page 2)"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("socket 2: Erase: erase failure at device block 9, page 0 (address 0x09000)"),
            std::string::npos)
      << r.out;
  const nlohmann::json rep = Report(dir / "out");
  const nlohmann::json& p = rep["sockets"][0]["failures"][0];
  EXPECT_EQ(p["block_kind"], "image");
  EXPECT_EQ(p["block"], 2);
  EXPECT_EQ(p["device_block"], 4);
  EXPECT_EQ(p["device_page"], 2);
  const nlohmann::json& e = rep["sockets"][1]["failures"][0];
  EXPECT_EQ(e["block_kind"], "device");
  EXPECT_EQ(e["block"], 9);
  EXPECT_EQ(e["device_block"], 9);
  EXPECT_EQ(rep["sockets"][2]["result"], "PASS");
}

}  // namespace
}  // namespace nandprog_test

namespace nandprog_test {
namespace {

TEST_F(NandprogTest, AFullDiskKeepsWhatCouldBeWrittenAndSaysWhatWasNot) {
  // A 40 KiB file system: the report, the event log and some dumps fit, not all of them.
  const fs::path small = dir / "small";
  fs::create_directory(small);
  if (std::system(("mount -t tmpfs -o size=40k tmpfs '" + small.string() + "' 2>/dev/null").c_str()) != 0) {
    GTEST_SKIP() << "no tmpfs can be mounted here (needs root)";
  }
  struct Unmount {
    fs::path p;
    ~Unmount() { (void)std::system(("umount '" + p.string() + "'").c_str()); }
  } unmount{small};
  ProgResult r = Nandprog(
      "run --device small16 --socket 1 --socket 2 --socket 3 --socket 4 --pattern counter --blocks 4 "
      "--set 'Bad block handling type=1' --ops power_up,erase,program,read,power_down --out small/out -q");
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find(
                "small/out/socket4.bin: cannot write: No space left on device (the other outputs were kept)"),
            std::string::npos)
      << r.err;
  const nlohmann::json rep = Report(small / "out");
  EXPECT_EQ(rep["result"], "PASS");  // every socket passed, but not every result was kept
  EXPECT_EQ(rep["exit_code"], 1);
  ASSERT_FALSE(rep["write_problems"].empty());
  std::vector<std::string> kept;
  for (const auto& e : fs::directory_iterator(small / "out")) kept.push_back(e.path().filename().string());
  std::sort(kept.begin(), kept.end());
  std::vector<std::string> listed = rep["files"].get<std::vector<std::string>>();
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(kept, listed);
  EXPECT_TRUE(std::count(kept.begin(), kept.end(), "eventlog.txt"));
  EXPECT_FALSE(std::count(kept.begin(), kept.end(), "socket4.bin"));
}

}  // namespace
}  // namespace nandprog_test

namespace nandprog_test {
namespace {

// The files of a folder, sorted; the staging folders of runs are hidden ones.
std::vector<std::string> Listing(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

TEST_F(NandprogTest, AnOutputFolderThatIsAMountPointGetsEveryOutput) {
  // The output folder is a mount point: a rename from its parent, where a staging folder usually
  // sits, does not reach it (a bind mount of the same file system included).
  const pid_t dead = fork();
  if (dead == 0) _exit(0);
  ASSERT_EQ(Wait(dead), 0);
  const fs::path out = dir / "out";
  const std::string kMounts[] = {"mount -t tmpfs -o size=1m tmpfs '" + out.string() + "'",
                                 "mount --bind '" + out.string() + "' '" + out.string() + "'"};
  for (const std::string& mount : kMounts) {
    SCOPED_TRACE(mount);
    fs::create_directory(out);
    if (std::system((mount + " 2>/dev/null").c_str()) != 0) {
      GTEST_SKIP() << "no file system can be mounted here (needs root)";
    }
    struct Unmount {
      fs::path p;
      ~Unmount() {
        (void)std::system(("umount '" + p.string() + "'").c_str());
        std::error_code ec;
        fs::remove_all(p, ec);
      }
    } unmount{out};
    std::ofstream(out / "notes.txt") << "kept\n";
    // What a dead run into this folder left.
    fs::create_directory(out / (".nandprog-tmp-" + std::to_string(dead)));
    ProgResult r = Nandprog(
        "run --device small16 --socket 1 --socket 2 --pattern counter --blocks 4 --ops "
        "power_up,erase,program,read,power_down --out out -q " +
        std::string(kSkip));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const nlohmann::json rep = Report(out);
    EXPECT_EQ(rep["exit_code"], 0);
    EXPECT_EQ(rep["write_problems"], nlohmann::json::array());
    std::vector<std::string> listed = rep["files"].get<std::vector<std::string>>();
    listed.push_back("notes.txt");
    EXPECT_EQ(Listing(out), Sorted(listed));
    EXPECT_EQ(ReadBytes(out / "socket2.read.bin"), CounterImage(16, 128, 16));
    EXPECT_EQ(ReadFile(out / "notes.txt"), "kept\n");
    EXPECT_TRUE(Staging(dir).empty());
  }
}

TEST_F(NandprogTest, AnOutputThatCannotBeMovedIntoPlaceIsNamedAsNotKept) {
  // A folder holds the place of one output: the rename onto it fails once every file is written.
  const char* kBlocked[] = {"socket1.bin", "report.json"};
  for (const char* blocked : kBlocked) {
    SCOPED_TRACE(blocked);
    fs::remove_all(dir / "out");
    fs::create_directories(dir / "out" / blocked);
    std::ofstream(dir / "out" / blocked / "keep.txt") << "kept\n";
    ProgResult r = Nandprog("run --device small16 --socket 1 --pattern counter --blocks 4 --out out -q " +
                            std::string(kSkip));
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(std::string("out/") + blocked + ": cannot move the output into place: "),
              std::string::npos)
        << r.err;
    EXPECT_EQ(ReadFile(dir / "out" / blocked / "keep.txt"), "kept\n");
    EXPECT_TRUE(fs::exists(dir / "out" / "eventlog.txt"));
    EXPECT_TRUE(Staging(dir).empty());
    if (std::string(blocked) == "report.json") continue;
    // The report says what was kept and what was not.
    const nlohmann::json rep = Report(dir / "out");
    EXPECT_EQ(rep["result"], "PASS");
    EXPECT_EQ(rep["exit_code"], 1);
    const std::vector<std::string> files = rep["files"].get<std::vector<std::string>>();
    EXPECT_EQ(std::count(files.begin(), files.end(), blocked), 0) << rep["files"].dump();
    EXPECT_EQ(std::count(files.begin(), files.end(), "eventlog.txt"), 1) << rep["files"].dump();
    ASSERT_EQ(rep["write_problems"].size(), 1u) << rep["write_problems"].dump();
    EXPECT_NE(rep["write_problems"][0].get<std::string>().find(std::string("out/") + blocked +
                                                               ": cannot move the output into place: "),
              std::string::npos)
        << rep["write_problems"].dump();
  }
}

}  // namespace
}  // namespace nandprog_test
