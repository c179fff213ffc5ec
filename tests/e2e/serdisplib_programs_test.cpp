// The two single-driver programs of the serdisplib driver: each lists its
// one driver, and the stand-in build draws into a picture file.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "drivers/generic/png_file.h"
#include "run_program.h"

namespace {

// Collects what follows the heading line up to the end of the output; without the heading the
// result is empty.
std::vector<std::string> driver_lines(const std::string& out) {
  std::vector<std::string> lines;
  std::istringstream in(out);
  bool listing = false;
  for (std::string line; std::getline(in, line);) {
    // Tested before the heading check, so the heading itself is not collected: the flag it sets
    // counts from the next line on.
    if (listing) lines.push_back(line);
    if (line == "available display drivers:") listing = true;
  }
  return lines;
}

TEST(SerdisplibPrograms, EachListsExactlyOneDriver) {
  for (const std::string program : {STATORIUM_SERDISPLIB_BINARY, STATORIUM_SERDISPLIB_USB_BINARY}) {
    SCOPED_TRACE(program);
    ProgramRun run = run_program({"-l"}, "", 10, program);
    EXPECT_EQ(run.status, 0);
    // Compares the whole list, so a second driver or even a blank line after the first fails.
    EXPECT_EQ(driver_lines(run.out), (std::vector<std::string>{"   serdisplib          : any"})) << run.out;
  }
}

TEST(SerdisplibPrograms, PromptWithTheDisplayStarted) {
  TempDir dir;
  std::string picture = dir.path() + "/screen.png";
  std::string conf = dir.write("s.conf",
                               "Display 'S'\nDisplay S {\n Driver 'serdisplib'\n Port '" + picture +
                                   "'\n Model 'standin'\n Options 'WIDTH=96;HEIGHT=16'\n}\n");
  // A single -i runs the prompt with the display; -i -i would leave the display out.
  ProgramRun run = run_program({"-q", "-i", "-f", conf}, "LCD::contrast(15)\nLCD::width()\n", 10,
                               STATORIUM_SERDISPLIB_BINARY);
  EXPECT_EQ(run.status, 0) << run.err;
  // Setting contrast 15 answers 10, not the number typed; 96 is the WIDTH from Options.
  EXPECT_EQ(prompt_answers(run.out), (std::vector<std::string>{"10", "96"})) << run.out;
  RgbImage image;
  std::string error;
  // Read after the program has ended; the size checks below need a decoded picture.
  ASSERT_EQ(png_read_rgb(picture, image, error), 0) << error;
  EXPECT_EQ(image.width, 96);
  EXPECT_EQ(image.height, 16);
}

}  // namespace
