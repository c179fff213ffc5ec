// LEDMatrix: an 80x32 two-colour LED matrix on the network. Every blit sends
// the whole picture as one UDP datagram and waits for the matrix to
// acknowledge it, resending up to ten times.
//
// Frame: byte 0 is 2, then 32 rows of 20 bytes; pixel (y, x) is the bit pair
// of byte 1 + y * 20 + x / 4 at 7 - 2k (green) and 6 - 2k (red), k = x % 4.
// The matrix answers 3 2 to acknowledge; a reply starting with 4 is no error
// but no acknowledgement either. Replies are taken only from the matrix's
// own address and port: anyone else on the network could otherwise confirm
// frames that never arrived. A frame that no send gets acknowledged, or a
// peer that the network refuses, makes the display gone: the frame is then
// offered once per retry until the matrix answers again.
//
// Display section keys: "IPAddress" (required), "Port" (default 4711, the
// matrix's port and the local one), "font" (default "6x8").
#include <netdb.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "core/cfg.h"
#include "core/clock.h"
#include "core/datagram_io.h"
#include "core/flags.h"
#include "core/log.h"
#include "drivers/generic/drv.h"
#include "drivers/generic/layers/graphic.h"
#include "drivers/generic/picture/preview.h"

namespace {

constexpr const char* kName = "LEDMatrix";
constexpr int kCols = 80, kRows = 32;
constexpr int kRowBytes = kCols / 4;
constexpr int kFrameBytes = 1 + kRows * kRowBytes;  // 641
constexpr unsigned char kFrameCommand = 2;
constexpr unsigned char kReplyAck[] = {3, 2};
constexpr unsigned char kReplyNoAck = 4;
constexpr int kReplyWaitMs = 100;
constexpr int kMaxSends = 10;
constexpr int kDefaultPort = 4711;

struct LedMatrix {
  DatagramFd socket;                // the UDP socket, bound to the port on all local addresses
  sockaddr_in peer{};               // the matrix
  unsigned char frame[kFrameBytes] = {};
};
LedMatrix matrix;

int ledmatrix_list() { return 0; }

void set_pixel(int y, int x, RGBA colour) {
  unsigned char& byte = matrix.frame[1 + y * kRowBytes + x / 4];
  int k = x % 4;
  unsigned char green = static_cast<unsigned char>(1 << (7 - 2 * k)), red = static_cast<unsigned char>(1 << (6 - 2 * k));
  byte = static_cast<unsigned char>((byte & ~(green | red)) | (colour.G >= 128 ? green : 0) | (colour.R >= 128 ? red : 0));
}

// A signal asked the running program to stop: no more waiting for replies.
bool stopping() { return stop_request != 0 && main_loop_running != 0; }

// Errors by which the network says that the matrix is not there.
bool peer_unreachable(int error) {
  return error == ECONNREFUSED || error == EHOSTUNREACH || error == ENETUNREACH || error == EHOSTDOWN ||
         error == ENETDOWN;
}

bool from_matrix(const sockaddr_in& sender) {
  return sender.sin_family == AF_INET && sender.sin_addr.s_addr == matrix.peer.sin_addr.s_addr &&
         sender.sin_port == matrix.peer.sin_port;
}

// Waits up to kReplyWaitMs of the program's clock for a reply of the
// matrix; true when it acknowledged the frame. Datagrams of other senders
// are dropped and the wait goes on for the rest of the time.
bool await_ack() {
  const int64_t deadline = clock_now_ms() + kReplyWaitMs;
  for (;;) {
    int64_t left = deadline - clock_now_ms();
    int ready = datagram_wait(matrix.socket.get(), left > 0 ? static_cast<int>(left) : 0);
    if (ready < 0 && errno == EINTR && !stopping()) continue;
    if (ready < 0 && errno != EINTR) {
      log_error("%s: Select error: %s", kName, std::strerror(errno));
      return false;
    }
    if (stopping() || ready <= 0) return false;
    unsigned char reply[256];
    sockaddr_in sender{};
    ssize_t n = datagram_receive(matrix.socket.get(), reply, sizeof reply, &sender);
    if (n < 0 && peer_unreachable(errno)) {
      drv_gone(std::strerror(errno));
      return false;
    }
    if (n < 0) {
      log_error("%s: Receive error: %s", kName, std::strerror(errno));
      return false;
    }
    if (!from_matrix(sender)) {
      log_debug("%s: ignoring a datagram that is not from the matrix", kName);
      continue;
    }
    if (n >= 2 && reply[0] == kReplyAck[0] && reply[1] == kReplyAck[1]) return true;
    if (n < 1 || reply[0] != kReplyNoAck) log_error("%s: Unexpected reply message", kName);
    return false;
  }
}

// Sends the frame up to sends times until the matrix acknowledges it.
// true when it did; a refusing network or a stop request ends the tries.
bool send_frame(int sends) {
  matrix.frame[0] = kFrameCommand;
  for (int send = 0; send < sends && !stopping(); ++send) {
    ssize_t sent = datagram_send(matrix.socket.get(), matrix.frame, kFrameBytes, matrix.peer);
    if (sent < 0 && peer_unreachable(errno)) {
      drv_gone(std::strerror(errno));
      return false;
    }
    if (sent != kFrameBytes) log_error("%s: sendto error on socket", kName);
    if (await_ack()) return true;
    if (drv_is_gone()) return false;
  }
  return false;
}

void ledmatrix_blit(int row, int col, int height, int width) {
  for (int y = row; y < row + height; ++y) {
    for (int x = col; x < col + width; ++x) set_pixel(y, x, graphic_layer_rgb(y, x));
  }
  if (send_frame(kMaxSends) || drv_is_gone() || stopping()) return;
  drv_gone("display reply timeout");
}

// The matrix is back when it acknowledges the picture it should show.
int ledmatrix_reopen() {
  for (int y = 0; y < kRows; ++y) {
    for (int x = 0; x < kCols; ++x) set_pixel(y, x, graphic_layer_rgb(y, x));
  }
  return send_frame(1) ? 0 : -1;
}

int read_port(const char* section) {
  int port = kDefaultPort;
  if (config_number(section, "Port", kDefaultPort, 0, 65535, &port) != 0) {
    log_info("%s: port set to %d", kName, port);
  } else {
    log_info("%s: using default port %d", kName, port);
  }
  return port;
}

// Resolves the matrix, creates the socket and binds the port locally.
int open_socket(const std::string& host, int port) {
  log_info("%s: contacting %s", kName, host.c_str());
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  if (int status = getaddrinfo(host.c_str(), nullptr, &hints, &found); status != 0) {
    log_error("%s: unable to resolve hostname %s: %s", kName, host.c_str(), gai_strerror(status));
    return -1;
  }
  matrix.peer = *reinterpret_cast<const sockaddr_in*>(found->ai_addr);
  matrix.peer.sin_port = htons(static_cast<uint16_t>(port));
  freeaddrinfo(found);
  matrix.socket.reset(datagram_open());
  if (!matrix.socket.is_open()) {
    log_error("%s: could not create socket: %s", kName, std::strerror(errno));
    return -1;
  }
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  local.sin_port = htons(static_cast<uint16_t>(port));
  if (datagram_bind(matrix.socket.get(), local) < 0) {
    log_error("%s: can't bind local address: %s", kName, std::strerror(errno));
    matrix.socket.reset();
    return -1;
  }
  // Connected, the socket hears the network say that the matrix refuses
  // (ECONNREFUSED) or cannot be reached; without it those stay silent.
  if (datagram_connect(matrix.socket.get(), matrix.peer) < 0)
    log_debug("%s: connect: %s", kName, std::strerror(errno));
  return 0;
}

// What the configure step read: the matrix and its port.
struct LedMatrixSettings {
  std::string host;  // "IPAddress"
  int port = 0;      // "Port"
};
LedMatrixSettings configured;

int close_socket() {
  matrix.socket.reset();
  return 0;
}

int ledmatrix_configure(const char* section) {
  matrix = LedMatrix();
  configured = LedMatrixSettings();
  configured.host = config_get(section, "IPAddress", "").value_or("");
  if (configured.host.empty()) {
    log_error("%s: no '%s.IPAddress' entry from %s", kName, section, config_source());
    return -1;
  }
  configured.port = read_port(section);
  if (graphic_read_font(kName, section, false) < 0) return -1;
  return graphic_layer_configure(section, kName);
}

int ledmatrix_init(const char* section, int quiet) {
  GraphicDisplay display;
  display.rows = kRows;
  display.cols = kCols;
  display.xres = XRES;
  display.yres = YRES;
  display.blit = ledmatrix_blit;
  if (preview_active()) return preview_graphic_start(section, kName, display);
  if (open_socket(configured.host, configured.port) < 0) return -1;
  drv_hold(close_socket);
  drv_set_reopen(ledmatrix_reopen);
  return graphic_layer_start(section, kName, display);
}

int ledmatrix_quit(int quiet) {
  log_info("%s: shutting down.", kName);
  graphic_layer_quit();
  matrix.socket.reset();
  return 0;
}

}  // namespace

extern const Driver drv_LEDMatrix = {kName, ledmatrix_list, ledmatrix_init, ledmatrix_quit, ledmatrix_configure};
