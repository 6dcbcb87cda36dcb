// The boot-structure patcher on its own: load from the image through the host, per-socket
// copies patched at the interleaved offsets (composed here from the layout table), and the
// refusals of the load.
#include <gtest/gtest.h>

#include <vector>

#include "bbm/bbt/JrwBootInfo.h"
#include "sim/host/SimHost.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t kArea = 8 * 2112;

// Structure offset L in a 528-byte-unit page.
void Put(Bytes& a, uint32_t L, uint32_t v, uint32_t unit = 528) {
  const uint32_t at = L <= 512 ? L : L + unit - 512;
  for (int i = 0; i < 4; ++i) a[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

Bytes Structure(uint32_t entries_in_use, uint32_t first_block) {
  Bytes a(kArea);
  for (uint32_t i = 0; i < kArea; ++i) a[i] = static_cast<uint8_t>(i * 7 + 3);
  Put(a, 0, 0x400DB1B1);
  for (uint32_t i = 0; i < 16; ++i) {
    Put(a, 96 + 48 * i + 4, i < entries_in_use ? 1 : 0xFF);
    Put(a, 96 + 48 * i + 8, i < entries_in_use ? first_block + i : 0xFFFFFFFF);
  }
  return a;
}

struct Loaded {
  sim::SimHost host;
  JrwBootInfo info{kMx31Layout, "test"};
  void Run(const Bytes& image, uint64_t addr, uint32_t dev_blocks, uint32_t ws = 5 * kArea) {
    host.SetWorkSpaceSize(ws);
    host.SetImage(image);
    info.Load(host, addr, dev_blocks);
  }
};

TEST(JrwBootInfo, PatchesEachCopyAtTheInterleavedOffsets) {
  Bytes image(3 * kArea, 0x5A);
  const Bytes s = Structure(12, 100);  // entries 0..11 in use, blocks 100..111
  std::copy(s.begin(), s.end(), image.begin() + kArea);
  Loaded l;
  l.Run(image, kArea, 1024);
  std::vector<uint32_t> map(1024);
  for (uint32_t k = 0; k < 4; ++k) {
    for (uint32_t b = 0; b < 1024; ++b) map[b] = b + 10 * k + 1;
    int calls = 0;
    l.info.Patch(k, map.data(), 500, 7 + k, {{40, 0xCB000002u}},
                 [&](uint8_t* area) { ++calls, area[kArea - 1] = static_cast<uint8_t>(0xC0 + k); });
    EXPECT_EQ(calls, 1);
    Bytes want = s;
    Put(want, 40, 0xCB000002u);
    Put(want, 52, 500 + 10 * k + 1);
    Put(want, 68, 7 + k);
    for (uint32_t i = 0; i < 12; ++i) Put(want, 96 + 48 * i + 8, 100 + i + 10 * k + 1);
    want[kArea - 1] = static_cast<uint8_t>(0xC0 + k);
    EXPECT_EQ(Bytes(l.info.Copy(k), l.info.Copy(k) + kArea), want) << k;
  }
  // Entries 9..11 lie past the first unit: the 16 spare bytes of unit 0 stay the image's.
  EXPECT_EQ(Bytes(l.info.Master(), l.info.Master() + kArea), s);
  EXPECT_EQ(l.info.CopyPage(2, 3), l.info.Copy(2) + 3 * 2112);
  l.info.ResetCopies();
  EXPECT_EQ(Bytes(l.info.Copy(3), l.info.Copy(3) + kArea), s);
}

TEST(JrwBootInfo, Mx51LayoutShiftsPast538ByteUnits) {
  JrwBootInfo info(kMx51Layout, "test");
  EXPECT_EQ(info.At(512), 512u);
  EXPECT_EQ(info.At(516), 542u);
  EXPECT_EQ(kMx51Layout.AreaBytes() * 5, 86400u);
  EXPECT_EQ(kMx31Layout.AreaBytes() * 5, 84480u);
}

TEST(JrwBootInfo, LoadRefusals) {
  struct Case {
    const char* what;
    uint32_t ws;
    size_t image_bytes;
    uint32_t bad_sig_byte;  // 4: none
    uint32_t entry_block;   // entry 0's block word
    uint32_t entry_kind;
    uint32_t code;
    const char* text;
  };
  const Case cases[] = {
      {"work space one byte short", 5 * kArea - 1, kArea, 4, 5, 1, 545,
       "Work Space not large enough, check Database !!!"},
      {"image ends inside the structure", 5 * kArea, kArea - 1, 4, 5, 1, 552, "ImageBufGet failed"},
      {"signature byte 0", 5 * kArea, kArea, 0, 5, 1, 40, nullptr},
      {"signature byte 3", 5 * kArea, kArea, 3, 5, 1, 40, nullptr},
      {"entry block at the device end", 5 * kArea, kArea, 4, 64, 1, 552,
       "Boot structure entry block beyond the device."},
      {"unused entry past the end passes", 5 * kArea, kArea, 4, 64, 0xFF, 0, nullptr},
      {"last block passes", 5 * kArea, kArea, 4, 63, 1, 0, nullptr},
  };
  for (const Case& c : cases) {
    Bytes image = Structure(1, 0);
    Put(image, 96 + 4, c.entry_kind);
    Put(image, 96 + 8, c.entry_block);
    if (c.bad_sig_byte < 4) image[c.bad_sig_byte] ^= 0x01;
    image.resize(c.image_bytes);
    Loaded l;
    try {
      l.Run(image, 0, 64, c.ws);
      EXPECT_EQ(c.code, 0u) << c.what;
    } catch (const sim::HostError& e) {
      EXPECT_EQ(e.code, c.code) << c.what;
      EXPECT_EQ(e.has_text, c.text != nullptr) << c.what;
      if (c.text != nullptr) {
        EXPECT_EQ(e.text, c.text) << c.what;
      }
    }
  }
}

// An image address beyond the host's 32-bit addresses is not truncated onto another block.
TEST(JrwBootInfo, AddressPastFourGigabytes) {
  Loaded l;
  try {
    l.Run(Structure(1, 0), uint64_t{1} << 32, 64);
    ADD_FAILURE() << "no raise";
  } catch (const sim::HostError& e) {
    EXPECT_EQ(e.code, 552u);
    EXPECT_EQ(e.text, "ImageBufGet failed");
  }
}

}  // namespace
