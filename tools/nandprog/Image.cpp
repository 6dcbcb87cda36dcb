/*
 * Supplies the bytes a job works on, either read from an image file or generated from a pattern.
 * LoadImage finds the size first and applies the same checks to both sources, so nothing is read
 * or generated for an image that is empty, not made of whole pages, or larger than the device.
 * Sizes count main and spare bytes together, as the image stores them page by page.
 */
#include "tools/nandprog/Image.h"

#include <cstring>
#include <random>

#include "tools/nandprog/Files.h"

namespace nandprog {

PageGeometry GeometryOf(const TestDeviceDescription& desc) {
  const uint32_t bpw = desc.m_Parms.data_width / 8u;
  return PageGeometry{desc.m_Params.main_words * bpw, desc.m_Params.spare_words * bpw,
                      desc.m_Params.pages_per_blk};
}

uint64_t SyntheticBytes(const ImageSpec& spec, const PageGeometry& g) {
  // A non-zero byte count takes precedence over the block count. The product is widened first so
  // that it is computed in 64 bits.
  return spec.bytes != 0 ? spec.bytes : uint64_t{spec.blocks} * g.BlockBytes();
}

std::vector<uint8_t> BuildPattern(PATTERN_E pattern, uint32_t seed, uint64_t bytes, const PageGeometry& g) {
  // The fill with 0xFF is what the spare areas keep, as does any tail shorter than a page. The
  // ones pattern relies on it and writes nothing.
  std::vector<uint8_t> img(bytes, 0xFF);
  const uint64_t pages = bytes / g.PageBytes();
  // Seeded once for the whole image, so the pages differ from each other while the same seed and
  // geometry give the same bytes again. Only the low 8 bits of each draw are used.
  std::mt19937 gen(seed);
  for (uint64_t p = 0; p < pages; ++p) {
    const uint64_t base = p * g.PageBytes();
    uint8_t* main_p = img.data() + base;
    switch (pattern) {
      case PATTERN_E::COUNTER:
        // Each byte holds its byte of the big-endian 32-bit offset of its 4-byte group.
        for (uint32_t i = 0; i < g.main_bytes; ++i) {
          // The offset counts the spare areas of earlier pages too. On page 1 with 2,112-byte
          // pages, bytes 4 to 7 belong to offset 2,116 = 0x844 and hold 00 00 08 44.
          const uint32_t group = static_cast<uint32_t>(base + (i & ~3u));
          main_p[i] = static_cast<uint8_t>(group >> (8 * (3 - (i & 3))));
        }
        break;
      case PATTERN_E::RANDOM:
        for (uint32_t i = 0; i < g.main_bytes; ++i) main_p[i] = static_cast<uint8_t>(gen());
        break;
      case PATTERN_E::ZEROS:
        std::memset(main_p, 0x00, g.main_bytes);
        break;
      case PATTERN_E::ONES:
        break;
    }
  }
  return img;
}

std::vector<uint8_t> LoadImage(const Job& job, const PageGeometry& g, uint32_t device_blocks) {
  uint64_t size = 0;
  std::string what;
  if (!job.image.file.empty()) {
    size = RegularFileSize(job.image.file, "the image");
    what = job.image.file + ": the image";
  } else {
    size = SyntheticBytes(job.image, g);
    what = job.source + ": the synthetic image";
  }
  // Needs its own test, since 0 is a multiple of the page size and would pass the next one.
  if (size == 0) throw JobError(what + " is empty");
  if (size % g.PageBytes() != 0) {
    throw JobError(what + " is " + std::to_string(size) + " bytes, not a whole number of pages (" +
                   std::to_string(g.PageBytes()) + " bytes each: main then spare area)");
  }
  const uint64_t device_bytes = uint64_t{device_blocks} * g.BlockBytes();
  if (size > device_bytes) {
    // Rounded up, so a partly filled last block counts as a whole one in the message.
    const uint64_t blocks = (size + g.BlockBytes() - 1) / g.BlockBytes();
    throw JobError(what + " is " + std::to_string(size) + " bytes (" + std::to_string(blocks) +
                   " blocks), larger than the device (" + std::to_string(device_blocks) + " blocks, " +
                   std::to_string(device_bytes) + " bytes)");
  }
  if (job.image.file.empty()) return BuildPattern(job.image.pattern, job.image.seed, size, g);
  // Read once: the job works on this copy, whatever happens to the file meanwhile.
  return ReadRegularFile(job.image.file, "the image", size, "the size it had when checked");
}

}  // namespace nandprog
