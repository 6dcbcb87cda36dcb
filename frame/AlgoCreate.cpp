#include "frame/AlgoCreate.h"

#include "frame/DeviceDescription.h"

// The algorithm object of the device described in this module.
QVAlgorithm* AlgoCreate() {
  return BuildDeviceAlgorithm();
}
