// A simulated USBLCD adapter: decodes the byte stream (data as it is, 0x00
// and a command byte, 0x00 0x00 for a data byte 0x00) into its HD44780
// controller. It is reached with libusb bulk transfers to endpoint 1, or,
// once attached as a device file, through the device seam as the usblcd
// kernel driver presents it (version requests 1 and 2, writes).
#pragma once

#include <string>

#include "tests/sim/sim_usb.h"
#include "tests/sim/sim_usb_hd44780.h"

class SimUsblcd : public SimUsbDevice {
 public:
  SimUsblcd(int rows, int cols);
  ~SimUsblcd() override;

  int bulk_write(int endpoint, const unsigned char* bytes, int size) override;

  // Answers opens of path through the device seam from now on (until
  // destroyed). The version texts are what the kernel driver reports.
  void attach_file(const std::string& path);

  std::string row(int r) const { return lcd.memory(sim_hd44780_row_address(r, rows, cols), cols); }

  SimHd44780 lcd;
  int rows, cols;
  std::string driver_version = "USBLCD Driver Version 1.05";
  std::string hardware_version = "1.03";
  int file_fd = -1;       // descriptor the driver holds on the device file, or -1
  // false: the adapter is pulled out, its file gone (opens fail with
  // ENOENT, writes on a descriptor still held with ENODEV, as the kernel
  // driver reports a disconnected device).
  bool file_present = true;
  int file_writes = 0;    // write calls on it
  std::string stream;     // every byte received, in order
  int largest = 0;        // longest single transfer
  int split_escapes = 0;  // transfers that ended inside an escape pair

  void receive(const unsigned char* bytes, int size);

 private:
  bool escaped_ = false;
};
