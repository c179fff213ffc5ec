// The single-driver program statorium-lcd2usb: it lists its one driver, is
// linked with the system's shared libusb, and ends with status 1 when no
// adapter is plugged in.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "tests/e2e/run_program.h"

namespace {

// Runs the command through the shell and gathers its standard output in pieces of at most 511
// characters, so long lines come back whole. The exit status is dropped, and a pipe that cannot be
// opened gives an empty string.
std::string command_output(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  pclose(pipe);
  return out;
}

TEST(Lcd2usbProgram, ListsExactlyItsDriver) {
  ProgramRun run = run_program({"-l"}, "", 10, STATORIUM_LCD2USB_BINARY);
  EXPECT_EQ(run.status, 0);
  std::string::size_type list = run.out.find("available display drivers:\n");
  ASSERT_NE(list, std::string::npos) << run.out;
  // Compares from the heading to the end of the output, so a second driver or trailing text fails,
  // while text before the heading is ignored.
  EXPECT_EQ(run.out.substr(list), "available display drivers:\n   LCD2USB             : generic\n");
}

TEST(Lcd2usbProgram, LinksTheSharedLibusb) {
  std::string libraries = command_output(std::string("ldd ") + STATORIUM_LCD2USB_BINARY);
  EXPECT_NE(libraries.find("libusb-0.1.so"), std::string::npos) << libraries;
  // An empty text would pass this check, so it counts only together with the libusb check above,
  // which needs real ldd output.
  EXPECT_EQ(libraries.find("ncurses"), std::string::npos) << "only the Curses driver loads the terminal library";
}

TEST(Lcd2usbProgram, NoAdapterEndsTheStart) {
  char dir[] = "/tmp/statorium-lcd2usb-XXXXXX";
  // mkdtemp writes the chosen name over the X's, hence the writable array.
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string path = std::string(dir) + "/lcd2usb.conf";
  std::string text = "Display 'D'\nDisplay D {\n Driver 'LCD2USB'\n Size '20x4'\n Bus 'no-such-bus'\n}\n";
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  close(fd);
  ProgramRun run = run_program({"-F", "-q", "-f", path}, "", 10, STATORIUM_LCD2USB_BINARY);
  // The file goes first because rmdir removes only an empty directory.
  unlink(path.c_str());
  rmdir(dir);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("LCD2USB: could not find a LCD2USB USB LCD"), std::string::npos) << run.err;
}

}  // namespace
