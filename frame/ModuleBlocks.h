// The two constant blocks that travel in the load-module file and are read by the host and the
// OS loader, never by the module's code.
//
// lm_configuration (section ".lmcon"): the load-module configuration record.
//   bytes 0..3    magic "LMCF"
//   bytes 4..7    record version, big-endian u32 (LM_CON_VERSION)
//   bytes 8..11   length of the used text, big-endian u32 (270 in this build)
//   bytes 12..15  size of the text area, big-endian u32 (LM_CON_TEXT_SIZE)
//   bytes 16..    the text area: "KEY=VALUE" lines, each ended by a newline, NUL-filled
//
// algo_signature (section ".algo_sig"): the algorithm header block, ALGO_SIG_SIZE bytes.
//   bytes 0..39   the title, NUL-padded
//   bytes 40..    "key=value" lines separated by newlines (none after the last), NUL-filled
//
// Both are constant-initialised: no code runs for them at start-up.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr size_t LM_CON_HEADER_SIZE = 16;
inline constexpr size_t LM_CON_TEXT_SIZE = 4096;
inline constexpr uint32_t LM_CON_VERSION = 1;
inline constexpr char LM_CON_MAGIC[4] = {'L', 'M', 'C', 'F'};

struct LmConfiguration {
  uint8_t header[LM_CON_HEADER_SIZE];
  char text[LM_CON_TEXT_SIZE];
};
static_assert(sizeof(LmConfiguration) == LM_CON_HEADER_SIZE + LM_CON_TEXT_SIZE);

inline constexpr size_t ALGO_SIG_SIZE = 1040;
inline constexpr size_t ALGO_SIG_TITLE_SIZE = 40;

struct AlgoSignature {
  char title[ALGO_SIG_TITLE_SIZE];
  char text[ALGO_SIG_SIZE - ALGO_SIG_TITLE_SIZE];
};
static_assert(sizeof(AlgoSignature) == ALGO_SIG_SIZE);

extern const LmConfiguration lm_configuration;
extern const AlgoSignature algo_signature;

namespace module_blocks {

// Copies `text` (without its terminating NUL) into dst[pos..] and advances pos. Refuses to run
// past the end: in a constant expression that is a compile-time error.
template <size_t N>
constexpr void Append(char (&dst)[N], size_t& pos, const char* text) {
  for (size_t i = 0; text[i] != '\0'; ++i) {
    if (pos >= N) throw "module block text does not fit";
    dst[pos++] = text[i];
  }
}

}  // namespace module_blocks
