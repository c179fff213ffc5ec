// A simulated EA232graphic module on the master side of a pseudo-terminal:
// it decodes the command stream of its protocol variant (clear, contrast,
// bitmap, output), keeps the picture and remembers every command.
#pragma once

#include <string>
#include <vector>

class SimEa232 {
 public:
  struct Bitmap {
    int x, y, width, height;
    int data_bytes;
    bool operator==(const Bitmap&) const = default;
  };

  SimEa232(int protocol, int width, int height);

  // Decodes bytes as the module's line delivers them (commands may arrive
  // in pieces).
  void feed(const std::string& bytes);

  int clears() const { return clears_; }
  const std::vector<int>& contrasts() const { return contrasts_; }
  const std::vector<Bitmap>& bitmaps() const { return bitmaps_; }
  // Output commands as (number, state).
  const std::vector<std::pair<int, int>>& outputs() const { return outputs_; }
  // Bytes that fit no command.
  int garbage() const { return garbage_; }
  // The picture, '#' dark.
  std::vector<std::string> picture() const { return pixels_; }
  void forget() {
    bitmaps_.clear();
    outputs_.clear();
    contrasts_.clear();
  }

 private:
  // Length of the complete command at the front of pending_, 0 when more is
  // needed, -1 when the first byte starts none.
  int complete() const;
  void execute(const std::string& command);

  int protocol_;
  std::string pending_;
  std::vector<std::string> pixels_;
  int clears_ = 0, garbage_ = 0;
  std::vector<int> contrasts_;
  std::vector<Bitmap> bitmaps_;
  std::vector<std::pair<int, int>> outputs_;
};
