// The two-copy "BBT" table schemes in real jobs: data and both copies per socket, the header,
// bitmap and parity pages byte for byte against pages composed here from the format (a
// bit-serial BCH register and a bit-by-bit line/column code), the V2 member's read-back at the
// next power-up (a block only the table lists is skipped, a corrupted copy is passed over, copies
// below two bad top blocks are found), and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "bbm/BadBlockMgr.h"
#include "bbm/partition/PartitionJob.h"

namespace {

using namespace partition_test;
using Bytes = std::vector<uint8_t>;
using Report = sim::SimHost::FailReport;

const Geometry kX8{1024, 8, 2048, 64, 8};

// ---- Reference codes, bit by bit from their definitions ----

// The 252-cell register: f = u ^ r[0]; r[i] = r[i + 1] ^ (G[i + 1] & f); r[251] = f. G[k] is the
// coefficient of x^(252 - k) of the generator.
Bytes BchHalf(const uint8_t* data) {
  const char* hex = "1b86700b33d15040eabe7cbe946c122db5d0f52d3a106833230dd45006c2f2db";
  std::vector<int> g(253, 0);  // g[i] = coefficient of x^i
  const size_t n = std::strlen(hex);
  for (size_t k = 0; k < n; ++k) {
    const char c = hex[n - 1 - k];
    const int v = c <= '9' ? c - '0' : c - 'a' + 10;
    for (int b = 0; b < 4; ++b)
      if (4 * k + b < 253) g[4 * k + b] = v >> b & 1;
  }
  std::vector<int> r(252, 0);
  for (size_t i = 0; i < 1024 * 8; ++i) {
    const int u = data[i / 8] >> (i % 8) & 1;
    const int f = u ^ r[0];
    for (int j = 0; j < 251; ++j) r[j] = r[j + 1] ^ (g[252 - (j + 1)] & f);
    r[251] = f;
  }
  Bytes out(32, 0);
  for (int j = 0; j < 252; ++j)
    if (r[j] != 0) out[j / 8] = static_cast<uint8_t>(out[j / 8] | 1u << (j % 8));
  return out;
}

uint16_t Hamming256(const uint8_t* chunk) {
  auto bit = [&](uint32_t n, uint32_t k) { return chunk[n] >> k & 1u; };
  uint32_t v = 0;
  for (uint32_t n = 0; n < 256; ++n)
    for (uint32_t k = 0; k < 8; ++k) {
      if (bit(n, k) == 0) continue;
      for (uint32_t t = 0; t < 3; ++t)
        if (k >> t & 1u) v ^= 1u << t;
      for (uint32_t t = 0; t < 8; ++t)
        if (n >> t & 1u) v ^= 1u << (3 + t);
      if ((k & 1u) == 0) v ^= 1u << 12;
      if ((k & 2u) == 0) v ^= 1u << 13;
    }
  uint32_t p = 0;
  for (uint32_t t : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 13u}) p ^= v >> t & 1u;
  return static_cast<uint16_t>(v | p << 15);
}

// The logical main area of a header and a bitmap page.
Bytes HeaderMain(uint32_t copy, uint32_t bad_count, bool older) {
  Bytes h(2048, 0xFF);
  std::fill(h.begin(), h.begin() + (older ? 31 : 64), 0x00);
  const uint8_t sig[4] = {'B', 'B', 'T', 0};
  std::copy(sig, sig + 4, h.begin());
  h[8] = static_cast<uint8_t>(copy);
  h[13] = 0x02;
  h[16] = static_cast<uint8_t>(bad_count);
  h[17] = static_cast<uint8_t>(bad_count >> 8);
  return h;
}
Bytes BitmapMain(const std::vector<uint32_t>& bad) {
  Bytes m(2048, 0xFF);
  for (uint32_t b : bad) m[b / 4] = static_cast<uint8_t>(m[b / 4] & ~(3u << (2 * (b % 4))));
  return m;
}
Bytes BchPage(const Bytes& main) {
  Bytes p;
  for (int h = 0; h < 2; ++h) {
    p.insert(p.end(), main.begin() + 1024 * h, main.begin() + 1024 * (h + 1));
    const Bytes par = BchHalf(main.data() + 1024 * h);
    p.insert(p.end(), par.begin(), par.end());
  }
  return p;
}
Bytes HammingPage(const Bytes& main) {
  Bytes p = main;
  p.resize(2112, 0xFF);
  for (uint32_t m = 0; m < 8; ++m) {
    const uint16_t v = Hamming256(main.data() + 256 * m);
    p[2048 + 2 * m] = static_cast<uint8_t>(v);
    p[2049 + 2 * m] = static_cast<uint8_t>(v >> 8);
  }
  return p;
}

class TqJob : public PartitionJob {
 protected:
  // The job with the factory marks also at spare byte 48, where these schemes read them. The V2
  // pages carry BCH parity at that byte: the image's mark check is off.
  void Begin(uint32_t id, const Geometry& g, const BadLists& bad, uint32_t blocks, Settings settings) {
    settings.push_back({"Check BB Marker In DataFile", 0});
    StartJob(id, g, bad, blocks, settings);
    for (uint32_t d = 0; d < 4; ++d)
      for (uint32_t b : bad[d]) MarkBad(d, b, {0, 5, 48});
  }
  void ClearMark(uint32_t dut, uint32_t block) {
    Nand(dut).SetPageBytes(block, 0, Bytes(m_Geo.PageBytes(), 0xFF));
  }
};

// The QMP table with its mandatory attribute keys.
Settings TqTable(const std::vector<Part>& parts) {
  Settings s = QmpTable(parts);
  for (int n = 1; n <= 16; ++n) s.push_back({"QMP Partition " + std::to_string(n) + " Attribute", 0});
  return s;
}

const std::vector<Part> kParts = {{0, 99, 90}, {100, 999, 800}};
const BadLists kBad = {{{5}, {1023}, {}, {150, 1022, 1023}}};

TEST_F(TqJob, V2PlacesDataAndWritesBothCopiesWithBchHalves) {
  m_Host.SetWorkSpaceSize(33792);
  Begin(0x110, kX8, kBad, 1024, TqTable(kParts));
  for (uint32_t b = 0; b < 1024; ++b)
    EXPECT_EQ(m_Host.SectorSelGet(1, b), b < 90 || (b >= 100 && b < 900) || b >= 1022) << b;
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  ASSERT_EQ(Program(), 0u);
  EXPECT_EQ(Verify(), 0u);
  for (int s = 1; s <= 4; ++s) EXPECT_FALSE(m_Host.SocketFailed(s)) << s;
  ExpectDevices(
      1024,
      [&](uint32_t dut, uint32_t l) {
        const auto t = TopGood(m_Bad[dut], 1023, 2);
        if (l < 90) return KthGoodFrom(m_Bad[dut], 0, l);
        if (l >= 100 && l < 900) return KthGoodFrom(m_Bad[dut], 100, l - 100);
        if (l == 1023) return t[0];
        if (l == 1022) return t[1];
        return kUnmapped;
      },
      [](uint32_t, uint32_t l, uint32_t page) { return l >= 1022 && page < 4; });
  for (uint32_t dut = 0; dut < 4; ++dut) {
    const auto t = TopGood(m_Bad[dut], 1023, 2);
    for (uint32_t c = 0; c < 2; ++c) {
      const Bytes header = BchPage(HeaderMain(c, static_cast<uint32_t>(m_Bad[dut].size()), false));
      const Bytes bitmap = BchPage(BitmapMain(m_Bad[dut]));
      for (uint32_t p = 0; p < 4; ++p)
        EXPECT_EQ(Nand(dut).PageBytes(t[c], p), p % 2 == 0 ? header : bitmap) << dut << " " << c << " " << p;
    }
  }
  // No bad blocks: the known header bytes, an all-0xFF bitmap.
  const Bytes h = Nand(2).PageBytes(1023, 0);
  EXPECT_EQ(Bytes(h.begin(), h.begin() + 20),
            (Bytes{0x42, 0x42, 0x54, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x02, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Nand(2).PageBytes(1022, 0)[8], 0x01);
  const Bytes bm = Nand(2).PageBytes(1023, 1);
  EXPECT_TRUE(std::all_of(bm.begin(), bm.begin() + 1024, [](uint8_t b) { return b == 0xFF; }));
  // Each socket read alone: the image blocks at their logical places, and the two table copies'
  // header and bitmap pages as the device holds them.
  for (uint32_t dut = 0; dut < 4; ++dut) {
    uint32_t result = 1;
    const std::vector<uint8_t> back = ReadSocket(dut, &result);
    EXPECT_EQ(result, 0u) << dut;
    ASSERT_EQ(back.size(), m_Image.size());
    for (uint32_t c = 0; c < 2; ++c) {
      const Bytes header = BchPage(HeaderMain(c, static_cast<uint32_t>(m_Bad[dut].size()), false));
      const Bytes bitmap = BchPage(BitmapMain(m_Bad[dut]));
      for (uint32_t p = 0; p < 4; ++p)
        EXPECT_EQ(PageOf(back, 1023 - c, p), p % 2 == 0 ? header : bitmap) << dut << " " << c << " " << p;
    }
    for (uint32_t l = 0; l < 1024; ++l) {
      if ((l >= 90 && l < 100) || (l >= 900 && l < 1022)) continue;
      for (uint32_t page = l >= 1022 ? 4 : 0; page < kX8.pages; ++page)
        ASSERT_EQ(PageOf(back, l, page), ImagePage(l, page)) << dut << " " << l << " " << page;
    }
  }
}

TEST_F(TqJob, V2ReadsTheTablesBackAtTheNextPowerUp) {
  Begin(0x110, kX8, kBad, 1024, TqTable(kParts));
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  ASSERT_EQ(Program(), 0u);
  // DUT0's mark on block 5 is gone: only its table still lists it. DUT1's BBT0 header is
  // corrupted: its BBT1 copy is taken. DUT3's copies lie below its two bad top blocks.
  ClearMark(0, 5);
  Bytes broken = Nand(1).PageBytes(1022, 0);
  broken[0] = 0x00;
  Nand(1).SetPageBytes(1022, 0, broken);
  // DUT2's bitmaps give blocks 7 and 9 the pairs 01 and 10: neither is a good block's 11.
  Bytes odd = BitmapMain({});
  odd[1] = 0x7F;
  odd[2] = 0xFB;
  for (uint32_t c : {1023u, 1022u})
    for (uint32_t p : {1u, 3u}) Nand(2).SetPageBytes(c, p, BchPage(odd));
  Restart();
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  for (int s = 1; s <= 4; ++s) EXPECT_FALSE(m_Host.SocketFailed(s)) << s;
  EXPECT_EQ(Listed(0), (std::vector<uint32_t>{5}));
  EXPECT_EQ(Listed(1), (std::vector<uint32_t>{}));  // its last block's field is not taken over
  EXPECT_EQ(Listed(2), (std::vector<uint32_t>{7, 9}));
  EXPECT_EQ(Listed(3), (std::vector<uint32_t>{150}));
}

TEST_F(TqJob, V2FreshDeviceAmongProgrammedOnesFails) {
  Begin(0x110, kX8, kBad, 1024, TqTable(kParts));
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  ASSERT_EQ(Program(), 0u);
  for (uint32_t c : {1023u, 1022u}) Nand(2).SetPageBytes(c, 0, Bytes(2112, 0xFF));
  Restart();
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  EXPECT_TRUE(Logged("Fresh and Reprogram devices are mixed 5"));
  EXPECT_EQ(m_Host.FailReportsOf(2), (std::vector<Report>{{AlgorithmTypes::READ, 0x4, 0x4242, 1}}));
}

TEST_F(TqJob, OlderMembersWriteHammingPagesInPagesZeroAndOne) {
  struct Case {
    uint32_t id;
    Settings settings;
  };
  for (const Case& c : {Case{0xf4, TqTable(kParts)}, Case{0xe3, {}}}) {
    SCOPED_TRACE(c.id);
    Begin(c.id, kX8, kBad, 1024, c.settings);
    ASSERT_EQ(m_Alg->PowerUp(), 0u);
    ASSERT_EQ(Program(), 0u);
    EXPECT_EQ(Verify(), 0u);
    for (uint32_t dut = 0; dut < 4; ++dut) {
      const auto t = TopGood(m_Bad[dut], 1023, 2);
      for (uint32_t cp = 0; cp < 2; ++cp) {
        EXPECT_EQ(Nand(dut).PageBytes(t[cp], 0),
                  HammingPage(HeaderMain(cp, static_cast<uint32_t>(m_Bad[dut].size()), true)));
        EXPECT_EQ(Nand(dut).PageBytes(t[cp], 1), HammingPage(BitmapMain(m_Bad[dut])));
        EXPECT_EQ(Nand(dut).PageBytes(t[cp], 2), ImagePage(1023 - cp, 2));
      }
      if (c.id == 0xe3) {
        for (uint32_t l = 0; l < 1024 - 128; l += 37)
          EXPECT_EQ(Nand(dut).PageBytes(KthGoodFrom(m_Bad[dut], 0, l), 1), ImagePage(l, 1)) << l;
      } else {
        EXPECT_EQ(Nand(dut).BlockProgramCount(950), 0u);
      }
    }
    Destroy();
  }
}

TEST_F(TqJob, DataThatWouldLandOnATableBlockFailsTheSocketOnce) {
  m_MaxBad = 2;
  Begin(0xe3, Geometry{64, 8, 2048, 64, 8}, {{{3, 4}, {}, {}, {}}}, 64, {});
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  EXPECT_TRUE(Logged("Not enough blocks in partition 0 on DUT4 \n"));
  EXPECT_EQ(m_Host.FailReportsOf(4), (std::vector<Report>{{AlgorithmTypes::READ, 0x1, 0, 1}}));
  EXPECT_FALSE(m_Host.SocketFailed(3));
}

TEST_F(TqJob, Refusals) {
  {
    SCOPED_TRACE("x16 pages");
    const auto e = Raised([&] { Begin(0xe3, Geometry{1024, 8, 1024, 32, 16}, {}, 16, {}); });
    EXPECT_EQ(e.code, 553u);
    EXPECT_EQ(e.text, "Not supported NAND GEOMETRY ");
    Destroy();
  }
  for (uint32_t ws : {33791u, 33792u}) {
    SCOPED_TRACE(ws);
    m_Host.Clear();
    m_Host.SetWorkSpaceSize(ws);
    if (ws < 33792) {
      const auto e = Raised([&] { Begin(0x110, kX8, {}, 16, TqTable(kParts)); });
      EXPECT_EQ(e.code, 545u);
      EXPECT_EQ(e.text, "Work Space not large enough, check Database !!!");
    } else {
      Begin(0x110, kX8, {}, 16, TqTable(kParts));
      EXPECT_EQ(m_Alg->PowerUp(), 0u);
    }
    Destroy();
  }
}

}  // namespace
