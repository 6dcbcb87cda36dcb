// The geometry of a test job's device, apart from the fixtures that run it, for the models that
// lay out what a device of that geometry holds.
#pragma once

#include <cstdint>

namespace stdnand_test {

// A small device geometry of a test job: blocks, pages per block, main and spare words, width.
struct JobGeometry {
  uint32_t blocks, pages, main, spare;
  uint32_t width = 16;
  uint32_t PageBytes() const { return (main + spare) * width / 8; }
  uint32_t BlockBytes() const { return pages * PageBytes(); }
  uint32_t MainBytes() const { return main * width / 8; }
};

}  // namespace stdnand_test
