// The product around the program: the manual pages document exactly the
// options and drivers the program has, `cmake --install` puts exactly the
// programs, pages, examples and service unit below its prefix, the unit
// passes systemd's checks with a good security rating, and the Debian
// package holds the conffile with the mode the program demands.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "run_program.h"

namespace {

const std::string kSource = STATORIUM_SOURCE_DIR;
const std::string kBuild = STATORIUM_BUILD_DIR;

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

ProgramRun shell(const std::string& command, int timeout_s = 120) {
  return run_program({"-c", command}, "", timeout_s, "/bin/sh");
}

// The part of a page between two markers.
std::string between(const std::string& text, const std::string& from, const std::string& to) {
  std::size_t start = text.find(from);
  std::size_t end = text.find(to, start == std::string::npos ? 0 : start);
  if (start == std::string::npos || end == std::string::npos) return "";
  return text.substr(start, end - start);
}

std::set<std::string> matches(const std::string& text, const std::string& pattern) {
  std::set<std::string> found;
  const std::regex re(pattern);
  for (std::sregex_iterator m(text.begin(), text.end(), re), e; m != e; ++m) found.insert((*m)[1]);
  return found;
}

TEST(Packaging, ManualPagesMatchTheOptionsAndDrivers) {
  ProgramRun help = run_program({"--help"});  // one line per option
  std::set<std::string> options = matches(help.out, R"(\n  -([A-Za-z]) )");
  ASSERT_EQ(options.size(), 11u) << help.out;
  std::string page8 = between(read_file(kSource + "/man/statorium.8"), "\n.SH OPTIONS", "\n.SH START");
  std::set<std::string> documented = matches(page8, R"(\n\.TP\n\.BI? \\-([A-Za-z]))");
  EXPECT_EQ(documented, options);

  ProgramRun list = run_program({"-l"});
  std::set<std::string> drivers = matches(list.out, R"(\n   (\S+) +:)");
  ASSERT_FALSE(drivers.empty()) << list.out;
  std::string page5 = between(read_file(kSource + "/man/statorium.conf.5"), "DRIVERS-BEGIN", "DRIVERS-END");
  EXPECT_EQ(matches(page5, R"(\n\.TP\n\.B (\S+)\n)"), drivers);
}

TEST(Packaging, InstallPutsOnlyTheProductBelowThePrefix) {
  char dir[] = "/tmp/statorium-install-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string prefix = dir;
  ProgramRun install = shell("cmake --install '" + kBuild + "' --prefix '" + prefix + "' >/dev/null && cd '" +
                             prefix + "' && find . -type f | sort");
  ASSERT_EQ(install.status, 0) << install.err;
  std::istringstream files(install.out);
  int programs = 0, examples = 0;
  for (std::string file; std::getline(files, file);) {
    bool known = std::regex_match(file, std::regex(R"(\./sbin/statorium(-[a-z0-9-]+)?)")) ||
                 std::regex_match(file, std::regex(R"(\./share/doc/statorium/examples/[^/]+\.conf)")) ||
                 file == "./share/man/man8/statorium.8.gz" || file == "./share/man/man5/statorium.conf.5.gz" ||
                 file == "./lib/systemd/system/statorium.service";
    EXPECT_TRUE(known) << file << " should not be installed";
    programs += file.rfind("./sbin/", 0) == 0;
    examples += file.find("/examples/") != std::string::npos;
  }
  EXPECT_GE(programs, 1);
  EXPECT_GE(examples, 3);
  std::string unit = read_file(prefix + "/lib/systemd/system/statorium.service");
  EXPECT_NE(unit.find("ExecStart=" + prefix + "/sbin/statorium -F"), std::string::npos) << unit;

  if (system("command -v systemd-analyze >/dev/null 2>&1") == 0) {
    ProgramRun verify = shell("MANPATH='" + prefix + "/share/man' systemd-analyze verify '" + prefix +
                              "/lib/systemd/system/statorium.service' 2>&1");
    EXPECT_EQ(verify.status, 0) << verify.out;
    EXPECT_EQ(verify.out, "");
    ProgramRun security = shell("systemd-analyze security --offline=true '" + prefix +
                                "/lib/systemd/system/statorium.service' 2>&1 | grep 'Overall exposure'");
    std::smatch level;
    ASSERT_TRUE(std::regex_search(security.out, level, std::regex(R"(: ([0-9.]+) )"))) << security.out;
    EXPECT_LE(std::stod(level[1]), 2.0) << security.out;
  }
  shell("rm -rf '" + prefix + "'");
}

TEST(Packaging, DebianPackageHoldsTheConffileAndTheProduct) {
  if (system("command -v dpkg-deb >/dev/null 2>&1 && command -v dpkg-shlibdeps >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "dpkg-deb or dpkg-shlibdeps is missing";
  }
  char dir[] = "/tmp/statorium-package-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string out = dir;
  ProgramRun pack = shell("cd '" + kBuild + "' && cpack -G DEB -B '" + out + "' >/dev/null && dpkg-deb -c '" + out +
                          "'/statorium_*_*.deb && dpkg-deb -I '" + out + "'/statorium_*_*.deb");
  ASSERT_EQ(pack.status, 0) << pack.err;
  EXPECT_NE(pack.out.find("-rw------- root/root"), std::string::npos) << pack.out;
  for (const char* path : {"./etc/statorium.conf", "./usr/sbin/statorium", "./usr/share/man/man8/statorium.8.gz",
                           "./usr/share/doc/statorium/copyright", "statorium.service", " conffiles"}) {
    EXPECT_NE(pack.out.find(path), std::string::npos) << path;
  }
  EXPECT_NE(pack.out.find("Depends: libc6"), std::string::npos) << pack.out;
  shell("rm -rf '" + out + "'");
}

}  // namespace
