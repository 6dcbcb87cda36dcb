#include "include/FlashAlg64.h"

// Out of line so that the class's tables are emitted once, here.
FlashAlg64::~FlashAlg64() = default;
