// A TCP client for the line dialogues of the pop3 and imon plugins.
//
// Every wait (connect, send, receive) is bounded: all waits after open() or
// restart_budget() share one budget of a few seconds, so a peer that stalls,
// trickles or never ends its line costs at most that much. While the main
// loop runs, the dialogues run on helper threads (plugins/peer_job.h) and
// cost the display nothing. Sends never raise SIGPIPE.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

enum class LineFailure { kNone, kLookup, kSocket, kConnect, kClosed, kTimeout, kOverflow, kIo };

class LineClient {
 public:
  LineClient() = default;
  ~LineClient() { close(); }
  LineClient(const LineClient&) = delete;
  LineClient& operator=(const LineClient&) = delete;

  // Resolves host (a dotted address or a name) and connects to port within a
  // fresh budget, with TCP_NODELAY when no_delay. Returns 0, or -1 with
  // failure() kLookup, kSocket or kConnect and reason() set.
  int open(const char* host, int port, bool no_delay);
  void close();
  bool is_open() const { return fd_ >= 0; }

  // Every later wait ends by now + ms (the wait limit when negative).
  void restart_budget(int ms = -1);

  // Sends all of text. Returns 0, or -1 (kClosed, kTimeout, kIo).
  int send_text(std::string_view text);

  // Receives until the pending bytes hold "\r\n" within the first max bytes.
  // line gets the text before it; what follows stays for the next read.
  // Returns 0, or -1 (kClosed, kTimeout, kOverflow when max bytes hold no
  // line end, kIo).
  int read_line(std::string& line, std::size_t max);

  // Receives until complete(text) holds for everything received so far.
  // Returns 0, or -1 (kClosed, kTimeout, kOverflow after max bytes, kIo)
  // with text holding what did arrive.
  int read_until(std::string& text, std::size_t max, bool (*complete)(std::string_view));

  LineFailure failure() const { return failure_; }
  // The last failure in words: the system's error text, or "connection
  // closed", "timed out", "reply too long".
  const char* reason() const { return reason_.c_str(); }

 private:
  int fail(LineFailure failure, const char* reason);
  int fail_errno(LineFailure failure);
  int wait_for(short events);
  int connect_to(const void* address, unsigned length, int family, bool no_delay);
  int receive_more(std::size_t max);

  int fd_ = -1;
  long long deadline_ms_ = 0;  // monotonic milliseconds
  std::string pending_;        // received, not yet handed out
  LineFailure failure_ = LineFailure::kNone;
  std::string reason_;
};

// The budget of the waits (5000 ms unless changed); tests shorten it.
void line_client_set_wait_limit_ms(int ms);
int line_client_wait_limit_ms();

// While interrupted, every wait of every client ends at once as if its
// budget had run out: conversations on helper threads end within
// microseconds when the program stops.
void line_client_interrupt(bool on);
