// A simulated USB 2.0 hub with port indicators: answers the hub descriptor
// and keeps the indicator selector of every port from SET_FEATURE requests.
#pragma once

#include <vector>

#include "tests/sim/sim_usb.h"

class SimUsbhub : public SimUsbDevice {
 public:
  explicit SimUsbhub(int ports, bool indicators = true);

  int control(int type, int request, int value, int index, char* bytes, int size) override;

  // Selector per port: 0 automatic, 1 amber, 2 green, 3 off; -1 never set.
  std::vector<int> colour;
  std::vector<std::vector<int>> history;  // every selector each port got, in order
  int ports;
  bool indicators;
  int descriptor_length = 9;  // bytes the descriptor answer carries
};
