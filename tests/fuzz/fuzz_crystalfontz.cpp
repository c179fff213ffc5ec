// Fuzz target of the Crystalfontz receive path: the input is a byte stream
// from the line, cut into reads of varying size (the first byte of each
// read gives its length) and pushed into the receive ring, taking packets
// after every read. Every packet taken must be well formed; afterwards a
// quiet stretch of the line (zero bytes) and one good packet must bring that
// packet out whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "drivers/drv_Crystalfontz_ring.h"
#include "tests/fuzz/fuzz_quiet.h"

namespace {

constexpr int kLongestPacket = kCfMaxData + 4;

void check(bool condition) {
  if (!condition) std::abort();
}

void check_packet(const CfPacket& packet) {
  check(packet.type >= 1 && packet.type <= 3);
  check(packet.size >= 0 && packet.size <= kCfMaxData);
  check(packet.data[packet.size] == 0);
}

// Takes every complete packet; what stays behind is shorter than the
// longest packet (otherwise it would have been taken or dropped).
void drain(CfRing& ring) {
  CfPacket packet;
  while (cf_ring_take(ring, packet)) check_packet(packet);
  check(cf_ring_used(ring) < kLongestPacket);
}

void push(CfRing& ring, const unsigned char* data, std::size_t length) {
  while (length > 0) {
    int n = cf_ring_push(ring, data, static_cast<int>(length));
    check(n >= 0 && cf_ring_used(ring) <= kCfRingSize - 1);
    data += n;
    length -= static_cast<std::size_t>(n);
    drain(ring);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static bool quiet = (fuzz_silence_log(), true);
  (void)quiet;
  CfRing ring;
  std::size_t at = 0;
  while (at < size) {
    std::size_t chunk = data[at++] % 40 + 1;
    if (chunk > size - at) chunk = size - at;
    push(ring, data + at, chunk);
    at += chunk;
  }
  const unsigned char quiet_line[kLongestPacket] = {};
  push(ring, quiet_line, sizeof quiet_line);

  const unsigned char payload[] = {7, 1, 2, 3, 0xFF};
  std::string good = cf_packet(1, payload, sizeof payload);
  good[0] = static_cast<char>(0x80 | 1);  // a fan report
  uint16_t crc = cf_crc(reinterpret_cast<const unsigned char*>(good.data()), good.size() - 2);
  good[good.size() - 2] = static_cast<char>(crc & 0xFF);
  good[good.size() - 1] = static_cast<char>(crc >> 8);
  cf_ring_push(ring, reinterpret_cast<const unsigned char*>(good.data()), static_cast<int>(good.size()));
  CfPacket packet;
  check(cf_ring_take(ring, packet));
  check(packet.type == 2 && packet.code == 1 && packet.size == static_cast<int>(sizeof payload));
  check(std::memcmp(packet.data, payload, sizeof payload) == 0);
  check(cf_ring_used(ring) == 0);
  return 0;
}
