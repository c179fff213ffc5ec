/*
 * Plays the module's end of a serial line. Each service call drains the pty into a buffer and
 * decodes it until no complete command is left, as a plain byte stream for protocol 1 and as
 * CRC-framed packets otherwise. Decoded commands are logged and change the screen, the characters
 * and the settings. Only packets are answered, and the one-shot faults are applied on that path;
 * reports go straight to the line, so an armed fault waits for the next answer.
 */
#include "tests/sim/sim_crystalfontz.h"

#include "drivers/drv_Crystalfontz_ring.h"

namespace {

struct Geometry {
  int model, rows, cols, protocol;
};
constexpr Geometry kGeometry[] = {{626, 2, 16, 1}, {631, 2, 20, 3}, {632, 2, 16, 1}, {633, 2, 16, 2},
                                  {634, 4, 20, 1}, {635, 4, 20, 3}, {636, 2, 16, 1}};

// The type goes into the top two bits of the first byte after cf_packet has framed the data, so
// the CRC must be computed again over all but the last two bytes and stored low byte first. Type 1
// with code 6 starts with 0x46, type 2 with code 0 with 0x80.
std::string reply(int type, int code, const std::string& data) {
  std::string packet =
      cf_packet(code, reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
  packet[0] = static_cast<char>((type << 6) | (code & 0x3F));
  uint16_t crc = cf_crc(reinterpret_cast<const unsigned char*>(packet.data()), packet.size() - 2);
  packet[packet.size() - 2] = static_cast<char>(crc & 0xFF);
  packet[packet.size() - 1] = static_cast<char>(crc >> 8);
  return packet;
}

}  // namespace

// A model missing from the table keeps the initial 2 x 16 size and protocol 2.
SimCrystalfontz::SimCrystalfontz(PtyPair& pty, int model) : pty_(pty), model_(model), protocol_(2), rows_(2), cols_(16) {
  for (const Geometry& g : kGeometry) {
    if (g.model != model) continue;
    rows_ = g.rows;
    cols_ = g.cols;
    protocol_ = g.protocol;
  }
  identification = "CFA" + std::to_string(model) + ":h1.5,k1.9";
  clear_screen();
  // The callback captures this, so the destructor has to withdraw it.
  pty_.serve([this] { service(); });
}

SimCrystalfontz::~SimCrystalfontz() { pty_.serve(nullptr); }

void SimCrystalfontz::report_key(int code) { send_raw(reply(2, 0, std::string(1, static_cast<char>(code)))); }

// Ticks travel low byte first: 1000 (0x03E8) goes out as E8 03.
void SimCrystalfontz::report_fan(int fan, int cycles, int ticks) {
  send_raw(reply(2, 1,
                 {static_cast<char>(fan), static_cast<char>(cycles), static_cast<char>(ticks & 0xFF),
                  static_cast<char>(ticks >> 8)}));
}

void SimCrystalfontz::report_temperature(int sensor, int raw, int crc_status) {
  send_raw(reply(2, 2,
                 {static_cast<char>(sensor), static_cast<char>(raw & 0xFF), static_cast<char>(raw >> 8),
                  static_cast<char>(crc_status)}));
}

void SimCrystalfontz::send_raw(const std::string& bytes) { pty_.send(bytes); }

int SimCrystalfontz::count(int code) const {
  int n = 0;
  for (const Command& c : commands_) n += c.code == code;
  return n;
}

// An empty result can also mean a command that carried no data; count tells the two apart.
std::string SimCrystalfontz::last(int code) const {
  for (auto c = commands_.rbegin(); c != commands_.rend(); ++c)
    if (c->code == code) return c->data;
  return "";
}

std::string SimCrystalfontz::screen() const {
  std::string text;
  for (const std::string& line : screen_) text += (text.empty() ? "" : "\n") + line;
  return text;
}

void SimCrystalfontz::service() {
  // The second half of a split answer waits for one more read.
  if (!deferred_.empty() && --deferred_wait_ == 0) {
    // The count starts at 2 when an answer is split, so the next service only lowers it to 1 and
    // the one after that sends the rest.
    pty_.send(deferred_);
    deferred_.clear();
  }
  std::string bytes = pty_.read_available();
  received_ += bytes;
  pending_ += bytes;
  // The decoders do the work in the condition: true means bytes were consumed, false that the rest
  // is incomplete and stays in pending_ for a later call.
  while (protocol_ == 1 ? take_stream() : take_packet()) {
  }
}

void SimCrystalfontz::clear_screen() {
  screen_.assign(static_cast<std::size_t>(rows_), std::string(static_cast<std::size_t>(cols_), ' '));
}

// Clips instead of wrapping: 20 characters at column 0 of a 16-column row keep the first 16, and a
// negative column loses the characters left of the edge.
void SimCrystalfontz::put(int row, int col, const std::string& text) {
  if (row < 0 || row >= rows_) return;
  for (std::size_t i = 0; i < text.size() && col + static_cast<int>(i) < cols_; ++i)
    if (col + static_cast<int>(i) >= 0)
      screen_[static_cast<std::size_t>(row)][static_cast<std::size_t>(col) + i] = text[i];
}

// One control code with its arguments or one character of the byte stream.
bool SimCrystalfontz::take_stream() {
  if (pending_.empty()) return false;
  unsigned char code = static_cast<unsigned char>(pending_[0]);
  // Lengths include the code byte itself: 17 carries a column and a row, 25 an index and 8 bitmap
  // rows.
  std::size_t needed = code == 14 || code == 15 ? 2 : code == 17 ? 3 : code == 25 ? 10 : 1;
  if (pending_.size() < needed) return false;
  std::string args = pending_.substr(1, needed - 1);
  pending_.erase(0, needed);
  switch (code) {
    case 1:
      cursor_row_ = cursor_col_ = 0;
      break;
    case 12:
      clear_screen();
      cursor_row_ = cursor_col_ = 0;
      break;
    case 14:
      backlight = static_cast<unsigned char>(args[0]);
      break;
    case 15:
      contrast = static_cast<unsigned char>(args[0]);
      break;
    case 17:
      cursor_col_ = args[0];
      cursor_row_ = args[1];
      break;
    case 25:
      characters[args[0]] = args.substr(1);
      break;
    case 4:
    case 20:
    case 24:
      break;
    default:
      // The cursor moves on even past the right edge, where put drops the character; it does not
      // go to the next row by itself.
      put(cursor_row_, cursor_col_++, std::string(1, static_cast<char>(code)));
  }
  commands_.push_back({code, args});
  return true;
}

// One packet from the driver: executed and answered, or its first byte
// dropped when the CRC does not match.
bool SimCrystalfontz::take_packet() {
  // The smallest packet has 4 bytes: code, length and two CRC bytes.
  if (pending_.size() < 4) return false;
  std::size_t size = static_cast<unsigned char>(pending_[1]);
  if (pending_.size() < size + 4) return false;
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(pending_.data());
  uint16_t crc = cf_crc(bytes, size + 2);
  if (bytes[size + 2] != (crc & 0xFF) || bytes[size + 3] != (crc >> 8)) {
    ++bad_crcs;
    // Dropping one byte and trying again lets the decoder find the next packet start inside the
    // rejected bytes, so one damaged packet can raise bad_crcs more than once.
    pending_.erase(0, 1);
    return true;
  }
  int code = bytes[0] & 0x3F;
  std::string data = pending_.substr(2, size);
  pending_.erase(0, size + 4);
  commands_.push_back({code, data});
  execute(code, data);
  return true;
}

void SimCrystalfontz::execute(int code, const std::string& data) {
  // A byte the packet did not carry reads as 0.
  auto byte = [&](std::size_t i) { return i < data.size() ? static_cast<unsigned char>(data[i]) : 0; };
  std::string answer_data;
  switch (code) {
    case 1:
      answer_data = identification;
      break;
    case 6:
      clear_screen();
      break;
    case 7:
    case 8:
      put(code - 7, 0, data);
      break;
    case 9:
      characters[byte(0)] = data.substr(1);
      break;
    case 13:
      // The 635 takes 0..254; it refuses 255 with an error report.
      if (model_ == 635 && byte(0) == 255) {
        if (!silent) answer(reply(3, code, ""));
        // Leaves before the assignment and the normal answer, so the old contrast stays.
        return;
      }
      contrast = byte(0);
      break;
    case 14:
      backlight = byte(0);
      break;
    case 17:
      for (int i = 0; i < 4; ++i) fan_power[i] = byte(static_cast<std::size_t>(i));
      break;
    case 18: {
      // The answer is the index and 8 address bytes; an index without a device gets eight zeros.
      answer_data = std::string(9, '\0');
      answer_data[0] = static_cast<char>(byte(0));
      auto found = one_wire.find(byte(0));
      if (found != one_wire.end()) answer_data.replace(1, 8, reinterpret_cast<const char*>(found->second.data()), 8);
      break;
    }
    case 31:
      put(byte(1), byte(0), data.substr(2));
      break;
    case 34:
      if (byte(0) < 13) gpio[byte(0)] = byte(1);
      break;
  }
  if (code == 0) answer_data = data;  // a ping returns its data
  if (code == 18 && one_wire_silent) return;
  // Silence comes after execution, so the state and the log still follow the driver. Codes without
  // a case above are acknowledged with empty data.
  if (!silent) answer(reply(1, code, answer_data));
}

// Fan power, GPIO values, the cursor and the command log survive.
void SimCrystalfontz::lose_power() {
  clear_screen();
  characters.clear();
  contrast = backlight = -1;
}

// The order matters: garbage goes in front, the flip then hits the last CRC byte, and the split
// cuts the result. A 4-byte packet with garbage has 5 bytes, 2 sent now and 3 later. Each flag is
// cleared here, so it affects one answer.
void SimCrystalfontz::answer(std::string packet) {
  if (garbage_next >= 0) packet.insert(0, 1, static_cast<char>(garbage_next));
  if (bad_crc_next) packet.back() = static_cast<char>(packet.back() ^ 0x5A);
  garbage_next = -1;
  bad_crc_next = false;
  if (split_next) {
    split_next = false;
    deferred_ = packet.substr(packet.size() / 2);
    deferred_wait_ = 2;
    packet.resize(packet.size() / 2);
  }
  pty_.send(packet);
}
