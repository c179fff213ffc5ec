/*
 * Runs work on a thread that alone touches lines_ until it is joined; done_ is set last, so
 * collect() joins without waiting for the peer.
 */
#include "plugins/peer_job.h"

#include <signal.h>

#include "core/flags.h"
#include "plugins/line_client.h"

void PeerJob::start(std::function<void()> work) {
  done_ = false;
  lines_.clear();
  sigset_t all, saved;
  sigfillset(&all);
  // The thread inherits the mask it is created with.
  pthread_sigmask(SIG_SETMASK, &all, &saved);
  thread_ = std::thread([this, work = std::move(work)] {
    log_capture_thread(&lines_);
    work();
    log_capture_thread(nullptr);
    done_ = true;
  });
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

bool PeerJob::collect() {
  if (!thread_.joinable() || !done_) return false;
  thread_.join();
  log_replay(lines_);
  lines_.clear();
  return true;
}

void PeerJob::finish() {
  if (!thread_.joinable()) return;
  // The interruption reaches every client's waits, not just this job's, and is lifted only after
  // the join so that the work cannot start a fresh wait.
  line_client_interrupt(true);
  thread_.join();
  line_client_interrupt(false);
  lines_.clear();
}

bool peer_jobs_in_background() { return main_loop_running != 0; }
