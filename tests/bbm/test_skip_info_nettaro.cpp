// "Skip Nettaro": the mark offset known before Initialize, the map page of page 15 of logical
// block 0 byte for byte (CRC included) on 8- and 16-bit devices of both page families, the early
// bad-block check with its event-log lines and failure reports (and the host's stop answer), the
// placement and the destructor.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bbm/BBMgr_Skip_Nettaro.h"
#include "test_skip_info.h"

namespace bbm_test {
namespace {

using namespace skip_info;

// The CRC of the map page exactly as the format defines it: the table of 0x04C11DB7 high bit
// first, the register preloaded with the complement of bytes 0-3 (big-endian), every further byte
// shifted in, the result complemented.
uint32_t DefinitionCrc(const std::vector<uint8_t>& page, uint32_t main_bytes) {
  uint32_t table[256];
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i << 24;
    for (int k = 0; k < 8; ++k) c = (c & 0x80000000u) != 0 ? (c << 1) ^ 0x04C11DB7u : c << 1;
    table[i] = c;
  }
  uint32_t r = ~(uint32_t{page[0]} << 24 | uint32_t{page[1]} << 16 | uint32_t{page[2]} << 8 | page[3]);
  for (uint32_t k = 4; k < main_bytes; ++k) r = ((r << 8) | page[k]) ^ table[r >> 24];
  return ~r;
}

// The map page from its layout; the CRC goes from spare word 1 when the mark is in spare word 0,
// else at the 4-aligned end of the main area.
std::vector<uint8_t> MapPage(const std::vector<uint32_t>& bad, uint32_t main_bytes, uint32_t page_bytes,
                             uint32_t word_bytes, bool mark_in_word0) {
  std::vector<uint8_t> p = Filled(page_bytes, 0xFF);
  const uint32_t n = static_cast<uint32_t>(bad.size());
  Put(p, 0, {0xCE, 0xFA, 0xAD, 0xBA});
  Put(p, 4, {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n >> 16), 0});
  for (uint32_t k = 0; k < n; ++k)
    Put(p, 8 + 4 * k, {static_cast<uint8_t>(bad[k]), static_cast<uint8_t>(bad[k] >> 8), 0, 0});
  Put(p, 8 + 4 * n, {0xAF, 0xDE, 0xFE, 0xCA});
  const uint32_t crc = DefinitionCrc(p, main_bytes);
  const uint32_t at = mark_in_word0 ? main_bytes + word_bytes : main_bytes & ~3u;
  Put(p, at,
      {static_cast<uint8_t>(crc), static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc >> 16),
       static_cast<uint8_t>(crc >> 24)});
  return p;
}

class NettaroTest : public SkipInfoTest {
 protected:
  BBMgr_Skip_Nettaro* Build(BB_SCHEME_PARAMS p) { return MakeInitialized<BBMgr_Skip_Nettaro>(p); }
  // 64 blocks of 16 pages of 512 + 16 bytes, at most 4 bad.
  BB_SCHEME_PARAMS Small512() { return Geometry(&host, 64, 16, 4, 512, 16, 8); }
  std::vector<uint8_t> MapOf(BBMgr_Skip_Nettaro* s, int dut) {
    const PageAnswer a = Page(s, 0, 15);
    EXPECT_EQ(a.mode, BadBlockMgr::DATA_MODE_PER_DUT);
    EXPECT_FALSE(InImage(a.data[dut]));
    return a.Bytes(dut, s->m_page_sz_bytes);
  }
};

TEST_F(NettaroTest, MarkOffsetIsKnownBeforeInitialize) {
  struct Case {
    uint32_t main_words;
    uint8_t width;
    uint32_t offset;
  } cases[] = {{2048, 8, 0}, {512, 8, 5}, {2048, 16, 0}, {1024, 16, 5}, {4096, 8, 5}};
  for (const Case& c : cases) {
    BBMgr_Skip_Nettaro* s = Make<BBMgr_Skip_Nettaro>(Geometry(&host, 64, 16, 4, c.main_words, 64, c.width));
    EXPECT_EQ(s->GetBadBlockMarkOffset(), c.offset) << c.main_words;
    Destroy(s);
  }
  // Built through the registry, as the algorithm builds it, on this build's device.
  host.SetValue("Bad block handling type", 0x27);
  BB_SCHEME_PARAMS p = BuildDevice(&host);
  BadBlockMgr* s = Keep(BadBlockMgr::Construct(&p, nullptr));
  EXPECT_EQ(s->GetBadBlockMarkOffset(), 5u);
  EXPECT_EQ(host.EventLog(), std::vector<std::string>{"Bad blocking scheme = Skip Nettaro"});
}

TEST_F(NettaroTest, MapPageKnownAnswers) {
  // Check values worked out by hand from the format's definition.
  struct Case {
    uint32_t blocks, main_bytes, spare_bytes;
    std::vector<uint32_t> bad;
    uint32_t crc_at;
    std::vector<uint8_t> crc;
  } cases[] = {
      {64, 512, 16, {}, 512, {0xB4, 0x03, 0xB6, 0x3E}},
      {64, 2048, 64, {}, 2049, {0xA0, 0x25, 0x62, 0xC5}},
      {2048, 512, 16, {7, 300, 1025}, 512, {0xCB, 0xE6, 0xBF, 0xBC}},
      {64, 2048, 64, {0, 1, 2}, 2049, {0x73, 0x21, 0x1B, 0x9C}},
  };
  for (const Case& c : cases) {
    BBMgr_Skip_Nettaro* s = Build(Geometry(&host, c.blocks, 16, 4, c.main_bytes, c.spare_bytes, 8));
    Scan(s, {{{}, c.bad, {}, {}}});
    const std::vector<uint8_t> map = MapOf(s, 1);
    // Bytes 0-11 with no bad blocks: header, count 0, trailer.
    if (c.bad.empty()) {
      const std::vector<uint8_t> head = {0xCE, 0xFA, 0xAD, 0xBA, 0, 0, 0, 0, 0xAF, 0xDE, 0xFE, 0xCA};
      EXPECT_EQ(std::vector<uint8_t>(map.begin(), map.begin() + 12), head);
    }
    EXPECT_EQ(std::vector<uint8_t>(map.begin() + c.crc_at, map.begin() + c.crc_at + 4), c.crc)
        << c.main_bytes;
    // The spare byte the mark occupies stays erased: byte 0 on 2,048-byte pages, else byte 5.
    EXPECT_EQ(map[c.main_bytes + (c.main_bytes == 2048 ? 0 : 5)], 0xFF);
    EXPECT_EQ(map[c.main_bytes + (c.main_bytes == 2048 ? 5 : 4)], 0xFF);
    Destroy(s);
  }
}

struct MapCase {
  const char* name;
  uint32_t blocks, max_bad, main_words, spare_words;
  uint8_t width;
  BadLists bad;
};

class NettaroMaps : public NettaroTest, public ::testing::WithParamInterface<MapCase> {};

TEST_P(NettaroMaps, EverySocketGetsItsOwnMapPage) {
  const MapCase& c = GetParam();
  BBMgr_Skip_Nettaro* s =
      Build(Geometry(&host, c.blocks, 16, c.max_bad, c.main_words, c.spare_words, c.width));
  MakeImage(s, 2);
  const uint32_t word = c.width / 8u;
  const uint32_t main_bytes = c.main_words * word;
  const uint32_t page_bytes = (c.main_words + c.spare_words) * word;
  Scan(s, c.bad);
  for (int d = 0; d < 4; ++d) {
    EXPECT_EQ(MapOf(s, d), MapPage(c.bad[d], main_bytes, page_bytes, word, c.main_words == 2048))
        << c.name << " DUT " << d;
    EXPECT_EQ(s->m_entry_cnt[d], c.bad[d].size());
  }
  // A second request and a new scan rebuild the page from the lists.
  EXPECT_EQ(MapOf(s, 0), MapPage(c.bad[0], main_bytes, page_bytes, word, c.main_words == 2048));
  Scan(s, {});
  EXPECT_EQ(MapOf(s, 3), MapPage({}, main_bytes, page_bytes, word, c.main_words == 2048));
  // Every other page is the image's.
  for (auto [blk, page] : {std::pair{0u, 14u}, std::pair{0u, 0u}, std::pair{1u, 15u}}) {
    const PageAnswer a = Page(s, blk, page);
    EXPECT_EQ(a.mode, BadBlockMgr::DATA_MODE_COMMON);
    EXPECT_EQ(a.Bytes(0, page_bytes), ImagePage(s, blk, page));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Geometries, NettaroMaps,
    ::testing::Values(MapCase{"x8_512", 64, 4, 512, 16, 8, {{{}, {9}, {3, 17, 40}, {60, 61, 62, 63}}}},
                      MapCase{"x8_2048", 64, 4, 2048, 64, 8, {{{5, 6}, {}, {63}, {0, 2}}}},
                      // This build's device: the map page spans all 2,112 bytes of a page.
                      MapCase{"x16_build", 1024, 20, 1024, 32, 16, {{{}, {700, 1023}, {256, 257, 258}, {1}}}},
                      MapCase{"x16_2048", 64, 4, 2048, 64, 16, {{{8}, {}, {}, {33, 34}}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(NettaroTest, EarlyBadBlocksFailTheSocket) {
  using FR = sim::SimHost::FailReport;
  const FR report{AlgorithmTypes::READ, 0, 0, 1};
  struct Case {
    int dut;
    std::vector<uint32_t> bad;
    std::vector<std::string> log;
    size_t reports;
  } cases[] = {
      {0, {0, 1, 2}, {"Block 0 is bad on Skt4", "Too many early bad blocks on Skt4"}, 2},
      {0,
       {0, 1, 2, 3},
       {"Block 0 is bad on Skt4", "Too many early bad blocks on Skt4", "Too many early bad blocks on Skt4"},
       3},
      {2, {1, 2, 3}, {"Too many early bad blocks on Skt2"}, 1},
      {3, {1, 3, 4, 9}, {}, 0},
      {1, {2, 3}, {}, 0},
  };
  for (const Case& c : cases) {
    host.ResetSockets();
    host.ClearEventLog();
    host.ClearFailReports();
    BBMgr_Skip_Nettaro* s = Build(Small512());
    BadLists bad;
    bad[c.dut] = c.bad;
    EXPECT_FALSE(Scan(s, bad));
    EXPECT_EQ(host.EventLog(), c.log);
    const auto reports = host.FailReports();
    ASSERT_EQ(reports.size(), c.reports);
    for (const FR& r : reports) EXPECT_EQ(r, (FR{report.op, static_cast<uint8_t>(1u << c.dut), 0, 1}));
    // The map still lists every bad block.
    EXPECT_EQ(MapOf(s, c.dut), MapPage(c.bad, 512, 528, 1, false));
    Destroy(s);
  }
}

TEST_F(NettaroTest, TheHostsStopAnswerToItsOwnFailureIsKept) {
  // Only socket 4 (DUT 0) holds a device; failing it leaves the host no socket.
  for (int socket = 1; socket <= 3; ++socket) host.SetPopulated(socket, false);
  BBMgr_Skip_Nettaro* s = Build(Small512());
  EXPECT_TRUE(Scan(s, {{{1, 2, 3}, {}, {}, {}}}));
  EXPECT_EQ(host.EventLog(), std::vector<std::string>{"Too many early bad blocks on Skt4"});
  EXPECT_TRUE(host.SocketFailed(4));
  // With sockets left the job goes on.
  host.ResetSockets();
  for (int socket = 1; socket <= 4; ++socket) host.SetPopulated(socket, true);
  EXPECT_FALSE(Scan(s, {{{1, 2, 3}, {}, {}, {}}}));
}

TEST_F(NettaroTest, PlacementIsTheSkipWalk) {
  BBMgr_Skip_Nettaro* s = Build(Small512());
  const BadLists bad = {{{}, {0, 1}, {10, 11, 12, 13}, {63}}};
  Scan(s, bad);
  EXPECT_EQ(s->NumBlocksProgGet(), 60u);
  EXPECT_EQ(s->NumBlocksReadGet(), 60u);
  for (uint32_t l = 0; l < 60; ++l) {
    const Phys p = Translate(s, l);
    for (int d = 0; d < 4; ++d) EXPECT_EQ(p[d], NthGood(bad[d], l, 64)) << "DUT " << d << " L " << l;
  }
  const sim::HostError e = Raised([&] { Translate(s, 63); });  // DUT 1 and 3 run past the device
  EXPECT_EQ(e.code, 40u);
  EXPECT_FALSE(e.has_text);
  EXPECT_EQ(e.file, "..\\BBMgr_Skip_Nettaro");
  BB_SCHEME_PARAMS small = Small512();
  small.img_blocks = 20;
  BBMgr_Skip_Nettaro* t = Make<BBMgr_Skip_Nettaro>(small);
  EXPECT_EQ(t->NumBlocksProgGet(), 20u);
}

TEST_F(NettaroTest, BuffersAndDestructor) {
  // A page too small for the map with M entries: 12 + 4 x 20 bytes do not fit into 64.
  sim::HostError e = Raised([&] { Build(Geometry(&host, 64, 16, 20, 64, 16, 8)); });
  EXPECT_EQ(e.code, 553u);
  EXPECT_EQ(e.text, "No Enough space for the BB table\n");
  while (!m_live.empty()) Destroy(m_live.back());

  const size_t before = host.LiveBuffers();
  BBMgr_Skip_Nettaro* s = Build(BuildDevice(&host));
  EXPECT_EQ(host.LiveBuffers() - before, 16u);  // four arrays and a map page per socket
  EXPECT_EQ(s->m_header, 0xCEFAADBAu);
  EXPECT_EQ(s->m_trailer, 0xAFDEFECAu);
  s->Initialize();  // a second Initialize keeps its buffers
  EXPECT_EQ(host.LiveBuffers() - before, 16u);
  rt.ClearDebugText();
  Destroy(s);
  EXPECT_EQ(rt.DebugText(), "BBMgr_Skip_Nettaro: dtor\nBadBlockMgr: dtor\n");
  EXPECT_TRUE(host.CheckLeaks().empty());
  EXPECT_EQ(PoolBlocks(), 0u);
}

}  // namespace
}  // namespace bbm_test
