// Line and column parities (see LineColumnParity.h).

#include "ecc/LineColumnParity.h"

namespace ecc {

LcpSums LineColumnParity(const uint8_t* data_p, size_t n, const LcpForm& form) {
  return lcp_detail::Sums(data_p, n, form);
}

}  // namespace ecc
