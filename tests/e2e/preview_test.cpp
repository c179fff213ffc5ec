// The picture mode as a user runs it: every example configuration of a text
// or graphic display pictured with --once, the picture's size following the
// display's geometry, the README's pictures matching what the program
// renders now, a running picture daemon replacing its file, and the errors.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "background.h"
#include "drivers/generic/png_file.h"
#include "run_program.h"

namespace {

std::string file_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> conf_files(const std::string& dir) {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    if (entry.path().extension() == ".conf") files.push_back(entry.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

// Renders the configuration text with --once; the picture, or an empty one
// (the test then has failed with the program's output).
RgbImage render(const std::string& conf_text, const std::string& name = "p", std::string* err = nullptr) {
  TempDir dir;
  std::string conf = dir.write(name + ".conf", conf_text);
  std::string picture = dir.path() + "/" + name + ".png";
  ProgramRun run = run_program({"-q", "-o", picture, "--once", "-f", conf}, "", 20);
  EXPECT_EQ(run.status, 0) << name << ": " << run.err;
  if (err != nullptr) *err = run.err;
  RgbImage image;
  std::string error;
  if (run.status == 0) {
    EXPECT_EQ(png_read_rgb(picture, image, error), 0) << name << ": " << error;
  }
  return image;
}

std::string null_display(const std::string& size) {
  return "Display 'N'\nLayout 'L'\nDisplay N {\n Driver 'NULL'\n Size '" + size +
         "'\n}\nWidget T {\n class 'Text'\n expression 'x'\n width 1\n update 100\n}\nLayout L {\n Row1.Col1 'T'\n}\n";
}

TEST(Preview, EveryTextAndGraphicExampleIsPictured) {
  // prompt.conf has no layout; USBHUB drives outputs only, and the number of
  // its ports comes from the hub.
  const std::set<std::string> skipped = {"prompt.conf", "USBHUB.conf"};
  int pictured = 0;
  for (const std::string& path : conf_files(std::string(STATORIUM_SOURCE_DIR) + "/examples")) {
    std::string name = std::filesystem::path(path).filename().string();
    if (skipped.count(name) != 0) continue;
    ++pictured;
    SCOPED_TRACE(name);
    std::string err;
    RgbImage image = render(file_text(path), std::filesystem::path(path).stem().string(), &err);
    // The drivers' functions are there without a device.
    EXPECT_EQ(err.find("unknown function"), std::string::npos) << err;
    EXPECT_GT(image.width, 0);
    EXPECT_GT(image.height, 0);
  }
  EXPECT_GE(pictured, 25);  // every driver's example but USBHUB's, and the demo
}

// Width grows by the same step with every column and height with every row.
TEST(Preview, PictureSizeFollowsTheGeometry) {
  RgbImage one = render(null_display("8x1")), cols = render(null_display("16x1")),
           more_cols = render(null_display("24x1")), rows = render(null_display("8x3")),
           more_rows = render(null_display("8x5"));
  ASSERT_GT(one.width, 0);
  EXPECT_EQ(cols.width - one.width, more_cols.width - cols.width);
  EXPECT_GT(cols.width, one.width);
  EXPECT_EQ(cols.height, one.height);
  EXPECT_EQ(rows.height - one.height, more_rows.height - rows.height);
  EXPECT_GT(rows.height, one.height);
  EXPECT_EQ(rows.width, one.width);

  auto t6963 = [](const std::string& size) {
    return "Display 'T'\nLayout 'L'\nDisplay T {\n Driver 'T6963'\n Size '" + size +
           "'\n font '6x8'\n}\nWidget X {\n class 'Text'\n expression 'x'\n width 1\n update 100\n}\n"
           "Layout L {\n Row1.Col1 'X'\n}\n";
  };
  RgbImage small = render(t6963("128x64")), large = render(t6963("240x128"));
  EXPECT_EQ(large.width - small.width, 2 * (240 - 128));
  EXPECT_EQ(large.height - small.height, 2 * (128 - 64));
}

TEST(Preview, ReadmePicturesMatchWhatTheProgramRenders) {
  std::vector<std::string> confs = conf_files(std::string(STATORIUM_SOURCE_DIR) + "/docs/pictures");
  EXPECT_EQ(confs.size(), 5u);
  for (const std::string& conf : confs) {
    std::string stem = std::filesystem::path(conf).stem().string();
    SCOPED_TRACE(stem);
    RgbImage rendered = render(file_text(conf), stem), kept;
    std::string error, kept_path = conf.substr(0, conf.size() - 5) + ".png";
    ASSERT_EQ(png_read_rgb(kept_path, kept, error), 0) << error;
    // Pixels, not file bytes: another libpng may compress differently.
    EXPECT_TRUE(rendered.width == kept.width && rendered.height == kept.height && rendered.rgb == kept.rgb)
        << kept_path << " differs from what the program renders: run scripts/pictures.sh";
  }
}

// Without --once the picture follows the display: a counter changes it every
// pass, each version replaces the file whole, and SIGTERM ends the run.
TEST(Preview, RunningPictureIsReplacedWhole) {
  TempDir dir;
  std::string conf = dir.write("c.conf",
                               "Display 'N'\nLayout 'L'\nDisplay N {\n Driver 'NULL'\n Size '4x1'\n}\n"
                               "Variables {\n n 0\n}\n"
                               "Widget T {\n class 'Text'\n expression n = n + 1\n width 4\n update 50\n}\n"
                               "Layout L {\n Row1.Col1 'T'\n}\n");
  std::string picture = dir.path() + "/shown.png";
  Background program({"-F", "-q", "-o", picture, "-f", conf}, dir.path());
  std::set<std::vector<unsigned char>> seen;
  wait_until([&] {
    RgbImage image;
    std::string error;
    if (std::filesystem::exists(picture)) {
      EXPECT_EQ(png_read_rgb(picture, image, error), 0) << error;  // never half a file
      seen.insert(image.rgb);
    }
    return seen.size() >= 3;
  }, 5000, 10);
  EXPECT_GE(seen.size(), 3u);
  program.signal(SIGTERM);
  EXPECT_EQ(program.wait(), 0) << program.err();
  std::set<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) left.insert(entry.path().filename());
  EXPECT_EQ(left, (std::set<std::string>{"c.conf", "shown.png", "out", "err"}));
}

// Without -o the daemon does not map the PNG library at all: it is loaded
// with the first picture.
TEST(Preview, DaemonWithoutPicturesMapsNoPngLibrary) {
  TempDir dir, other;
  std::string conf = dir.write("n.conf", null_display("4x1"));
  Background plain({"-F", "-q", "-f", conf}, dir.path());
  Background pictured({"-F", "-q", "-o", other.path() + "/n.png", "-f", conf}, other.path());
  ASSERT_TRUE(wait_until([&] { return catches_signal(plain.pid(), SIGTERM); }));
  ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(other.path() + "/n.png"); }));
  auto maps_png = [](pid_t pid) {
    return file_text("/proc/" + std::to_string(pid) + "/maps").find("libpng") != std::string::npos;
  };
  EXPECT_FALSE(maps_png(plain.pid()));
  EXPECT_TRUE(maps_png(pictured.pid()));
  plain.signal(SIGTERM);
  pictured.signal(SIGTERM);
  EXPECT_EQ(plain.wait(), 0);
  EXPECT_EQ(pictured.wait(), 0);
}

TEST(Preview, Errors) {
  TempDir dir;
  std::string conf = dir.write("n.conf", null_display("4x1"));
  ProgramRun run = run_program({"--once", "-f", conf});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("--once needs a picture file (-o)"), std::string::npos) << run.err;

  std::string nowhere = dir.path() + "/missing/p.png";
  run = run_program({"-q", "-o", nowhere, "--once", "-f", conf});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("statorium: -o: " + nowhere + ": No such file or directory"), std::string::npos) << run.err;

  std::string huge = dir.write("h.conf", null_display("2048x2048"));
  run = run_program({"-q", "-o", dir.path() + "/h.png", "--once", "-f", huge});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("pixels is too large"), std::string::npos) << run.err;

  // A model that the driver would ask the module for must be configured.
  std::string cf = dir.write("cf.conf",
                             "Display 'C'\nLayout 'L'\nDisplay C {\n Driver 'Crystalfontz'\n Port '/dev/null'\n}\n"
                             "Layout L {\n}\n");
  run = run_program({"-q", "-o", dir.path() + "/cf.png", "--once", "-f", cf});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("please specify a 'Display:C.Model' entry"), std::string::npos) << run.err;
}

// A picture replaces only a regular file: anything else at the name is
// refused at the start and left as it was.
TEST(Preview, OnlyARegularFileTakesPictures) {
  TempDir dir;
  std::string conf = dir.write("n.conf", null_display("4x1"));
  std::string fifo = dir.path() + "/fifo.png", link = dir.path() + "/link.png";
  std::string target = dir.write("target", "not a picture");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  struct Case {
    std::string path, kind;
  } cases[] = {{fifo, "a FIFO"}, {link, "a symbolic link"}, {dir.path(), "a directory"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ProgramRun run = run_program({"-q", "-o", c.path, "--once", "-f", conf});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "statorium: -o: " + c.path + " is " + c.kind + ", not a regular file\n");
  }
  struct stat st;
  EXPECT_TRUE(lstat(fifo.c_str(), &st) == 0 && S_ISFIFO(st.st_mode));
  EXPECT_TRUE(lstat(link.c_str(), &st) == 0 && S_ISLNK(st.st_mode));
  EXPECT_EQ(file_text(target), "not a picture");
}

// "-o /dev/null" to throw the pictures away: in a mount namespace of its
// own, on a /dev of the test's, so a fault cannot replace the real node.
TEST(Preview, ADeviceNodeIsRefused) {
  if (geteuid() != 0 || access("/usr/bin/unshare", X_OK) != 0) GTEST_SKIP() << "needs root and unshare";
  TempDir dir;
  std::string conf = dir.write("n.conf", null_display("4x1"));
  std::string script = dir.write("run.sh",
                                 "mount --make-rprivate / && mount -t tmpfs none /dev && mknod -m 666 /dev/null c 1 3 "
                                 "|| exit 77\n" STATORIUM_BINARY " -q -o /dev/null --once -f " + conf +
                                     "\necho \"status $?\"\n[ -c /dev/null ] && echo 'still a device'\n",
                                 0700);
  ProgramRun run = run_program({"--mount", "--fork", "/bin/sh", script}, "", 20, "/usr/bin/unshare");
  if (run.status == 77 || run.out.empty()) GTEST_SKIP() << "no private mount namespace here: " << run.err;
  EXPECT_EQ(run.out, "status 1\nstill a device\n");
  EXPECT_NE(run.err.find("statorium: -o: /dev/null is a character device, not a regular file"), std::string::npos)
      << run.err;
}

}  // namespace
