/*
 * Drives the simulated host through the calls a module would make and checks the answers, along
 * with what the host recorded on the way. Each test builds its own SimHost, so no image, setting,
 * socket state or stream position carries over between tests. Where forwarding matters, a
 * recording board is attached: calls the host passes on land in its vectors and counters, and
 * address queries return its fixed values. Those tests declare the host before the board, so the
 * board is destroyed first and they detach it at the end. Misuse is expected to be refused and
 * noted in lists that the tests count.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/bus/Clock.h"
#include "sim/host/SimHost.h"

namespace {

using sim::HostError;
using sim::SimHost;

// A board that records what the host forwards to it and answers fixed addresses.
class RecordingBoard : public sim::HostBoardLink {
 public:
  // Socket number and on/off flag in call order. Attaching a board already enables sockets 1 to 4,
  // so a test that counts later calls clears this first.
  std::vector<std::pair<int, bool>> socket_calls;
  std::vector<std::pair<int, uint16_t>> supplies;
  std::vector<std::pair<PIN_NAME_E, PIN_LEVEL_E>> levels;
  std::vector<bool> powered;
  std::vector<uint32_t> hw_params;
  int nand_pins_calls = 0;
  // Indexed directly by socket number, 1 to 4, which is why there are five entries and entry 0
  // goes unused.
  bool enabled[5] = {};

  // Every index gets its own word address, for example 26 gives 0x10000000 + 104 = 0x10000068. The
  // addresses below differ in their last digit, so an answer from the wrong slot shows up.
  plat::BusAddr ResourceAddr(int index) override { return 0x10000000u + static_cast<uint32_t>(index) * 4; }
  plat::BusAddr AuxAddr() override { return 0x20000001u; }
  plat::BusAddr GangPortAddr() override { return 0x20000002u; }
  plat::BusAddr CompareValueAddr() override { return 0x20000003u; }
  plat::BusAddr CompareMaskAddr() override { return 0x20000004u; }
  plat::BusAddr SinglePortAddr() override { return 0x20000005u; }
  // Keeps the history as well as the latest state: the list proves how many calls came, the flag
  // proves where the socket ended up. The socket number must stay within the array.
  void SocketEnabled(int socket, bool on) override {
    socket_calls.emplace_back(socket, on);
    enabled[socket] = on;
  }
  // Counting is enough here because the host keeps the arguments itself, readable through
  // NandPinsCalls.
  void NandPins(PIN_NAME_E, PIN_NAME_E, PIN_NAME_E, PIN_NAME_E) override { ++nand_pins_calls; }
  void PinLevel(PIN_NAME_E pin, PIN_LEVEL_E level) override { levels.emplace_back(pin, level); }
  void PinMode(PIN_NAME_E, int, int) override {}
  // Refuses PIN_CE alone. A host without a board answers true for that pin, so a false proves the
  // question reached the board.
  bool PinCheck(PIN_NAME_E pin) override { return pin != PIN_CE; }
  void Supply(int n, uint16_t level) override { supplies.emplace_back(n, level); }
  void DevicePowered(bool on) override { powered.push_back(on); }
  void HwParam(uint32_t value) override { hw_params.push_back(value); }
};

// Byte i is i * 7 + 3 modulo 256, so the data starts 3, 10, 17. Because 7 is odd, values repeat
// only after 256 bytes, and any smaller shift makes a comparison fail.
std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + 3);
  return v;
}

// A file in the test's temporary folder, removed at the end.
struct TempFile {
  std::string path;
  // The process id in the name keeps test processes running at the same time apart. Nothing is
  // created here; the test makes the file itself.
  explicit TempFile(const std::string& name)
      : path((std::filesystem::temp_directory_path() / (name + "_" + std::to_string(getpid()))).string()) {}
  // The result of remove is ignored, so a test that stops before creating its file still ends
  // normally.
  ~TempFile() { std::remove(path.c_str()); }
};

// ---------------------------------------------------------------- settings

TEST(SimHostSettings, AbsentOtherKindAndPresentTable) {
  SimHost host;
  host.SetValue("Bad block handling type", 0x6c);
  host.SetString("MTK: Rmark pattern", "REMARKED BLOCK");
  host.SetValue("Replaced", 1);
  host.SetString("Replaced", "now a text");  // a name holds one kind at a time

  // Every row is looked up both as a number and as a text, because a name stored as one kind must
  // be missing as the other.
  struct Case {
    const char* name;
    bool value_found;
    uint32_t value;
    bool string_found;
    const char* text;
  };
  const Case cases[] = {
      {"Bad block handling type", true, 0x6c, false, nullptr},
      {"MTK: Rmark pattern", false, 0, true, "REMARKED BLOCK"},
      {"Replaced", false, 0, true, "now a text"},
      {"bad block handling type", false, 0, false, nullptr},  // names are exact
      {"Missing", false, 0, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint32_t value = 0xDEADBEEFu;
    EXPECT_EQ(host.SFValueGet(c.name, &value), c.value_found);
    EXPECT_EQ(value, c.value_found ? c.value : 0xDEADBEEFu);  // untouched when not found
    const char* sentinel = "untouched";
    const char* text = sentinel;
    EXPECT_EQ(host.SFStringGet(c.name, &text), c.string_found);
    if (c.string_found) {
      EXPECT_STREQ(text, c.text);
    } else {
      // Compares pointers, not characters: a failed lookup must leave the caller's pointer exactly
      // as it was.
      EXPECT_EQ(text, sentinel);
    }
  }
  // A lookup is noted even when it finds nothing, so a test can see which settings were asked for.
  EXPECT_EQ(host.QueriedSettings().count("Missing"), 1u);

  host.Remove("Bad block handling type");
  uint32_t value = 7;
  EXPECT_FALSE(host.SFValueGet("Bad block handling type", &value));
  EXPECT_EQ(value, 7u);
  host.Clear();
  const char* text = nullptr;
  EXPECT_FALSE(host.SFStringGet("MTK: Rmark pattern", &text));
  EXPECT_EQ(text, nullptr);

  // Null arguments are misuse, answered false, and never crash the host.
  EXPECT_FALSE(host.SFValueGet(nullptr, &value));
  EXPECT_FALSE(host.SFStringGet("x", nullptr));
  // Exactly the two null arguments count as misuse. The failed lookups of absent names above add
  // nothing here.
  EXPECT_EQ(host.UsageErrors().size(), 2u);
}

// ---------------------------------------------------------------- image

TEST(SimHostImage, DeliversWhatExistsAndSizeText) {
  SimHost host;
  const auto bytes = Pattern(10);
  host.SetImage(bytes);
  EXPECT_STREQ(host.InfoStrGet(SimHost::kInfoImageSize), "10");

  struct Case {
    uint32_t addr, length, delivered;
  };
  // With ten bytes, address 8 has two left and address 10 is the first one past the end. In the
  // last row address plus length wraps to 0x10 in 32 bits, and still nothing may be delivered.
  const Case cases[] = {{0, 4, 4}, {6, 4, 4}, {8, 4, 2}, {9, 100, 1}, {10, 1, 0}, {0xFFFFFFF0u, 0x20, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.addr);
    // Starts as a non-null dummy, so finding null afterwards proves that the host wrote it.
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(host.ImageBufGet(c.addr, &p, c.length), c.delivered);
    if (c.delivered > 0) {
      EXPECT_EQ(0, std::memcmp(p, bytes.data() + c.addr, c.delivered));
    } else {
      EXPECT_EQ(p, nullptr);
    }
  }

  // The image is the host's own copy: changing the caller's vector changes nothing.
  std::vector<uint8_t> mine = {1, 2, 3};
  host.SetImage(mine);
  mine[0] = 9;
  void* p = nullptr;
  ASSERT_EQ(host.ImageBufGet(0, &p, 1), 1u);
  EXPECT_EQ(*static_cast<uint8_t*>(p), 1);
  EXPECT_STREQ(host.InfoStrGet(SimHost::kInfoImageSize), "3");

  host.ClearImage();
  EXPECT_STREQ(host.InfoStrGet(SimHost::kInfoImageSize), "0");
  EXPECT_EQ(host.ImageBufGet(0, &p, 1), 0u);

  // An option nobody has set reads as 0.
  EXPECT_EQ(host.OptionGet(SimHost::kOptionByteSwap), 0);
  host.SetOption(SimHost::kOptionByteSwap, 1);
  EXPECT_EQ(host.OptionGet(SimHost::kOptionByteSwap), 1);
}

TEST(SimHostImageDeathTest, ImageIsReadOnly) {
  // The threadsafe style re-executes the test binary for the child process instead of carrying on
  // from a bare fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  SimHost host;
  host.SetImage(Pattern(64));
  void* p = nullptr;
  ASSERT_EQ(host.ImageBufGet(0, &p, 64), 64u);
  // The buffer is handed out as a plain void pointer, so the type does not stop a write; the
  // memory itself has to. volatile keeps the compiler from dropping the store, and the empty
  // pattern accepts any output from the dying process.
  EXPECT_DEATH(static_cast<volatile uint8_t*>(p)[5] = 0, "");
}

TEST(SimHostImage, MappedFile) {
  TempFile file("simhost_image");
  // 70000 is 17 pages of 4096 bytes plus 368, so the file ends inside a page. The read at 69990
  // must stop after 10 bytes although the mapped page goes on.
  const auto bytes = Pattern(70000);
  {
    FILE* f = std::fopen(file.path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    // Closing flushes the stdio buffer; mapping earlier could find a file that is still too short.
    std::fclose(f);
  }
  SimHost host;
  std::string error;
  ASSERT_TRUE(host.MapImageFile(file.path, &error)) << error;
  EXPECT_STREQ(host.InfoStrGet(SimHost::kInfoImageSize), "70000");
  void* p = nullptr;
  ASSERT_EQ(host.ImageBufGet(69990, &p, 64), 10u);
  EXPECT_EQ(0, std::memcmp(p, bytes.data() + 69990, 10));
  ASSERT_EQ(host.ImageBufGet(4096, &p, 4096), 4096u);
  EXPECT_EQ(0, std::memcmp(p, bytes.data() + 4096, 4096));

  // Failures leave an empty image and say why.
  EXPECT_FALSE(host.MapImageFile(file.path + ".missing", &error));
  EXPECT_NE(error.find(".missing"), std::string::npos);
  EXPECT_EQ(host.ImageSize(), 0u);
  EXPECT_STREQ(host.InfoStrGet(SimHost::kInfoImageSize), "0");

  // An empty file is an empty image.
  {
    // Opening with "wb" cuts the existing file to zero bytes, and nothing is written to it.
    FILE* f = std::fopen(file.path.c_str(), "wb");
    std::fclose(f);
  }
  // mmap rejects a length of zero, so success here means the empty file is handled as a case of
  // its own.
  ASSERT_TRUE(host.MapImageFile(file.path, &error)) << error;
  EXPECT_EQ(host.ImageBufGet(0, &p, 1), 0u);
}

// ---------------------------------------------------------------- windows

TEST(SimHostWindows, BlockWindowsCoverTheImageOnce) {
  SimHost host;
  const uint32_t block = 16;
  host.SetImage(Pattern(10 * block + 5));  // ten whole blocks and a partial eleventh
  host.SetWindowPageMode(4);
  // Taken after SetImage, since the windows point into the host's own copy and not into the vector
  // passed in.
  const uint8_t* base = host.ImageData();

  auto windows = host.ImageWindows(block, 4);
  ASSERT_EQ(windows.size(), 3u);
  struct Want {
    uint32_t beg_sector, num_sectors, first_byte, last_byte;
  };
  // last_byte is inclusive. The image has 165 bytes, so the third window starts at 8 * 16 = 128
  // and ends at 164; the partial block counts as a full sector in num_sectors.
  const Want want[] = {{0, 4, 0, 63}, {4, 4, 64, 127}, {8, 3, 128, 164}};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const ImagePageInfo& w = windows[i];
    EXPECT_EQ(w.beg_sector, want[i].beg_sector);
    EXPECT_EQ(w.num_sectors, want[i].num_sectors);
    EXPECT_EQ(w.beg_data_p, base + want[i].first_byte);
    EXPECT_EQ(w.end_data_p, base + want[i].last_byte);
    EXPECT_EQ(w.img_offset, want[i].first_byte);
    EXPECT_EQ(w.img_offset64, want[i].first_byte);
    EXPECT_EQ(w.img_offset_hi, 0u);
    EXPECT_EQ(w.page_mode, 4u);
  }

  // Without a sector range the window spans the whole image, all eleven sectors, and ends at byte
  // 160 + 4.
  ImagePageInfo whole = host.ImageWindow(block);
  EXPECT_EQ(whole.beg_data_p, base);
  EXPECT_EQ(whole.end_data_p, base + 10 * block + 4);
  EXPECT_EQ(whole.num_sectors, 11u);
  ImagePageInfo one = host.ImageWindow(block, 9, 1);
  EXPECT_EQ(one.beg_data_p, base + 9 * block);
  // Block 9 covers bytes 144 to 159, again with an inclusive end.
  EXPECT_EQ(one.end_data_p, base + 10 * block - 1);

  // Valid sectors are 0 to 10, so 11 is the first one refused. A block size of zero cannot divide
  // an image and is refused as well.
  EXPECT_THROW(host.ImageWindow(block, 11, 1), std::invalid_argument);
  EXPECT_THROW(host.ImageWindows(0, 1), std::invalid_argument);

  // Read windows point into the writable read-back buffer, not into the image.
  host.PrepareReadBack(8 * block);
  auto reads = host.ReadWindows(block, 8);
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0].beg_data_p, host.ReadBack().data());
  EXPECT_EQ(reads[0].end_data_p, host.ReadBack().data() + 8 * block - 1);
  // The prepared buffer starts out as 0xFF, so bytes a read never delivered do not look like
  // zeros.
  EXPECT_EQ(host.ReadBack()[0], 0xFF);
}

TEST(SimHostWindows, OffsetsBeyondFourGiB) {
  // A sparse file of 4 GiB + 100 bytes, mapped: the window of block 4 (1 GiB blocks) starts at
  // image byte 2^32, which needs the high offset word.
  TempFile file("simhost_big");
  int fd = open(file.path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  // The cast comes before the shift, because shifting a 32-bit one by 32 is undefined.
  const uint64_t size = (uint64_t{1} << 32) + 100;
  // Extending the file this way writes no data, so it takes little disk space where sparse files
  // are supported. Elsewhere the test is skipped, and TempFile still removes the file.
  if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
    close(fd);
    GTEST_SKIP() << "no room for a sparse file";
  }
  close(fd);
  SimHost host;
  std::string error;
  ASSERT_TRUE(host.MapImageFile(file.path, &error)) << error;
  EXPECT_STREQ(host.InfoStrGet(SimHost::kInfoImageSize), "4294967396");
  // Blocks 0 to 3 fill exactly 4 GiB and form the first window. The remaining 100 bytes are block
  // 4, alone in the second.
  auto windows = host.ImageWindows(1u << 30, 4);
  ASSERT_EQ(windows.size(), 2u);
  EXPECT_EQ(windows[1].beg_sector, 4u);
  EXPECT_EQ(windows[1].num_sectors, 1u);
  // The offset is split into two words: high 1 and low 0 make 1 * 2^32 + 0. Code that reads the
  // low word alone would land at the start of the image.
  EXPECT_EQ(windows[1].img_offset, 0u);
  EXPECT_EQ(windows[1].img_offset_hi, 1u);
  EXPECT_EQ(windows[1].img_offset64, uint64_t{1} << 32);
  // The end pointer is inclusive, so 100 bytes give a difference of 99.
  EXPECT_EQ(windows[1].end_data_p - windows[1].beg_data_p, 99);
  void* p = nullptr;
  // From 0xFFFFFFF0 there are 16 bytes up to 2^32 and 100 after it. These 116 are fewer than the
  // 256 requested, so all of them are delivered.
  EXPECT_EQ(host.ImageBufGet(0xFFFFFFF0u, &p, 0x100), 16u + 100u);  // the image goes on past 4 GiB
}

// ---------------------------------------------------------------- buffers

TEST(SimHostBuffers, LeakDoubleFreeAndForeignPointerAreRecorded) {
  SimHost host;
  void* a = host.MemBufGet(100);
  // A request for zero bytes still gets a pointer of its own that must be freed, so null is left
  // to mean failure.
  void* b = host.MemBufGet(0);
  void* c = host.MemBufGet(32);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_NE(c, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(host.LiveBuffers(), 3u);
  // 100 + 0 + 32: the zero-byte buffer counts as live but adds no bytes.
  EXPECT_EQ(host.LiveBufferBytes(), 132u);
  std::memset(a, 0, 100);  // the whole buffer is usable

  host.MemBufFree(a);
  host.MemBufFree(nullptr);  // freeing nothing is harmless
  EXPECT_TRUE(host.BufferErrors().empty());

  host.MemBufFree(a);  // double free
  int local = 0;
  host.MemBufFree(&local);                        // never handed out
  host.MemBufFree(static_cast<uint8_t*>(c) + 1);  // inside a live buffer
  auto errors = host.BufferErrors();
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_NE(errors[0].find("double free"), std::string::npos);
  EXPECT_NE(errors[1].find("foreign"), std::string::npos);
  EXPECT_NE(errors[2].find("foreign"), std::string::npos);
  // Only the first, correct free counted; b and c are still live.
  EXPECT_EQ(host.LiveBuffers(), 2u);  // the misuse freed nothing

  host.MemBufFree(b);
  // The leak entry comes after the three errors already recorded. Just c is live by now, hence one
  // entry of 32 bytes.
  errors = host.CheckLeaks();
  ASSERT_EQ(errors.size(), 4u);
  EXPECT_NE(errors[3].find("leak"), std::string::npos);
  EXPECT_NE(errors[3].find("32 bytes"), std::string::npos);
  // CheckLeaks reports a buffer without releasing it, so c can still be freed normally.
  host.MemBufFree(c);
  EXPECT_EQ(host.LiveBuffers(), 0u);
}

TEST(SimHostBuffers, InjectedAllocationFailuresAndWorkSpace) {
  SimHost host;
  // Requests are counted from 1 and just the second one fails; the third succeeds again.
  host.FailMemBufGetAt(2);
  void* first = host.MemBufGet(8);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(host.MemBufGet(8), nullptr);
  void* third = host.MemBufGet(8);
  EXPECT_NE(third, nullptr);
  host.SetMemLimit(100);
  EXPECT_EQ(host.MemBufGet(85), nullptr);  // 16 live + 85 > 100
  // The limit applies to the sum of live bytes and is inclusive: 16 + 84 = 100 still fits.
  void* fits = host.MemBufGet(84);
  EXPECT_NE(fits, nullptr);
  for (void* p : {first, third, fits}) host.MemBufFree(p);
  // Refused requests leave nothing to free and are not recorded as errors.
  EXPECT_TRUE(host.CheckLeaks().empty());

  void* ws = nullptr;
  EXPECT_EQ(host.WorkSpaceGet(&ws), SimHost::kDefaultWorkSpaceBytes);
  EXPECT_EQ(ws, host.WorkSpace());
  host.SetWorkSpaceSize(200000);
  // The pointer is fetched again after the resize instead of reusing the old one. Writing byte
  // 199999 then shows that the last byte is usable.
  EXPECT_EQ(host.WorkSpaceGet(&ws), 200000u);
  static_cast<uint8_t*>(ws)[199999] = 1;
}

// ---------------------------------------------------------------- sector selection

TEST(SimHostSectors, SelectionTakesEffectAtApply) {
  SimHost host;
  host.SetSectorCount(16);
  // Kind 0 is erase and 1 is program. Every sector starts out selected for both.
  for (int kind : {0, 1}) {
    for (uint32_t s = 0; s < 16; ++s) EXPECT_TRUE(host.SectorSelGet(kind, s));
  }
  EXPECT_FALSE(host.SectorSelGet(1, 16));  // outside the table

  host.SectorSelSet(SimHost::SECT_SEL_PROGRAM, 3, false);
  host.SectorSelSet(SimHost::SECT_SEL_ERASE, 5, false);
  host.SectorSelSet(SimHost::SECT_SEL_PROGRAM, 99, false);  // ignored
  EXPECT_TRUE(host.SectorSelGet(1, 3));                     // not applied yet
  // There are two tables: SectorSelSet writes the pending one, SectorSelGet reads the one in
  // force, and SectorSelApply carries the first over into the second.
  EXPECT_FALSE(host.PendingSectorSel(1, 3));
  host.SectorSelApply();
  EXPECT_FALSE(host.SectorSelGet(1, 3));
  EXPECT_TRUE(host.SectorSelGet(0, 3));  // kinds are independent
  EXPECT_FALSE(host.SectorSelGet(0, 5));
  EXPECT_TRUE(host.SectorSelGet(1, 5));

  // A later batch without an apply changes nothing the operations see.
  host.SectorSelSet(SimHost::SECT_SEL_PROGRAM, 3, true);
  host.SectorSelSet(SimHost::SECT_SEL_PROGRAM, 4, false);
  EXPECT_FALSE(host.SectorSelGet(1, 3));
  EXPECT_TRUE(host.SectorSelGet(1, 4));
  host.SectorSelApply();
  EXPECT_TRUE(host.SectorSelGet(1, 3));
  EXPECT_FALSE(host.SectorSelGet(1, 4));
  EXPECT_EQ(host.SectorSelApplyCalls(), 2u);

  // The job's own selection is in force at once.
  host.PresetAllSectors(SimHost::SECT_SEL_ERASE, false);
  host.PresetSectorSel(SimHost::SECT_SEL_ERASE, 7, true);
  EXPECT_TRUE(host.SectorSelGet(0, 7));
  EXPECT_FALSE(host.SectorSelGet(0, 6));
  host.SectorSelApply();  // nothing pending differs
  EXPECT_TRUE(host.SectorSelGet(0, 7));
  EXPECT_FALSE(host.SectorSelGet(0, 6));

  EXPECT_FALSE(host.SectorSelGet(2, 0));
  // Only the unknown kind 2 is misuse. Sectors 16 and 99, outside the table, were answered or
  // ignored without an entry.
  EXPECT_EQ(host.UsageErrors().size(), 1u);
}

// ---------------------------------------------------------------- sockets

TEST(SimHostSockets, FailReportsDeselectAndStopWhenNoneLeft) {
  SimHost host;
  RecordingBoard board;
  host.AttachBoard(&board);
  for (int s = 1; s <= 4; ++s) EXPECT_TRUE(board.enabled[s]);
  // Drops the four enable calls made by attaching, so the size check below counts only what the
  // fail report causes.
  board.socket_calls.clear();

  // DUT 1 (bit 0) is socket 4.
  EXPECT_NE(host.SocketFailReport(SimHost::DEV_OP_E::PROGRAM, 0x1, 0x3005, 0x00FE), 0);
  EXPECT_TRUE(host.SocketFailed(4));
  EXPECT_EQ(host.SocketStateGet(4), SimHost::SKT_STATE_FAILED);
  ASSERT_EQ(board.socket_calls.size(), 1u);
  EXPECT_EQ(board.socket_calls[0], std::make_pair(4, false));

  // The module cannot bring a failed socket back; a disabled one can be.
  host.SocketStateSet(SimHost::SKT_STATE_ACTIVE, 4);
  // A failure sticks until ResetSockets, whatever state the module sets.
  EXPECT_EQ(host.SocketStateGet(4), SimHost::SKT_STATE_FAILED);
  host.SocketStateSet(SimHost::SKT_STATE_DISABLED, 1);
  EXPECT_FALSE(board.enabled[1]);
  host.SocketStateSet(SimHost::SKT_STATE_ACTIVE, 1);
  EXPECT_TRUE(board.enabled[1]);
  // Takes socket 1 out of the active set without a failure, which the next report depends on.
  host.SocketStateSet(SimHost::SKT_STATE_DISABLED, 1);

  // DUTs 2 and 3 (sockets 3 and 2): only the disabled socket 1 is left, which is not active.
  EXPECT_EQ(host.SocketFailReport(SimHost::DEV_OP_E::VERIFY, 0x6, 0x12, 1), 0);
  EXPECT_TRUE(host.SocketFailed(3));
  EXPECT_TRUE(host.SocketFailed(2));
  EXPECT_FALSE(host.SocketFailed(1));

  const std::vector<SimHost::FailReport> want = {{SimHost::DEV_OP_E::PROGRAM, 0x1, 0x3005, 0x00FE},
                                                 {SimHost::DEV_OP_E::VERIFY, 0x6, 0x12, 1}};
  EXPECT_EQ(host.FailReports(), want);
  // A report whose mask names several sockets belongs to each of them, so the 0x6 report is found
  // under socket 2 as well.
  EXPECT_EQ(host.FailReportsOf(2).size(), 1u);
  EXPECT_EQ(host.FailReportsOf(4)[0].address, 0x3005u);
  EXPECT_TRUE(host.FailReportsOf(1).empty());

  // Brings back failed and disabled sockets alike and tells the board to enable them again.
  host.ResetSockets();
  for (int s = 1; s <= 4; ++s)
    EXPECT_EQ(host.SocketStateGet(static_cast<uint16_t>(s)), SimHost::SKT_STATE_ACTIVE);
  for (int s = 1; s <= 4; ++s) EXPECT_TRUE(board.enabled[s]);
  // The board is destroyed before the host, so it is detached while it still exists.
  host.AttachBoard(nullptr);
}

TEST(SimHostSockets, EmptySocketsNeverCount) {
  SimHost host;
  host.SetPopulated(1, false);
  host.SetPopulated(2, false);
  EXPECT_EQ(host.SocketStateGet(1), SimHost::SKT_STATE_EMPTY);
  // Activating an empty socket is ignored, and the final count shows that it is no usage error
  // either.
  host.SocketStateSet(SimHost::SKT_STATE_ACTIVE, 1);
  EXPECT_EQ(host.SocketStateGet(1), SimHost::SKT_STATE_EMPTY);
  // Sockets 1 and 2 are empty, so failing socket 4 leaves just socket 3 to keep the operation
  // going.
  EXPECT_EQ(host.SocketFailReport(SimHost::DEV_OP_E::READ, 0x1, 0, 1), 1);  // socket 3 still active
  EXPECT_EQ(host.SocketFailReport(SimHost::DEV_OP_E::READ, 0x2, 0, 1), 0);  // socket 3 gone too
  EXPECT_EQ(host.SocketStateGet(1), SimHost::SKT_STATE_EMPTY);              // unchanged by no report
  EXPECT_EQ(host.SocketStateGet(0), 0);
  EXPECT_EQ(host.SocketStateGet(5), 0);
  // Sockets run from 1 to 4, so the queries for 0 and 5 each add one entry.
  EXPECT_EQ(host.UsageErrors().size(), 2u);
}

// ---------------------------------------------------------------- polling, errors

TEST(SimHostPolling, StopAfterPolls) {
  SimHost host;
  for (int i = 0; i < 5; ++i) EXPECT_EQ(host.SysEvtPoll(), 0);
  // The count starts at this call: the five polls already made do not matter, three more return 0,
  // and from the fourth on the answer stays 1.
  host.StopAfterPolls(3);
  const int want[] = {0, 0, 0, 1, 1};
  for (int w : want) EXPECT_EQ(host.SysEvtPoll(), w);
  EXPECT_EQ(host.Polls(), 10u);
  // Polling returns 0 again afterwards, so the reached limit is gone as well.
  host.ClearStop();
  EXPECT_EQ(host.SysEvtPoll(), 0);
  host.RequestStop();
  EXPECT_EQ(host.SysEvtPoll(), 1);
}

TEST(SimHostErrors, ExceptionRaiseThrowsCopies) {
  SimHost host;
  ProgAPI& api = host;
  // Both strings live on the heap and are freed inside the handler before the checks, so the
  // exception passes only if it holds its own copies.
  auto file = std::make_unique<char[]>(32);
  auto text = std::make_unique<char[]>(64);
  std::strcpy(file.get(), "..\\BadBlockMgr");
  std::strcpy(text.get(), "Missed Special Feature 'X'");
  try {
    api.ExceptionRaise(553, 1234, file.get(), text.get());
    FAIL() << "returned";
  } catch (const HostError& e) {
    file.reset();
    text.reset();
    EXPECT_EQ(e.code, 553u);
    EXPECT_EQ(e.line, 1234);
    EXPECT_EQ(e.file, "..\\BadBlockMgr");
    EXPECT_EQ(e.text, "Missed Special Feature 'X'");
    EXPECT_TRUE(e.has_text);
  }
  // A null text is allowed. has_text then records that none was given, and Describe ends after
  // file and line.
  EXPECT_THROW(api.ExceptionRaise(33, 7, "include/FlashAlg", nullptr), HostError);
  ASSERT_EQ(host.Errors().size(), 2u);
  EXPECT_EQ(host.Errors()[0].text, "Missed Special Feature 'X'");
  const HostError last = host.LastError();
  EXPECT_EQ(last.code, 33u);
  EXPECT_EQ(last.file, "include/FlashAlg");
  EXPECT_FALSE(last.has_text);
  EXPECT_EQ(last.Describe(), "error 33 at include/FlashAlg:7");
}

// ---------------------------------------------------------------- the rest of the slots

TEST(SimHostSlots, EventLogFromTwoThreadsKeepsEachThreadsOrder) {
  SimHost host;
  std::vector<std::string> echoed;
  // Just "first", posted before the threads start, changes echoed. The threads' lines are compared
  // and dropped, so they never write to the vector and it needs no lock.
  host.SetEventLogSink([&](const std::string& line) {
    if (line == "first") echoed.push_back(line);
  });
  host.EvtLogPost("first");
  auto post = [&](char tag) {
    for (int i = 0; i < 500; ++i) host.EvtLogPost((std::string(1, tag) + std::to_string(i)).c_str());
  };
  std::thread t1(post, 'a');
  std::thread t2(post, 'b');
  t1.join();
  t2.join();
  auto log = host.EventLog();
  // One line from the main thread plus 500 from each of the two threads.
  ASSERT_EQ(log.size(), 1001u);
  EXPECT_EQ(log[0], "first");
  // Lines of the two threads may interleave in any way. For each tag, though, the numbers must run
  // from 0 upwards without a gap, so a lost, repeated or swapped line fails.
  int next_a = 0, next_b = 0;
  for (size_t i = 1; i < log.size(); ++i) {
    int& next = log[i][0] == 'a' ? next_a : next_b;
    EXPECT_EQ(log[i].substr(1), std::to_string(next));
    ++next;
  }
  EXPECT_EQ(echoed.size(), 1u);
}

TEST(SimHostSlots, AddressesAndForwardingWithAndWithoutBoard) {
  SimHost host;
  host.SetResourceAddr(26, 0xC0001234u);
  host.SetGangPortAddr(0xC0000010u);
  EXPECT_EQ(host.ResourceAddrGet(26), 0xC0001234u);
  // A resource nobody has set reads as address 0.
  EXPECT_EQ(host.ResourceAddrGet(5), 0u);
  EXPECT_EQ(host.GangPortAddrGet(), 0xC0000010u);
  EXPECT_TRUE(host.PinCheck(PIN_CE));

  RecordingBoard board;
  host.AttachBoard(&board);
  // Once attached, the board's answer wins over the address set on the host: 0x10000068 instead of
  // 0xC0001234.
  EXPECT_EQ(host.ResourceAddrGet(26), 0x10000000u + 26 * 4);
  EXPECT_EQ(host.AuxAddrGet(), 0x20000001u);
  EXPECT_EQ(host.GangPortAddrGet(), 0x20000002u);
  EXPECT_EQ(host.CompareValueAddrGet(), 0x20000003u);
  EXPECT_EQ(host.CompareMaskAddrGet(), 0x20000004u);
  EXPECT_EQ(host.SinglePortAddrGet(), 0x20000005u);
  EXPECT_FALSE(host.PinCheck(PIN_CE));

  host.Supply1Set(330, false);
  host.Supply3Set(0, true);
  host.PinLevelSet(PIN_CE, PIN_LEVEL_HIGH, 0, 0);
  host.NandPinsSet(16, PIN_NONE, PIN_NONE, PIN_NONE, PIN_NONE);
  host.DevicePoweredSet(1);
  host.HwParamSet(0);
  // The number in the slot's name becomes the first value of the pair, and the level follows
  // unchanged.
  EXPECT_EQ(board.supplies, (std::vector<std::pair<int, uint16_t>>{{1, 330}, {3, 0}}));
  EXPECT_EQ(host.SupplyLevel(1), 330);
  ASSERT_EQ(board.levels.size(), 1u);
  EXPECT_EQ(board.levels[0].second, PIN_LEVEL_HIGH);
  PIN_LEVEL_E level = PIN_LEVEL_LOW;
  // The host remembers the last level itself, so it can be read back without asking the board.
  EXPECT_TRUE(host.PinLevel(PIN_CE, &level));
  EXPECT_EQ(level, PIN_LEVEL_HIGH);
  EXPECT_EQ(board.nand_pins_calls, 1);
  EXPECT_EQ(host.NandPinsCalls().at(0).count, 16);
  EXPECT_EQ(board.powered, std::vector<bool>{true});
  EXPECT_EQ(board.hw_params, std::vector<uint32_t>{0});
  host.AttachBoard(nullptr);

  // Current operation, job type, delays on the virtual clock, command phases.
  uint32_t* op = host.CurrentOpGet();
  host.SetCurrentOp(13);
  EXPECT_EQ(*op, 13u);
  EXPECT_EQ(host.JobTypeGet(), 1);
  uint64_t before = plat::VClock::NowNs();
  host.Delay(50000);
  // The delay is given in microseconds and the clock counts nanoseconds: 50000 * 1000. The
  // difference is compared because the clock is not tied to this host and need not start at 0.
  EXPECT_EQ(plat::VClock::NowNs() - before, 50000u * 1000);
  host.CmdPhaseSet(1);
  host.CmdPhaseSet(2);
  // Calls are counted separately for each phase value, while CmdPhase returns the latest one.
  EXPECT_EQ(host.CmdPhaseCalls(1), 1u);
  EXPECT_EQ(host.CmdPhase(), 2);
  host.BBScanStateSet(0);
  host.BBScanStateSet(1);
  EXPECT_EQ(host.BBScanStates(), (std::vector<int>{0, 1}));
  EXPECT_TRUE(host.UsageErrors().empty());
}

TEST(SimHostSlots, StreamQueryAdvanceSeek) {
  SimHost host;
  host.SetImage(Pattern(1000));
  // Deliberately wrong starting values, so the query has to overwrite state and position to pass.
  uint32_t state = 99, extra = 0;
  uint64_t pos = 77;
  ASSERT_TRUE(host.HSStreamCtrl(SimHost::HS_CMD_QUERY, &state, &pos, &extra));
  EXPECT_EQ(state, SimHost::HS_STATE_DATA);
  EXPECT_EQ(pos, 0u);
  EXPECT_EQ(extra, 1000u);

  // extra works both ways: on an advance it carries the byte count in and returns what is left,
  // here 1000 - 600 = 400.
  extra = 600;
  ASSERT_TRUE(host.HSStreamCtrl(SimHost::HS_CMD_ADVANCE, &state, &pos, &extra));
  EXPECT_EQ(pos, 600u);
  EXPECT_EQ(extra, 400u);
  // One byte more than the 400 left. The advance is refused as a whole, not shortened, and the
  // position stays.
  extra = 401;
  EXPECT_FALSE(host.HSStreamCtrl(SimHost::HS_CMD_ADVANCE, &state, &pos, &extra));
  EXPECT_EQ(host.StreamPosition(), 600u);

  pos = 1001;
  EXPECT_FALSE(host.HSStreamCtrl(SimHost::HS_CMD_SEEK, &state, &pos, &extra));
  EXPECT_EQ(host.StreamPosition(), 600u);
  // The position just behind the last byte is a valid target and reports the end state with
  // nothing left; 1001 was refused.
  pos = 1000;
  ASSERT_TRUE(host.HSStreamCtrl(SimHost::HS_CMD_SEEK, &state, &pos, &extra));
  EXPECT_EQ(state, SimHost::HS_STATE_END);
  EXPECT_EQ(extra, 0u);
  pos = 10;
  ASSERT_TRUE(host.HSStreamCtrl(SimHost::HS_CMD_SEEK, &state, &pos, &extra));
  EXPECT_EQ(host.StreamPosition(), 10u);

  EXPECT_FALSE(host.HSStreamCtrl(9, &state, &pos, &extra));
  // Only the unknown command is misuse. The refused advance and seek above are ordinary failures
  // and add no entry.
  EXPECT_EQ(host.UsageErrors().size(), 1u);
  host.SetImage(Pattern(10));
  // A new image rewinds the stream, so an old position never points past a shorter image.
  EXPECT_EQ(host.StreamPosition(), 0u);
}

}  // namespace
