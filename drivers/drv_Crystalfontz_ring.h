// The packets of the Crystalfontz packet protocols and the receive ring that
// collects them from the line. Kept apart from the driver so that the
// receive path runs without a port (fuzzing, tests).
//
// Packet: type (bits 7..6) and code (bits 5..0), data length n (0..16 on
// receive), n data bytes, CRC-16/X-25 of the bytes before it, low byte first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr int kCfMaxData = 16;      // longest data part accepted on receive
inline constexpr int kCfRingSize = 256;

// A received packet; data is terminated by a 0 after its length bytes.
struct CfPacket {
  int type = 0;   // 1 response, 2 report, 3 error response
  int code = 0;
  int size = 0;   // data length, 0 .. kCfMaxData
  unsigned char data[kCfMaxData + 1] = {};
};

// Bytes from the line waiting to become packets. The indexes wrap at the
// ring size; one slot stays free so that a full ring differs from an empty
// one.
struct CfRing {
  unsigned char bytes[kCfRingSize] = {};
  uint8_t read = 0, write = 0;
};

// CRC-16/X-25: polynomial 0x8408 (reflected 0x1021), start 0xFFFF,
// complemented result.
uint16_t cf_crc(const unsigned char* data, std::size_t length);

// The bytes of a command packet (type 0) with code and data, CRC included.
std::string cf_packet(int code, const unsigned char* data, int length);

// Bytes in the ring, and room left.
int cf_ring_used(const CfRing& ring);
int cf_ring_free(const CfRing& ring);

// Appends at most cf_ring_free bytes of data. Returns the number appended.
int cf_ring_push(CfRing& ring, const unsigned char* data, int length);

// Takes the first complete packet out of the ring into packet and returns
// true. Bytes that cannot start a packet (type 0, a length above 16, a CRC
// mismatch) are dropped one at a time with a debug line; false when no
// complete packet is left (an incomplete one stays for later).
bool cf_ring_take(CfRing& ring, CfPacket& packet);
