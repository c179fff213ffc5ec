// A pseudo-terminal pair for serial display tests: the driver opens the
// slave's path as its "Port", and a simulated module reads and answers on
// the master side, byte for byte as the module would on a real line.
#pragma once

#include <functional>
#include <string>

class PtyPair {
 public:
  // Opens a master in raw mode and unlocks its slave; ok() tells whether it
  // worked.
  PtyPair();
  ~PtyPair();
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  bool ok() const { return master_ >= 0; }
  // The slave's path (/dev/pts/N), for the driver's "Port".
  const std::string& slave_path() const { return slave_; }
  int master() const { return master_; }

  // Everything the driver has written so far (non-blocking; waits up to
  // wait_ms for the first byte).
  std::string read_available(int wait_ms = 0);
  // Sends bytes to the driver. Returns false when not all were written.
  bool send(const std::string& bytes);
  // Closes the master side: the line breaks under the driver.
  void hang_up();

  // From now on calls service after every write and before every read and
  // poll that goes through the device seam, until serve(nullptr) or the
  // pair goes away. A simulated module on the master side then answers in
  // step with the driver, in the test's own thread and without real waits.
  // One pair serves at a time; the seam's earlier operations come back.
  void serve(std::function<void()> service);

 private:
  int master_ = -1;
  std::string slave_;
};
