// Fuzz target of what the USB displays receive from their devices. The first
// input byte picks a device: an LCD2USB adapter (echo, firmware version,
// controller and button replies), a picoLCD module (the kernel driver's name
// and the descriptor strings) or a hub (its hub descriptor). Every reply the
// driver asks for is taken from the rest of the input: a length byte (longer
// than the request gives a failed transfer) and that many bytes. The driver
// starts, runs its timers for two simulated seconds and stops.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "drivers/generic/layers/gpio.h"
#include "tests/fuzz/fuzz_quiet.h"
#include "tests/sim/driver_run.h"
#include "tests/sim/sim_lcd2usb.h"
#include "tests/sim/sim_picolcd.h"
#include "tests/sim/sim_usbhub.h"

namespace {

struct Input {
  const uint8_t* p = nullptr;
  size_t left = 0;
  int next() {
    if (left == 0) return -1;
    --left;
    return *p++;
  }
  // One reply of at most size bytes into out: its length, or negative.
  int reply(char* out, std::size_t size, int scale = 1) {
    int len = next();
    if (len < 0) return -5;
    std::size_t n = static_cast<std::size_t>(len) * static_cast<std::size_t>(scale);
    if (n > size) return -static_cast<int>(n - size);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char>(left > 0 ? next() : 'A');
    return static_cast<int>(n);
  }
};

Input input;

class FuzzLcd2usb : public SimLcd2usb {
 public:
  FuzzLcd2usb() : SimLcd2usb(4, 20) {}
  int control(int type, int request, int value, int index, char* bytes, int size) override {
    if (type != 0xC0) return SimLcd2usb::control(type, request, value, index, bytes, size);
    return input.reply(bytes, static_cast<std::size_t>(size));
  }
};

// Replies are written as the library would hand them over: not terminated.
class FuzzPicolcd : public SimPicolcd {
 public:
  FuzzPicolcd() : SimPicolcd(2, 20) {}
  int get_driver(int, char* name, std::size_t size) override { return input.reply(name, size) < 0 ? -61 : 0; }
  int get_string(int, char* text, std::size_t size) override { return input.reply(text, size, 5); }
};

class FuzzHub : public SimUsbhub {
 public:
  FuzzHub() : SimUsbhub(4) {}
  int control(int type, int request, int value, int index, char* bytes, int size) override {
    if (type == 0xA0) return input.reply(bytes, static_cast<std::size_t>(size));
    return SimUsbhub::control(type, request, value, index, bytes, size);
  }
};

const char* const kConfigs[] = {
    "Display 'D'\nLayout 'L'\nDisplay D {\n Driver 'LCD2USB'\n Size '20x4'\n}\n"
    "Variables {\n k 0\n}\n"
    "Widget K {\n class 'Keypad'\n position 'up'\n expression k = k + 1\n}\n"
    "Layout L {\n Keypad1 'K'\n}\n",
    "Display 'D'\nDisplay D {\n Driver 'picoLCD'\n Size '20x2'\n}\n",
    "Display 'D'\nDisplay D {\n Driver 'USBHUB'\n}\n",
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_silence_log();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  int which = data[0] % 3;
  input = Input{data + 1, size - 1};
  sim_usb::Scope buses;
  FuzzLcd2usb lcd2usb;
  FuzzPicolcd picolcd;
  FuzzHub hub;
  SimUsbDevice* devices[] = {&lcd2usb, &picolcd, &hub};
  sim_usb::plug(*devices[which]);
  if (driver_run::start(kConfigs[which]) == 0) {
    driver_run::run_ms(2000);
    for (int port = 0; port < GPOS && which == 2; ++port) set_gpo(port, port % 5);
  }
  driver_run::stop();
  return 0;
}
