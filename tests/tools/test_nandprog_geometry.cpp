// nandprog run on devices of one's own geometry, through the built program: real jobs on four
// sockets with bad blocks of their own, the geometries refused before the module starts, and
// the host's answers ([host], --byte-swap, --work-space) reaching the module.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "NandprogRun.h"

namespace nandprog_test {
namespace {

// Sizes are in bytes even when width is 16, so a x16 page of 512 + 16 holds 256 + 8 words. The
// fields are not checked here, because the refusal rows need to carry impossible values such as
// width 12 or zero pages.
struct Geo {
  uint32_t blocks, pages, main_bytes, spare_bytes, width;
  // Widening the first operand makes the sum and the products built on it 64-bit. A 4,096-block
  // device with 1,105,920-byte blocks is 4,529,848,320 bytes, which 32 bits would wrap.
  uint64_t PageBytes() const { return uint64_t{main_bytes} + spare_bytes; }
  uint64_t BlockBytes() const { return PageBytes() * pages; }
};

// Written as one line with this exact key order and spacing, because a refusal case below checks
// the column of a value in it. extra goes inside the braces and so has to start with ", ".
std::string JobFileDevice(const Geo& g, const std::string& extra = "") {
  return "device = { blocks = " + std::to_string(g.blocks) + ", pages = " + std::to_string(g.pages) +
         ", main_bytes = " + std::to_string(g.main_bytes) +
         ", spare_bytes = " + std::to_string(g.spare_bytes) + ", width = " + std::to_string(g.width) + extra +
         " }\n";
}

// The same text serves as input for --device and as the expected geometry form in the report, so
// the key order matters as well as the names. extra starts with a plain comma and no space.
std::string OptionDevice(const Geo& g, const std::string& extra = "") {
  return "blocks=" + std::to_string(g.blocks) + ",pages=" + std::to_string(g.pages) +
         ",main=" + std::to_string(g.main_bytes) + ",spare=" + std::to_string(g.spare_bytes) +
         ",width=" + std::to_string(g.width) + extra;
}

// The physical blocks that receive logical blocks 0..count-1 when the bad ones are skipped.
std::vector<uint32_t> GoodBlocks(const std::vector<uint32_t>& bad, uint32_t count) {
  // The loop stops on the number of good blocks found and knows no device end, so the caller has
  // to ask for a count the device can supply. With bad = {2, 3} and count = 3 the result is {0, 1,
  // 4}; a count of 0 gives an empty list.
  std::vector<uint32_t> good;
  for (uint32_t b = 0; good.size() < count; ++b) {
    if (std::find(bad.begin(), bad.end(), b) == bad.end()) good.push_back(b);
  }
  return good;
}

// The outer index is the socket, written from 1: {{1}, {2, 3}} gives [sockets.1] with [1] and
// [sockets.2] with [2, 3]. A socket with no bad blocks still gets its table with an empty list, so
// it takes part in the job. As this opens new TOML tables, top-level keys have to come before it.
std::string Sockets(const std::vector<std::vector<uint32_t>>& bad) {
  std::string s;
  for (size_t i = 0; i < bad.size(); ++i) {
    s += "[sockets." + std::to_string(i + 1) + "]\nbad_blocks = [";
    for (size_t k = 0; k < bad[i].size(); ++k) s += (k ? ", " : "") + std::to_string(bad[i][k]);
    s += "]\n";
  }
  return s;
}

// ---- Real jobs ----

struct GeometryCase {
  // Shown by SCOPED_TRACE, so a failure in the shared loop can be tied to its geometry.
  const char* name;
  Geo geo;
  // Has to be a board whose page RAM holds main + spare: the refusal cases give 8,192 bytes for
  // state_machine and 9,216 for streaming. That is why the page of 8,192 + 448 bytes runs on
  // another board than state_machine.
  const char* fpga;
  uint32_t max_bad;     // 0: not given (blocks / 8)
  bool command_line;    // the device given with --device instead of in the job file
  bool dumps;           // check the device dumps too (the smaller devices)
  // Expected value, never passed to the program. Two cycles address 65,536 pages: 2,048 blocks of
  // 32 pages just fit, while 2,048 blocks of 64 pages make 131,072 and need three. With several
  // dies the pages of one die count.
  uint32_t row_cycles;  // what the device needs
  uint32_t dies = 1;    // > 1: with ID words of its own
  uint32_t id1 = 0, id2 = 0;
};

// The rows mix both ways of giving the device, given and default max_bad, both widths and three
// boards. A new row needs a row_cycles that matches its pages per die, and at least enough blocks
// for the image, the bad blocks and an untouched last block.
const GeometryCase kGeometries[] = {
    {"X8Small512", {2048, 32, 512, 16, 8}, "state_machine", 0, false, true, 2},
    {"X8Large2048", {2048, 64, 2048, 64, 8}, "state_machine", 40, true, false, 3},
    {"X16Words256", {2048, 32, 512, 16, 16}, "standard", 20, false, false, 2},
    {"X8Page4096", {4096, 64, 4096, 128, 8}, "state_machine", 80, true, false, 3},
    {"X8Page8192Blocks128", {2048, 128, 8192, 448, 8}, "standard", 0, false, false, 3},
    {"X8Page8192Streaming", {4096, 16, 8192, 640, 8}, "streaming", 64, true, false, 2},
    {"X16Pages16", {4096, 16, 2048, 64, 16}, "state_machine", 0, false, false, 2},
    // Two dies of 1,024 blocks (65,536 pages each: two row cycles) with IDs of their own.
    {"X8TwoDies", {2048, 64, 2048, 64, 8}, "state_machine", 40, false, false, 2, 2, 0x2C, 0xDA},
    {"X8TwoDiesOption", {2048, 64, 2048, 64, 8}, "state_machine", 40, true, false, 2, 2, 0x2C, 0xDA},
};

// Four upper-case digits with leading zeros, since the report's ID words are compared as strings:
// 0xDA has to read 0x00DA. The buffer also has room for a full 32-bit value.
std::string HexWord(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%04X", v);
  return buf;
}

TEST_F(NandprogTest, JobsOnEveryGeometryProgramVerifyAndReadEachSocketAroundItsBadBlocks) {
  // Three logical blocks are enough for the low bad blocks to move data: with block 1 bad they
  // land on 0, 2, 3, and with 2 and 3 bad on 0, 1, 4.
  constexpr uint32_t kImageBlocks = 3;
  for (const GeometryCase& c : kGeometries) {
    SCOPED_TRACE(c.name);
    const Geo& g = c.geo;
    // Bad blocks inside the image's blocks, one at the device's end, and none.
    const std::vector<std::vector<uint32_t>> bad = {{1}, {2, 3}, {}, {1, g.blocks - 1}};
    std::string job_extra, opt_extra;
    // Left out when 0, so that the program's own default shows up in the report and can be
    // compared with blocks / 8.
    if (c.max_bad != 0) {
      job_extra += ", max_bad = " + std::to_string(c.max_bad);
      opt_extra += ",max_bad=" + std::to_string(c.max_bad);
    }
    // Kept apart from opt_extra because the expected geometry form needs it too, after a max_bad
    // that opt_extra may lack.
    const std::string die_form =
        c.dies == 1 ? ""
                    : ",dies=" + std::to_string(c.dies) + ",id1=" + HexWord(c.id1) + ",id2=" + HexWord(c.id2);
    // The job file gets the ID words as decimal numbers, 0x2C as 44, while the option gets them in
    // hex; both have to come back as the same words in the report.
    if (c.dies != 1) {
      job_extra += ", dies = " + std::to_string(c.dies) + ", id1 = " + std::to_string(c.id1) +
                   ", id2 = " + std::to_string(c.id2);
      opt_extra += die_form;
    }
    std::string job =
        "output = \"out\"\noperations = [\"power_up\", \"id_check\", \"program\", \"verify\", "
        "\"read\", \"power_down\"]\n";
    job += std::string("dumps = ") + (c.dumps ? "true" : "false") + "\n";
    // A top-level key, so it has to be added before the first table header; after [board] it would
    // belong to that table.
    if (!c.command_line) job += JobFileDevice(g, job_extra);
    job += "[board]\nfpga = \"" + std::string(c.fpga) + "\"\n";
    job += "[image]\npattern = \"counter\"\nblocks = " + std::to_string(kImageBlocks) + "\n";
    job += "[settings]\n\"Bad block handling type\" = 1\n" + Sockets(bad);
    Job("geo.toml", job);
    const std::string args = c.command_line ? " --device '" + OptionDevice(g, opt_extra) + "'" : "";
    const ProgResult r = Nandprog("run geo.toml" + args);
    ASSERT_EQ(r.status, 0) << r.out << r.err;

    const fs::path out = dir / "out";
    const nlohmann::json rep = Report(out);
    EXPECT_EQ(rep["result"], "PASS");
    // A device of 2,048 blocks with no max_bad given is expected to allow 256 bad ones.
    const uint32_t want_max_bad = c.max_bad != 0 ? c.max_bad : g.blocks / 8;
    const nlohmann::json& dev = rep["device"];
    EXPECT_EQ(dev["name"], "geometry");
    EXPECT_EQ(dev["blocks"], g.blocks);
    EXPECT_EQ(dev["pages_per_block"], g.pages);
    EXPECT_EQ(dev["main_bytes"], g.main_bytes);
    EXPECT_EQ(dev["spare_bytes"], g.spare_bytes);
    EXPECT_EQ(dev["width"], g.width);
    EXPECT_EQ(dev["max_bad_blocks"], want_max_bad);
    EXPECT_EQ(dev["address_cycles"]["row"], c.row_cycles);
    // The report gives the option form whichever way the device came in, and names max_bad even
    // when it was defaulted. The first row expects
    // blocks=2048,pages=32,main=512,spare=16,width=8,max_bad=256.
    EXPECT_EQ(dev["geometry"]["form"],
              OptionDevice(g, ",max_bad=" + std::to_string(want_max_bad) + die_form));
    if (c.dies != 1) {
      EXPECT_EQ(dev["id"], nlohmann::json({HexWord(c.id1), HexWord(c.id2)}));
    }
    EXPECT_EQ(dev["geometry"]["main_bytes"], g.main_bytes);
    // The summary shows the geometry.
    const std::string line = "geometry: " + std::to_string(g.blocks) + " blocks of " +
                             std::to_string(g.pages) + " pages of " + std::to_string(g.main_bytes) + " + " +
                             std::to_string(g.spare_bytes) + " bytes, x" + std::to_string(g.width) +
                             ", at most " + std::to_string(want_max_bad) + " bad blocks";
    EXPECT_NE(r.out.find(line), std::string::npos) << r.out;

    // Main and spare bytes of each page in logical order, without gaps for bad blocks. The read
    // file has this same order, so one image serves all four sockets and comparing whole vectors
    // checks the length too.
    const std::vector<uint8_t> image =
        CounterImage(uint64_t{kImageBlocks} * g.pages, g.main_bytes, g.spare_bytes);
    // File names count sockets from 1, the report's array and the bad lists from 0.
    for (int s = 1; s <= 4; ++s) {
      SCOPED_TRACE(s);
      const nlohmann::json& sk = rep["sockets"][s - 1];
      EXPECT_EQ(sk["result"], "PASS");
      EXPECT_EQ(sk["bad_blocks_at_start"].get<std::vector<uint32_t>>(), bad[s - 1]);
      // Equal to the list at the start, so the job neither marked a good block bad nor lost a
      // factory mark.
      EXPECT_EQ(sk["marked_bad_blocks"].get<std::vector<uint32_t>>(), bad[s - 1]);
      const std::string n = std::to_string(s);
      EXPECT_TRUE(ReadBytes(out / ("socket" + n + ".read.bin")) == image);
      const fs::path dump = out / ("socket" + n + ".bin");
      // Checked in both directions: a job with dumps = false must not leave a dump. This relies on
      // the output directory being removed after each geometry.
      ASSERT_EQ(fs::exists(dump), c.dumps);
      if (!c.dumps) continue;
      ASSERT_EQ(fs::file_size(dump), uint64_t{g.blocks} * g.BlockBytes());
      // The dump is in physical order, unlike the read file, so each logical block has to be
      // looked up. On socket 2 logical block 2 is compared at physical block 4.
      const std::vector<uint32_t> phys = GoodBlocks(bad[s - 1], kImageBlocks);
      for (uint32_t l = 0; l < kImageBlocks; ++l) {
        const std::vector<uint8_t> got = ReadBytes(dump, phys[l] * g.BlockBytes(), g.BlockBytes());
        EXPECT_TRUE(std::equal(got.begin(), got.end(), image.begin() + l * g.BlockBytes()))
            << "logical " << l;
      }
      // Page 0 of a bad block has to keep an erased main area and a first spare byte other than
      // 0xFF, which shows that neither an erase nor image data reached it.
      for (uint32_t b : bad[s - 1]) {
        const std::vector<uint8_t> page0 = ReadBytes(dump, b * g.BlockBytes(), g.PageBytes());
        EXPECT_TRUE(
            std::all_of(page0.begin(), page0.begin() + g.main_bytes, [](uint8_t v) { return v == 0xFF; }));
        EXPECT_NE(page0[g.main_bytes], 0xFF) << "block " << b << ": the factory mark is gone";
      }
      // The device past the image holds nothing but the last block's factory mark.
      const uint64_t after = uint64_t{phys.back() + 1} * g.BlockBytes();
      // Starts after the last image block and stops before the device's last block, which carries
      // socket 4's mark. On socket 2 that is blocks 5 to 2046 of 2,048. Any other bad block has to
      // lie below phys.back(), or its mark would fall into this range and fail the check.
      const std::vector<uint8_t> rest =
          ReadBytes(dump, after, uint64_t{g.blocks - 1} * g.BlockBytes() - after);
      EXPECT_TRUE(std::all_of(rest.begin(), rest.end(), [](uint8_t v) { return v == 0xFF; }));
    }
    // The next geometry uses the same directory, and a dump left here would fail its check that no
    // dump exists.
    fs::remove_all(out);
  }
}

// ---- Refusals ----

TEST_F(NandprogTest, GeometriesTheAlgorithmOrTheDeviceCannotHoldExitWith2NamingTheField) {
  // A geometry that is accepted by itself, so in the rows built on it only the extra text can
  // cause the refusal.
  const Geo ok{2048, 64, 2048, 64, 8};
  struct Case {
    const char* name;
    std::string device;   // --device
    std::string message;  // part of the one line on standard error
  };
  const std::string dev = "--device '";
  // Sizes are chosen to pass the limits checked earlier: the 2,000,000 blocks have one 4-byte page
  // each, far below 32-bit word addresses. 1,048,576 blocks of 32 pages make 33,554,432 pages,
  // twice what three row cycles reach. The 131,136-word page and the 1,105,920-word blocks also
  // exceed the default board's page RAM, so those rows fix the order too: geometry limits are
  // reported before the board's.
  const Case kCases[] = {
      {"width", OptionDevice({16, 4, 128, 16, 12}), "width: the data width is 8 or 16 bits"},
      {"no blocks", OptionDevice({0, 64, 2048, 64, 8}), "blocks: a device has at least one block"},
      {"no pages", OptionDevice({16, 0, 2048, 64, 8}), "pages: a block has at least one page"},
      {"no main area", OptionDevice({16, 4, 0, 64, 8}), "main: a page has a main area"},
      {"no spare area", OptionDevice({16, 4, 2048, 0, 8}), "spare: a page has a spare area"},
      {"main not whole words", OptionDevice({16, 4, 2047, 64, 16}),
       "main: 2,047 bytes are not a whole number of 16-bit words"},
      {"spare not whole words", OptionDevice({16, 4, 2048, 63, 16}),
       "spare: 63 bytes are not a whole number of 16-bit words"},
      {"odd x8 spare", OptionDevice({16, 4, 512, 15, 8}), "spare: 15 bytes is odd"},
      {"too many pages", OptionDevice({16, 8192, 512, 16, 8}),
       "pages: 8,192 pages a block: the failure addresses hold at most 4,096"},
      {"too many blocks", OptionDevice({2000000, 1, 2, 2, 8}),
       "blocks: 2,000,000 blocks: the failure addresses"},
      {"page too long", OptionDevice({16, 4, 131072, 64, 8}),
       "main: a page of 131,136 words does not fit the two column address cycles"},
      {"device too large", OptionDevice({4096, 128, 8192, 448, 8}),
       "blocks: 4,096 blocks of 1,105,920 words do not fit the 32-bit word addresses"},
      {"three row cycles", OptionDevice({1048576, 32, 2, 2, 16}),
       "blocks: 1,048,576 blocks of 32 pages do not fit 3 row address cycles (16,777,216 pages)"},
      {"unknown key", OptionDevice(ok, ",blocks_x=1"), "unknown key 'blocks_x'"},
      {"row cycles too few", OptionDevice({4096, 64, 2048, 64, 8}, ",row_cycles=2"),
       "blocks: 4,096 blocks of 64 pages do not fit 2 row address cycles (65,536 pages)"},
      {"row cycles unknown", OptionDevice(ok, ",row_cycles=4"), "row_cycles: the algorithm sends 2 or 3"},
      {"more bad than blocks", OptionDevice({16, 4, 512, 16, 8}, ",max_bad=17"),
       "max_bad: 17 bad blocks allowed on a device of 16 blocks"},
      {"no dies", OptionDevice(ok, ",dies=0"), "dies: 0 dies"},
      {"too many dies", OptionDevice(ok, ",dies=17"), "dies: 17 dies"},
      {"ID word", OptionDevice(ok, ",id1=0x10000"), "id1: an ID word has 16 bits"},
      {"missing field", "blocks=16,pages=4,main=512,width=8", "spare is missing"},
      {"twice", OptionDevice(ok, ",pages=32"), "pages is given twice"},
      {"not a number", OptionDevice(ok, ",max_bad=many"), "max_bad='many' is not a number"},
      {"not key=value", OptionDevice(ok, ",x8"), "'x8' is not key=value"},
      {"page RAM of the state machine", OptionDevice({2048, 128, 8192, 448, 8}),
       "device.main_bytes: a page of 8,640 bytes (main + spare) does not fit the 8,192-byte page RAM of the "
       "state_machine FPGA (board.fpga or --fpga standard or streaming carries it)"},
  };
  // The whole job comes from options here, with no job file, so the message can name only the
  // option's short keys, such as main instead of main_bytes.
  for (const Case& c : kCases) {
    const ProgResult r =
        Nandprog("run --device '" + c.device +
                 "' --socket 1 --set 'Bad block handling type=1' --pattern counter --blocks 1");
    EXPECT_EQ(r.status, 2) << c.name << "\n" << r.out << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
    // Exactly one newline: a second complaint or a usage text after the message would fail, even
    // though the message itself was found.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.name << ": " << r.err;
    EXPECT_EQ(Entries(), std::vector<std::string>{}) << c.name;
  }

  // The job file's form names the file, the place and the key.
  struct FileCase {
    const char* name;
    std::string device;
    std::string message;
  };
  // Positions are line and column counted from 1. In the first row "device = { blocks = 16, pages
  // = 4, main_bytes = " is 48 characters, so the value 2047 stands at 1:49; a missing key is
  // reported at the opening brace, 1:10. The page RAM row counts bytes although the device is x16:
  // 8,192 + 1,280 = 9,472, over 9,216.
  const FileCase kFileCases[] = {
      {"main not whole words", JobFileDevice({16, 4, 2047, 64, 16}),
       "geo.toml:1:49: device.main_bytes = 2047: 2,047 bytes are not a whole number of 16-bit words"},
      {"more bad than blocks", JobFileDevice({16, 4, 512, 16, 8}, ", max_bad = 20"),
       "device.max_bad = 20: 20 bad blocks allowed on a device of 16 blocks"},
      {"unknown key", JobFileDevice(ok, ", planes = 2"),
       "unknown key 'planes' in the device (known: blocks, "},
      {"missing key", "device = { blocks = 16, pages = 4, main_bytes = 512, width = 8 }\n",
       "geo.toml:1:10: the device has no 'spare_bytes'"},
      {"wrong type",
       "device = { blocks = \"many\", pages = 4, main_bytes = 512, spare_bytes = 16, width = 8 }\n",
       "'device.blocks' must be an integer"},
      {"negative", JobFileDevice(ok, ", max_bad = -1"), "'device.max_bad' = -1 is out of range"},
      {"page RAM", JobFileDevice({2048, 16, 8192, 1280, 16}) + "[board]\nfpga = \"streaming\"\n",
       "geo.toml: device.main_bytes: a page of 9,472 bytes (main + spare) does not fit the 9,216-byte page "
       "RAM "
       "of the streaming FPGA (board.fpga or --fpga standard carries it)"},
  };
  for (const FileCase& c : kFileCases) {
    Job("geo.toml", c.device +
                        "[image]\npattern = \"counter\"\nblocks = 1\n[settings]\n"
                        "\"Bad block handling type\" = 1\n[sockets.1]\n");
    const ProgResult r = Nandprog("run geo.toml");
    EXPECT_EQ(r.status, 2) << c.name << "\n" << r.out << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
    EXPECT_EQ(Entries(), std::vector<std::string>{}) << c.name;
  }
}

// ---- The host's answers ----

TEST_F(NandprogTest, HostByteSwapAndWorkSpaceReachTheModuleFromTheJobFileAndTheCommandLine) {
  // Ends inside [sockets.1], so a case can append its [host] table and a case without one leaves
  // the host settings at their defaults.
  const std::string job =
      "device = \"small16\"\noutput = \"out\"\noperations = [\"power_up\", \"program\", "
      "\"power_down\"]\n[image]\npattern = \"counter\"\nblocks = 2\n[settings]\n"
      "\"Bad block handling type\" = 1\n[sockets.1]\n";
  struct Case {
    const char* name;
    std::string host;  // the job's [host] table
    std::string args;
    int byte_swap;
    uint32_t work_space;
  };
  // The fourth row shows that an option wins even with the value 0: --byte-swap 0 replaces the
  // file's 1 and is not taken as absent. Sizes are in units of 1,024, so 128 KiB is 131,072, and a
  // work space of 0 is accepted.
  const Case kCases[] = {
      {"defaults", "", "", 0, 65536},
      {"job file", "[host]\nbyte_swap = 1\nwork_space = \"128 KiB\"\n", "", 1, 131072},
      {"job file, bytes", "[host]\nwork_space = 4096\n", "", 0, 4096},
      {"command line over the job file", "[host]\nbyte_swap = 1\nwork_space = 4096\n",
       " --byte-swap 0 --work-space 1MiB", 0, 1u << 20},
      {"command line", "", " --byte-swap 2 --work-space 0", 2, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Job("host.toml", job + c.host);
    const ProgResult r = Nandprog("run host.toml" + c.args);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const nlohmann::json host = Report(dir / "out")["host"];
    EXPECT_EQ(host["byte_swap"], c.byte_swap);
    EXPECT_EQ(host["work_space"], c.work_space);
    // The module asks the host for the byte order when it scans for bad blocks.
    EXPECT_GT(host["module_queries"]["byte_swap"].get<uint32_t>(), 0u);
    // The summary has a host line only if at least one value differs from the defaults 0 and
    // 65,536, and it then shows both. The comparison fails as well if the line appears in the
    // defaults case.
    const bool shown = c.byte_swap != 0 || c.work_space != 65536;
    EXPECT_EQ(r.out.find("Host:     byte swap " + std::to_string(c.byte_swap) + ", work space " +
                         std::to_string(c.work_space) + " bytes\n") != std::string::npos,
              shown)
        << r.out;
  }

  // A value below the range, a size above it and a misspelt key, each appended to the job that ran
  // in the cases above, so the [host] table is the only thing to refuse.
  const std::pair<std::string, std::string> kBad[] = {
      {"[host]\nbyte_swap = -1\n", "'host.byte_swap' = -1 is out of range"},
      {"[host]\nwork_space = \"2 GiB\"\n", "'host.work_space' is not a size of 0 to 1 GiB"},
      {"[host]\nbyteswap = 1\n", "unknown key 'byteswap' in [host] (known: byte_swap, work_space)"},
  };
  for (const auto& [host, message] : kBad) {
    Job("host.toml", job + host);
    const ProgResult r = Nandprog("run host.toml");
    EXPECT_EQ(r.status, 2) << host;
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
  }
  // host.toml still holds the last refused [host] table; writing the plain job again leaves the
  // options as the only cause of the refusals that follow.
  Job("host.toml", job);
  // The first element spells out its pair type because the list's element type is deduced from it;
  // the second can then be a bare brace pair.
  for (const auto& [args, message] :
       {std::pair<std::string, std::string>{"--byte-swap x", "--byte-swap 'x': not a number"},
        {"--work-space 3GiB", "--work-space '3GiB': not a size of 0 to 1 GiB"}}) {
    const ProgResult r = Nandprog("run host.toml " + args);
    EXPECT_EQ(r.status, 2) << args;
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace nandprog_test
