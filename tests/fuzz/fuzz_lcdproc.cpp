// Fuzz target of the LCDproc client protocol: the input is what two clients
// send (lines; a byte 0x01 switches to the other client), handed to the
// protocol line by line, with a frame of the rotation and a rendering of the
// screen on the display after every few lines and key presses in between.
#include <cstddef>
#include <cstdint>
#include <string>

#include "program/lcdproc_screens.h"
#include "program/lcdproc_session.h"
#include "tests/fuzz/fuzz_quiet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = (fuzz_silence_log(), true);
  (void)quiet;
  LcdState state;
  state.default_duration = 2;
  LcdClient* clients[2] = {lcdproc_client_add(state), lcdproc_client_add(state)};
  int who = 0, lines = 0;
  std::string line;
  auto step = [&] {
    if (line.size() <= kLcdMaxLine) lcdproc_line(state, clients[who], line);
    line.clear();
    if (++lines % 4 != 0) return;
    lcdproc_frame(state);
    if (state.current != nullptr) lcdproc_render(state, *state.current, 4, 20, -1);
    lcdproc_key(state, lines % 8 == 0 ? "Enter" : "Up");
    for (LcdClient* c : clients) c->out.clear();
  };
  for (size_t i = 0; i < size; ++i) {
    char c = static_cast<char>(data[i]);
    if (c == '\x01') {
      who = 1 - who;
    } else if (c == '\n') {
      step();
    } else {
      line += c;
    }
  }
  step();
  if (size > 0 && data[0] == 'x') lcdproc_client_remove(state, clients[1]);
  for (int i = 0; i < 4; ++i) lcdproc_frame(state);
  if (state.current != nullptr) lcdproc_render(state, *state.current, 4, 20, 0xff);
  return 0;
}
