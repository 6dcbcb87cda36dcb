#include "frame/AlgoCreate.h"

// The device description does not exist yet, so no algorithm object can be built: the module
// reports that it cannot create the algorithm and serves only destroy requests.
QVAlgorithm* AlgoCreate() {
  return nullptr;
}
