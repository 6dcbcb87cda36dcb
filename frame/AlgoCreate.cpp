#include "frame/AlgoCreate.h"

#include "frame/DeviceDescription.h"

// The algorithm object of the device this module describes.
QVAlgorithm* AlgoCreate() {
  return BuildDeviceAlgorithm();
}
