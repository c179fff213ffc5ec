// A Debian guest under QEMU for the tests that need the real systemd, kernel
// and udev: its disk image is built by make_image.sh, it boots from the
// kernel and initrd beside the image with the disk opened as a snapshot (so
// every boot of a run starts from the same image and nothing is written
// back), it has no network, and the test reaches it through two sockets:
// the QEMU guest agent (commands run in the guest) and QMP (the machine
// itself: devices plugged and unplugged).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace guest {

// What the guest runs on.
struct Machine {
  std::string qemu;               // qemu-system-x86_64 or qemu-system-aarch64
  std::vector<std::string> args;  // the machine, processor and accelerator
  std::string console;            // the kernel's console device
  std::string bus;                // "pci" or "device" (virtio on MMIO): the virtio devices' suffix
};
// The machine for a Debian architecture (amd64, arm64), with KVM only when
// STATORIUM_GUEST_KVM=1 (the KVM of a nested virtual machine may not boot a
// stock kernel; software emulation always does).
Machine machine_for(const std::string& arch);

// Why a guest cannot run on this machine ("" when it can): not root, or a
// program the guest tests need is missing.
std::string cannot_run(const Machine& machine);

// Builds the image for arch into dir with the package deb; returns "" or
// the reason it failed (the last lines of the builder's output).
std::string build_image(const std::string& arch, const std::string& dir, const std::string& deb);

// Packs the build tree build_dir into dir with cpack; returns the package's
// path, or "" (cpack's output is in dir/cpack.log).
std::string pack(const std::string& build_dir, const std::string& dir);

// A finished command in the guest.
struct Exec {
  int status = -1;  // exit status; -1 when it did not end in time or could not start
  std::string out, err;
};

class Guest {
 public:
  Guest() = default;
  // Quits QEMU (and kills it if it does not end), closes the sockets and
  // removes them.
  ~Guest();
  Guest(const Guest&) = delete;
  Guest& operator=(const Guest&) = delete;

  // Starts QEMU on the image in image_dir with extra device arguments, its
  // sockets and console log in run_dir. Returns "" once the machine runs
  // and QMP answers, else the reason. QEMU dies with the test process.
  std::string start(const Machine& machine, const std::string& image_dir, const std::string& run_dir,
                    const std::vector<std::string>& extra);
  // Waits until the agent answers (the guest has booted far enough);
  // false after timeout_s.
  bool wait_agent(int timeout_s);
  // Runs command with /bin/sh -c in the guest, input on its standard input;
  // waits at most timeout_s for it to end.
  Exec run(const std::string& command, int timeout_s = 60, const std::string& input = "");
  // One QMP command (JSON text); returns its answer line, events skipped
  // (and kept for wait_event), or "" when none came in timeout_s.
  std::string qmp(const std::string& command, int timeout_s = 10);
  // Waits for a QMP event by name, also one that came before; true when it
  // came.
  bool wait_event(const std::string& name, int timeout_s);
  // The guest's boot id ("" when the agent does not answer).
  std::string boot_id();
  // The journal's last position. Journal reads take every unit's lines
  // after a cursor and filter them here: a -u match after a cursor that
  // does not match it may lose the first matching entry.
  std::string journal_cursor();
  // The journal after cursor, with monotonic time stamps; options are
  // added to journalctl's ("-k": the kernel's lines only).
  std::string journal_after(const std::string& cursor, const std::string& options = "");
  // Waits until a line after cursor matches pattern (an ECMAScript regular
  // expression); returns that line, or "" after timeout_s.
  std::string wait_journal(const std::string& cursor, const std::string& pattern, int timeout_s);
  // The console's output so far (for messages when something fails).
  std::string console_tail(std::size_t bytes = 3000) const;
  bool running() const { return pid_ > 0; }

 private:
  bool agent_sync(int timeout_ms);
  std::string agent_call(const std::string& command, int timeout_ms);
  bool read_line(int fd, std::string& buffer, std::string& line, int timeout_ms);

  pid_t pid_ = -1;
  int qmp_ = -1, agent_ = -1;
  std::string qmp_buffer_, agent_buffer_;
  std::vector<std::string> events_;
  std::string run_dir_;
  long sync_id_ = 0;
};

// Text helpers for the JSON the agent and QMP answer with.
std::string json_string(const std::string& text);  // a quoted JSON string
// The value of "key" in a flat reply: a number, true/false or a string
// (unquoted); "" when absent.
std::string json_value(const std::string& reply, const std::string& key);
std::string base64_encode(const std::string& bytes);
std::string base64_decode(const std::string& text);

// Time since the test program started, in seconds, for the step times the
// tests print.
double seconds_since(double start);
double now_s();

}  // namespace guest
