// The image a job programs, verifies or reads against: a file, or a synthetic pattern.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/nandprog/Job.h"

namespace nandprog {

// Page geometry in bytes, as the image holds it: each page's main area, then its spare area.
struct PageGeometry {
  uint32_t main_bytes = 0;
  uint32_t spare_bytes = 0;
  uint32_t pages_per_block = 0;
  uint32_t PageBytes() const { return main_bytes + spare_bytes; }
  uint64_t BlockBytes() const { return uint64_t{PageBytes()} * pages_per_block; }
};

PageGeometry GeometryOf(const TestDeviceDescription& desc);

// The synthetic image's size in bytes (from its bytes or blocks).
uint64_t SyntheticBytes(const ImageSpec& spec, const PageGeometry& g);

// Builds the synthetic image of `bytes` bytes (a whole number of pages).
std::vector<uint8_t> BuildPattern(PATTERN_E pattern, uint32_t seed, uint64_t bytes, const PageGeometry& g);

// The image of a job, checked and read once before anything runs: a file must be a regular file
// (checked before it is opened), and every image a whole number of pages and not larger than the
// device. Throws JobError naming the file or the job.
std::vector<uint8_t> LoadImage(const Job& job, const PageGeometry& g, uint32_t device_blocks);

}  // namespace nandprog
