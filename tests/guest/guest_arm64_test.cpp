// The arm64 package (scripts/cross-arm64.sh) on an arm64 Debian guest under
// software emulation, as on a Raspberry Pi with a 64-bit system: it
// installs, its service starts under the real systemd, and `-t` says of
// every shipped example exactly what the program built for this machine
// says (a char of the other signedness, or a width the code assumed, shows
// as a different answer).
//
// The unit tests built for arm64 run there too, with the sources at the
// path they were built from (they read examples, pages and test data).
//
// The arm64 build tree is build-arm64/ beside the sources, or
// STATORIUM_ARM64_BUILD_DIR; without its package the tests skip.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>

#include "tests/guest/guest.h"

namespace {

using guest::Exec;
using guest::Guest;

const std::string kSource = STATORIUM_SOURCE_DIR;
const std::string kBuild = STATORIUM_BUILD_DIR;
const std::string kProgram = STATORIUM_BINARY;

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void step_time(const char* step, double start) { std::printf("guest step: %s %.1f s\n", step, guest::seconds_since(start)); }

struct World {
  std::string skip, failure;
  std::unique_ptr<Guest> vm;
};
World* world = nullptr;

std::string arm64_build_dir() {
  const char* dir = getenv("STATORIUM_ARM64_BUILD_DIR");
  return dir != nullptr ? dir : kSource + "/build-arm64";
}

class GuestEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    world = new World;
    const guest::Machine machine = guest::machine_for("arm64");
    world->skip = guest::cannot_run(machine);
    const std::string arm64 = arm64_build_dir();
    if (world->skip.empty() && access((arm64 + "/CMakeCache.txt").c_str(), R_OK) != 0) {
      world->skip = "no arm64 build in " + arm64 + " (bash scripts/cross-arm64.sh makes it)";
    }
    if (!world->skip.empty()) return;
    const std::string dir = kBuild + "/guest/arm64", run = dir + "/run";
    if (std::system(("rm -rf '" + run + "' && mkdir -p '" + run + "'").c_str()) != 0) {
      world->failure = "cannot make " + run;
      return;
    }
    double start = guest::now_s();
    const std::string deb = guest::pack(arm64, run);
    if (deb.empty()) {
      world->failure = "cpack failed: " + read_file(run + "/cpack.log");
      return;
    }
    step_time("arm64 package", start);
    start = guest::now_s();
    if (getenv("STATORIUM_GUEST_KEEP_IMAGE") == nullptr || access((dir + "/disk.img").c_str(), R_OK) != 0) {
      world->failure = guest::build_image("arm64", dir, deb);
      if (!world->failure.empty()) return;
      step_time("image build (with the second stage in the guest)", start);
    }
    start = guest::now_s();
    world->vm = std::make_unique<Guest>();
    world->failure = world->vm->start(machine, dir, run, {});
    if (!world->failure.empty()) return;
    if (!world->vm->wait_agent(900)) {
      world->failure = "the guest did not boot:\n" + world->vm->console_tail();
      return;
    }
    step_time("boot", start);
    Exec copy = world->vm->run("cat > /root/statorium.deb", 300, read_file(deb));
    if (copy.status != 0) world->failure = "copying the package failed: " + copy.err;
  }
  void TearDown() override {
    delete world;
    world = nullptr;
  }
};

const auto* const registered = ::testing::AddGlobalTestEnvironment(new GuestEnvironment);

class GuestArm64 : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!world->skip.empty()) GTEST_SKIP() << "no guest on this machine: " << world->skip;
    ASSERT_EQ(world->failure, "");
    start_ = guest::now_s();
  }
  void TearDown() override {
    std::printf("guest step: %s %.1f s\n", ::testing::UnitTest::GetInstance()->current_test_info()->name(),
                guest::seconds_since(start_));
  }
  static Guest& vm() { return *world->vm; }
  double start_ = 0;
};

TEST_F(GuestArm64, PackageInstallsAndTheServiceStarts) {
  EXPECT_EQ(vm().run("uname -m", 30).out, "aarch64\n");
  const std::string mark = vm().journal_cursor();
  Exec install =
      vm().run("DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends /root/statorium.deb", 600);
  ASSERT_EQ(install.status, 0) << install.out << install.err;
  EXPECT_NE(vm().wait_journal(mark, R"(systemd\[1\]: Started statorium\.service)", 120), "")
      << vm().journal_after(mark);
  EXPECT_EQ(vm().run("systemctl is-active statorium", 30).out, "active\n");
  // Still running a few passes later, without a line of its own.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  EXPECT_EQ(vm().run("systemctl is-active statorium", 30).out, "active\n");
  EXPECT_EQ(vm().run("journalctl -b -o cat _COMM=statorium", 30).out, "");
}

// What `-t` prints and its status for the example name in directory dir
// (a private copy, so that the file checks pass).
std::string check_here(const std::string& dir, const std::string& name) {
  const std::string command = "cd '" + dir + "' && '" + kProgram + "' -t -f '" + name + "' 2>&1; echo \"status $?\"";
  FILE* pipe = popen(command.c_str(), "r");
  std::string out;
  char buffer[4096];
  for (std::size_t n; pipe != nullptr && (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  if (pipe != nullptr) pclose(pipe);
  return out;
}

TEST_F(GuestArm64, ExamplesCheckAsOnThisMachine) {
  char pattern[] = "/tmp/statorium-guest-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  ASSERT_EQ(vm().run("mkdir -p /root/examples && cp /usr/share/doc/statorium/examples/*.conf /root/examples/ && "
                     "chmod 600 /root/examples/*.conf", 30).status, 0);
  int checked = 0;
  for (const auto& entry : std::filesystem::directory_iterator(kSource + "/examples")) {
    if (entry.path().extension() != ".conf") continue;
    const std::string name = entry.path().filename();
    SCOPED_TRACE(name);
    std::filesystem::copy_file(entry.path(), dir + "/" + name);
    std::filesystem::permissions(dir + "/" + name, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    Exec there = vm().run("cd /root/examples && statorium -t -f '" + name + "' 2>&1; echo \"status $?\"", 120);
    EXPECT_EQ(there.out, check_here(dir, name));
    ++checked;
  }
  std::filesystem::remove_all(dir);
  std::printf("examples checked: %d\n", checked);
  EXPECT_GT(checked, 20);
}

// Runs command on this machine; returns its standard output.
std::string host(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  std::string out;
  char buffer[65536];
  for (std::size_t n; pipe != nullptr && (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  if (pipe != nullptr) pclose(pipe);
  return out;
}

TEST_F(GuestArm64, UnitTestsBuiltForArm64Pass) {
  const std::string unit = arm64_build_dir() + "/tests/statorium_unit";
  if (access(unit.c_str(), X_OK) != 0) GTEST_SKIP() << "no arm64 unit tests in " << unit;
  const std::string sources = host("cd '" + kSource + "' && git ls-files -z | tar -c --null -T - 2>/dev/null");
  ASSERT_FALSE(sources.empty());
  Exec unpack = vm().run("mkdir -p '" + kSource + "' && tar -x -C '" + kSource + "'", 300, sources);
  ASSERT_EQ(unpack.status, 0) << unpack.err;
  const std::string stripped = kBuild + "/guest/arm64/run/statorium_unit";
  ASSERT_EQ(std::system(("aarch64-linux-gnu-strip -o '" + stripped + "' '" + unit + "'").c_str()), 0);
  const std::string program = read_file(stripped);
  ASSERT_EQ(vm().run("cat > /root/statorium_unit && chmod 755 /root/statorium_unit", 300, program).status, 0);
  const double start = guest::now_s();
  Exec run = vm().run("cd /tmp && /root/statorium_unit --gtest_brief=1 2>&1", 2400);
  std::printf("arm64 unit tests in the guest: %.1f s\n", guest::seconds_since(start));
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("[  PASSED  ]", 0) == 0 || line.rfind("[  SKIPPED ]", 0) == 0 || line.rfind("[  FAILED  ]", 0) == 0 ||
        line.rfind("[==========]", 0) == 0) {
      std::printf("arm64 unit: %s\n", line.c_str());
    }
  }
  EXPECT_EQ(run.status, 0) << run.out.substr(run.out.size() > 20000 ? run.out.size() - 20000 : 0);
}

// The end-to-end tests run the programs of the arm64 tree by their paths
// there: those go to the same paths in the guest. The packaging tests,
// which pack that tree, stay on this machine; the guest has no tmux for the
// terminal display's tests.
TEST_F(GuestArm64, EndToEndTestsBuiltForArm64Pass) {
  const std::string tree = arm64_build_dir(), staged = kBuild + "/guest/arm64/run/programs";
  if (access((tree + "/tests/statorium_e2e").c_str(), X_OK) != 0) GTEST_SKIP() << "no arm64 end-to-end tests";
  if (vm().run("test -d '" + kSource + "/examples'", 30).status != 0) GTEST_SKIP() << "no sources in the guest";
  const std::string list = "statorium statorium-hd44780 statorium-lcd2usb statorium-serdisplib "
                           "statorium-serdisplib-usb tests/statorium-simulated tests/statorium-hd44780-simulated "
                           "tests/statorium_e2e";
  ASSERT_EQ(std::system(("rm -rf '" + staged + "' && mkdir -p '" + staged + "/tests' && cd '" + tree +
                         "' && for p in " + list + "; do aarch64-linux-gnu-strip -o '" + staged +
                         "'/$p $p || exit 1; done")
                            .c_str()),
            0);
  const std::string programs = host("cd '" + staged + "' && tar -c .");
  ASSERT_EQ(vm().run("mkdir -p '" + tree + "' && tar -x -C '" + tree + "'", 300, programs).status, 0);
  const double start = guest::now_s();
  Exec run = vm().run("cd /tmp && '" + tree +
                          "/tests/statorium_e2e' --gtest_brief=1 --gtest_filter=-Packaging.*:CursesTmuxTest.* 2>&1",
                      2400);
  std::printf("arm64 end-to-end tests in the guest: %.1f s\n", guest::seconds_since(start));
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("[  PASSED  ]", 0) == 0 || line.rfind("[  SKIPPED ]", 0) == 0 || line.rfind("[  FAILED  ]", 0) == 0 ||
        line.rfind("[==========]", 0) == 0) {
      std::printf("arm64 e2e: %s\n", line.c_str());
    }
  }
  EXPECT_EQ(run.status, 0) << run.out.substr(run.out.size() > 20000 ? run.out.size() - 20000 : 0);
}

}  // namespace
