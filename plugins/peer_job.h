// One conversation with a peer (a mail server, a router's daemon) on a
// helper thread, so that the main loop never waits for a peer: the plugin
// answers with its last value while the conversation is in progress and
// takes the new one at a later call.
//
// The work must touch only what the plugin leaves alone until the job is
// collected; it must not evaluate expressions or read the configuration.
// Its log lines are kept and written by collect() in the main thread. The
// thread has every signal blocked, so signals still reach the main loop.
#pragma once

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "core/log.h"

class PeerJob {
 public:
  PeerJob() = default;
  ~PeerJob() { finish(); }
  PeerJob(const PeerJob&) = delete;
  PeerJob& operator=(const PeerJob&) = delete;

  // Started and not collected yet.
  bool busy() const { return thread_.joinable(); }

  // Runs work on a new thread; the job must not be busy.
  void start(std::function<void()> work);

  // When the work has ended: joins it, writes its log lines and returns
  // true (once per job). Otherwise false.
  bool collect();

  // Interrupts the work's waits for its peer and joins it; its lines are
  // dropped. For the plugin's exit.
  void finish();

 private:
  std::thread thread_;
  std::atomic<bool> done_{false};
  std::vector<LogLine> lines_;
};

// Whether conversations go to helper threads: while the main loop runs.
// Before it (the expression prompt, start-up) they run to their end in the
// call, as the caller waits for the answer anyway.
bool peer_jobs_in_background();
