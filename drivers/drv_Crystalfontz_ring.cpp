/*
 * Builds outgoing packets and recovers incoming ones from a byte stream that may start mid-packet
 * or carry noise. Received bytes enter through cf_ring_push, and cf_ring_take then checks header,
 * length and CRC in place, moving the read index only to discard a byte or consume a whole packet.
 * Both directions share crc_step, so they agree on the checksum.
 */
#include "drivers/drv_Crystalfontz_ring.h"

#include "core/log.h"

namespace {

unsigned char at(const CfRing& ring, int offset) {
  // The cast wraps the sum at 256: with read at 250, offset 10 gives slot 4.
  return ring.bytes[static_cast<uint8_t>(ring.read + offset)];
}

uint16_t crc_step(uint16_t crc, unsigned char byte) {
  crc ^= byte;
  for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0x8408) : crc >> 1;
  return crc;
}

// The CRC of the first length bytes of the ring.
uint16_t ring_crc(const CfRing& ring, int length) {
  uint16_t crc = 0xFFFF;
  for (int i = 0; i < length; ++i) crc = crc_step(crc, at(ring, i));
  return static_cast<uint16_t>(~crc);
}

void drop_first(CfRing& ring) {
  log_debug("drv_Crystalfontz: dropping garbage byte %02x", at(ring, 0));
  ++ring.read;
}

}  // namespace

uint16_t cf_crc(const unsigned char* data, std::size_t length) {
  uint16_t crc = 0xFFFF;
  for (std::size_t i = 0; i < length; ++i) crc = crc_step(crc, data[i]);
  return static_cast<uint16_t>(~crc);
}

std::string cf_packet(int code, const unsigned char* data, int length) {
  std::string packet;
  packet += static_cast<char>(code & 0x3F);
  packet += static_cast<char>(length);
  if (length > 0) packet.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
  // Computed before the CRC bytes are appended, since it covers only header and data.
  uint16_t crc = cf_crc(reinterpret_cast<const unsigned char*>(packet.data()), packet.size());
  packet += static_cast<char>(crc & 0xFF);
  packet += static_cast<char>(crc >> 8);
  return packet;
}

// Stays right after write wraps: write 3 and read 250 give -247, which becomes 9.
int cf_ring_used(const CfRing& ring) { return static_cast<uint8_t>(ring.write - ring.read); }
int cf_ring_free(const CfRing& ring) { return kCfRingSize - 1 - cf_ring_used(ring); }

int cf_ring_push(CfRing& ring, const unsigned char* data, int length) {
  int n = length < cf_ring_free(ring) ? length : cf_ring_free(ring);
  for (int i = 0; i < n; ++i) ring.bytes[ring.write++] = data[i];
  return n > 0 ? n : 0;
}

bool cf_ring_take(CfRing& ring, CfPacket& packet) {
  // Four bytes are the shortest packet: header, length and two CRC bytes.
  while (cf_ring_used(ring) >= 4) {
    int size = at(ring, 1);
    if ((at(ring, 0) & 0xC0) == 0 || size > kCfMaxData) {
      drop_first(ring);
      continue;
    }
    if (cf_ring_used(ring) < size + 4) return false;
    uint16_t crc = ring_crc(ring, size + 2);
    if (at(ring, size + 2) != (crc & 0xFF) || at(ring, size + 3) != (crc >> 8)) {
      // Only one byte goes, because a real packet may begin inside the rejected one.
      drop_first(ring);
      continue;
    }
    packet.type = at(ring, 0) >> 6;
    packet.code = at(ring, 0) & 0x3F;
    packet.size = size;
    for (int i = 0; i < size; ++i) packet.data[i] = at(ring, 2 + i);
    packet.data[size] = 0;
    ring.read = static_cast<uint8_t>(ring.read + size + 4);
    return true;
  }
  return false;
}
