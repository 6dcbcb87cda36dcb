// The base of the fixtures that run a scheme through real jobs on four simulated devices of one
// job geometry: the geometry and the image, the job steps over the host's image window, and the
// page views the tests compare the devices with.
#pragma once

#include <cstdint>
#include <vector>

#include "stdnand/StdNandFixture.h"

namespace stdnand_test {

class SchemeJob : public StdNandSimTest {
 protected:
  using StdNandSimTest::StdNandSimTest;

  uint32_t Program() {
    ImagePageInfo w = m_Host.ImageWindow(m_Geo.BlockBytes());
    return m_Alg->Program(w);
  }
  uint32_t Verify() {
    ImagePageInfo w = m_Host.ImageWindow(m_Geo.BlockBytes());
    return m_Alg->Verify(w);
  }
  // Reads the image back from one socket (DUT index dut) alone.
  std::vector<uint8_t> ReadSocket(uint32_t dut, uint32_t* result) {
    return ReadSocketAlone(dut, m_Image.size(), m_Geo.BlockBytes(), result);
  }

  // Page `page` of block `blk` of an image laid out in blocks of the geometry.
  std::vector<uint8_t> PageOf(const std::vector<uint8_t>& img, uint32_t blk, uint32_t page) const {
    const size_t pb = m_Geo.PageBytes();
    const size_t at = (static_cast<size_t>(blk) * m_Geo.pages + page) * pb;
    return std::vector<uint8_t>(img.begin() + static_cast<long>(at),
                                img.begin() + static_cast<long>(at + pb));
  }
  std::vector<uint8_t> ImagePage(uint32_t blk, uint32_t page) const { return PageOf(m_Image, blk, page); }

  JobGeometry m_Geo{16, 4, 64, 8};
  std::vector<uint8_t> m_Image;
};

}  // namespace stdnand_test
