// Helpers of the tests of the skip schemes with an info or map page: geometries, a scan with
// per-socket bad blocks, translation and page requests, a reference placement computed from the
// bad-block lists alone, and an image window.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "test_bbm_fixture.h"

namespace bbm_test {
namespace skip_info {

using Phys = std::array<uint32_t, 4>;
using BadLists = std::array<std::vector<uint32_t>, 4>;

inline BB_SCHEME_PARAMS Geometry(FlashProgAPI* host, uint32_t blocks, uint32_t pages, uint32_t max_bad,
                                 uint32_t main_words, uint32_t spare_words, uint8_t width,
                                 uint32_t img_blocks = 0) {
  return BB_SCHEME_PARAMS{blocks,     img_blocks != 0 ? img_blocks : blocks,
                          pages,      max_bad,
                          main_words, spare_words,
                          host,       width,
                          0,          0,
                          0,          0,
                          0};
}

// The (k+1)-th block of [0, blocks) that is not in `bad`; `blocks` when there is none.
inline uint32_t NthGood(const std::vector<uint32_t>& bad, uint32_t k, uint32_t blocks) {
  for (uint32_t b = 0; b < blocks; ++b) {
    if (std::find(bad.begin(), bad.end(), b) != bad.end()) continue;
    if (k-- == 0) return b;
  }
  return blocks;
}

// What one page request answered.
struct PageAnswer {
  BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_COMMON;
  std::array<uint8_t*, 4> data{};
  // The bytes DUT d gets (empty when it gets nothing).
  std::vector<uint8_t> Bytes(int d, uint32_t n) const {
    const uint8_t* p = mode == BadBlockMgr::DATA_MODE_PER_DUT ? data[d] : data[0];
    return p == nullptr ? std::vector<uint8_t>{} : std::vector<uint8_t>(p, p + n);
  }
};

class SkipInfoTest : public BbmTest {
 protected:
  // An image of `blocks` blocks of the scheme's geometry, every byte different from its
  // neighbours, and the window that covers it.
  void MakeImage(const BadBlockMgr* s, uint32_t blocks) {
    const size_t n = static_cast<size_t>(blocks) * s->m_pages_per_blk * s->m_page_sz_bytes;
    m_image.resize(n);
    for (size_t i = 0; i < n; ++i) m_image[i] = static_cast<uint8_t>(i * 7 + (i >> 8) + 1);
    m_window = ImagePageInfo{};
    m_window.beg_data_p = m_image.data();
    m_window.end_data_p = m_image.data() + n - 1;
  }
  // The image's bytes of logical block `blk`, page `page`.
  std::vector<uint8_t> ImagePage(const BadBlockMgr* s, uint32_t blk, uint32_t page) const {
    const size_t at = (static_cast<size_t>(blk) * s->m_pages_per_blk + page) * s->m_page_sz_bytes;
    return std::vector<uint8_t>(m_image.begin() + static_cast<long>(at),
                                m_image.begin() + static_cast<long>(at + s->m_page_sz_bytes));
  }
  // A new scan: DUT i reports bad[i] in order; answers the scheme's stop result.
  static bool Scan(BadBlockMgr* s, const BadLists& bad) {
    s->NewDevicesNotify();
    for (int i = 0; i < 4; ++i) Report(s, static_cast<uint16_t>(1u << i), bad[i]);
    return s->BadBlocksReadNotify();
  }
  static Phys Translate(BadBlockMgr* s, uint32_t logical) {
    Phys phys{};
    s->BlockNumTranslate(logical, phys.data());
    return phys;
  }
  PageAnswer Page(BadBlockMgr* s, uint32_t blk, uint32_t page) {
    PageAnswer a;
    uint8_t* data[4] = {};
    s->PageDataGet(blk, page, a.mode, data, m_window);
    for (int d = 0; d < 4; ++d) a.data[d] = data[d];
    return a;
  }
  // True when p points into the image window.
  bool InImage(const uint8_t* p) const {
    return p != nullptr && p >= m_image.data() && p < m_image.data() + m_image.size();
  }

  std::vector<uint8_t> m_image;
  ImagePageInfo m_window;
};

// A page of `n` bytes of `fill`.
inline std::vector<uint8_t> Filled(size_t n, uint8_t fill) {
  return std::vector<uint8_t>(n, fill);
}

// Writes `bytes` into `page` from offset `at`.
inline void Put(std::vector<uint8_t>& page, size_t at, const std::vector<uint8_t>& bytes) {
  std::copy(bytes.begin(), bytes.end(), page.begin() + static_cast<long>(at));
}

}  // namespace skip_info
}  // namespace bbm_test
