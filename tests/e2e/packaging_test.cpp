// The product around the program: the manual pages document exactly the
// options and drivers the program has, `cmake --install` puts exactly the
// programs, pages, examples, service unit and udev rules below its prefix,
// the unit passes systemd's checks with a good security rating alone and
// with each example drop-in, the udev rules name every USB driver's module,
// and the Debian package passes lintian, holds the conffile with the mode the
// program demands, and installs, upgrades, is removed and purged as Debian's
// systemd helpers do it.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "run_program.h"

namespace {

// Checks the product from outside: it compares the manual pages in the source tree with what the
// program prints, then installs and packages the build tree into fresh directories below /tmp and
// inspects the results. The two paths are fixed at compile time and used by all three tests.
// External tools run through shell, which hands a command line to /bin/sh by way of run_program.
// For the manual pages, matches turns both sides into sets, so order and repetition do not count.
const std::string kSource = STATORIUM_SOURCE_DIR;
const std::string kBuild = STATORIUM_BUILD_DIR;

// A file that cannot be opened yields an empty string, so the failure shows up in the caller's
// comparison.
std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The limit is far above run_program's ten seconds because installing and packaging take longer.
// The status is that of the last command run, and for a pipeline that of its last member.
ProgramRun shell(const std::string& command, int timeout_s = 120) {
  return run_program({"-c", command}, "", timeout_s, "/bin/sh");
}

// The part of a page between two markers.
std::string between(const std::string& text, const std::string& from, const std::string& to) {
  std::size_t start = text.find(from);
  // The search for the end begins at the start marker, so an earlier occurrence of the end marker
  // is ignored. The result includes the start marker and stops before the end marker.
  std::size_t end = text.find(to, start == std::string::npos ? 0 : start);
  if (start == std::string::npos || end == std::string::npos) return "";
  return text.substr(start, end - start);
}

std::set<std::string> matches(const std::string& text, const std::string& pattern) {
  std::set<std::string> found;
  const std::regex re(pattern);
  // Only the first capture group is kept, so each pattern needs one. The iterator refers to text
  // and re without copying them, which is why re is a named local.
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

// The overall exposure that `systemd-analyze security` rates the unit with.
double exposure(const std::string& unit) {
  ProgramRun security = shell("systemd-analyze security --offline=true '" + unit + "' 2>&1 | grep 'Overall exposure'");
  std::smatch level;
  if (!std::regex_search(security.out, level, std::regex(R"(: ([0-9.]+) )"))) return 99;
  return std::stod(level[1]);
}

bool have(const std::string& tool) { return system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0; }

TEST(Packaging, InstallPutsOnlyTheProductBelowThePrefix) {
  TempDir dir;
  const std::string prefix = dir.path();
  ProgramRun install = shell("cmake --install '" + kBuild + "' --prefix '" + prefix + "' >/dev/null && cd '" +
                             prefix + "' && find . -type f | sort");
  ASSERT_EQ(install.status, 0) << install.err;
  std::istringstream files(install.out);
  int programs = 0, examples = 0, dropins = 0;
  for (std::string file; std::getline(files, file);) {
    bool known = std::regex_match(file, std::regex(R"(\./sbin/statorium(-[a-z0-9-]+)?)")) ||
                 std::regex_match(file, std::regex(R"(\./share/doc/statorium/examples/(systemd/)?[^/]+\.conf)")) ||
                 file == "./share/man/man8/statorium.8.gz" || file == "./share/man/man5/statorium.conf.5.gz" ||
                 file == "./lib/systemd/system/statorium.service" || file == "./lib/udev/rules.d/60-statorium.rules";
    EXPECT_TRUE(known) << file << " should not be installed";
    programs += file.rfind("./sbin/", 0) == 0;
    examples += file.find("/examples/") != std::string::npos;
    dropins += file.find("/examples/systemd/") != std::string::npos;
  }
  EXPECT_EQ(programs, 5);
  EXPECT_GE(examples, 3);
  EXPECT_EQ(dropins, 3);
  const std::string unit = prefix + "/lib/systemd/system/statorium.service";
  std::string text = read_file(unit);
  EXPECT_NE(text.find("ExecStart=" + prefix + "/sbin/statorium -F"), std::string::npos) << text;
  EXPECT_NE(text.find("systemctl edit statorium"), std::string::npos) << text;

  if (!have("systemd-analyze")) GTEST_SKIP() << "systemd-analyze is missing";
  // The unit alone, then merged with each example drop-in (systemd reads
  // the drop-in directory beside the unit file).
  const std::string dropin_dir = unit + ".d";
  std::filesystem::create_directory(dropin_dir);
  const std::string examples_dir = prefix + "/share/doc/statorium/examples/systemd/";
  struct Case {
    const char* dropin;    // "" for the unit alone
    double max_exposure;   // what the relaxation may cost
    const char* relaxed;   // a line of the rating that must now say "✗"
  } cases[] = {
      {"", 2.0, nullptr},
      {"raw-port.conf", 2.5, "SystemCallFilter=~@raw-io"},
      {"exec-commands.conf", 3.0, "ProtectSystem="},
      {"network-online.conf", 2.0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dropin);
    std::filesystem::remove_all(dropin_dir);
    std::filesystem::create_directory(dropin_dir);
    if (*c.dropin != '\0') std::filesystem::copy(examples_dir + c.dropin, dropin_dir);
    ProgramRun verify = shell("MANPATH='" + prefix + "/share/man' systemd-analyze verify '" + unit + "' 2>&1");
    EXPECT_EQ(verify.status, 0) << verify.out;
    EXPECT_EQ(verify.out, "");
    double level = exposure(unit);
    std::printf("systemd-analyze security, unit%s%s: %.1f\n", *c.dropin ? " with " : " alone", c.dropin, level);
    EXPECT_LE(level, c.max_exposure);
    if (c.relaxed != nullptr) {
      ProgramRun rating = shell("systemd-analyze security --offline=true '" + unit + "' 2>&1 | grep -F '" +
                                c.relaxed + "'");
      EXPECT_NE(rating.out.find("\u2717"), std::string::npos) << rating.out;
    }
  }
  // The raw port drop-in gives the capability the raw I/O calls need.
  std::filesystem::remove_all(dropin_dir);
  std::filesystem::create_directory(dropin_dir);
  std::filesystem::copy(examples_dir + "raw-port.conf", dropin_dir);
  ProgramRun rating = shell("systemd-analyze security --offline=true '" + unit + "' 2>&1 | grep 'CAP_SYS_RAWIO'");
  EXPECT_NE(rating.out.find("\u2717"), std::string::npos) << rating.out;
}

// The USB IDs a driver source looks for: constants named kVendor... or
// kProduct..., and the defaults of its "Vendor" and "Product" keys.
std::set<std::string> usb_ids(const std::string& source, const std::string& kind) {
  std::set<std::string> ids;
  const std::regex constant("k" + kind + R"(\w* = 0x([0-9A-Fa-f]{4}))");
  const std::regex key("\"" + kind + R"(\", \"0x([0-9A-Fa-f]{4})\")");
  for (const std::regex* re : {&constant, &key}) {
    for (std::sregex_iterator m(source.begin(), source.end(), *re), e; m != e; ++m) {
      std::string id = (*m)[1];
      for (char& ch : id) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      ids.insert(id);
    }
  }
  return ids;
}

TEST(Packaging, UdevRulesNameEveryUsbDriversModule) {
  std::set<std::string> vendors, products;
  for (const auto& entry : std::filesystem::directory_iterator(kSource + "/drivers")) {
    std::string source = read_file(entry.path());
    if (source.find("drivers/generic/buses/usb.h") == std::string::npos) continue;
    std::set<std::string> v = usb_ids(source, "Vendor"), p = usb_ids(source, "Product");
    EXPECT_FALSE(v.empty()) << entry.path();
    vendors.insert(v.begin(), v.end());
    products.insert(p.begin(), p.end());
  }
  std::string rules = read_file(kSource + "/packaging/60-statorium.rules");
  EXPECT_EQ(matches(rules, R"re(ATTR\{idVendor\}=="([0-9a-f]{4})")re"), vendors) << rules;
  for (const std::string& product : matches(rules, R"re(ATTR\{idProduct\}=="([0-9a-f]{4})")re")) {
    EXPECT_TRUE(products.count(product)) << product << " is no driver's product";
  }
  // Every rule line gives the device to the group and the seat's user.
  for (const std::string& line : matches(rules, R"(\n(ATTR[^\n]*))")) {
    EXPECT_NE(line.find("GROUP=\"plugdev\""), std::string::npos) << line;
    EXPECT_NE(line.find("TAG+=\"uaccess\""), std::string::npos) << line;
  }
}

// Packs the build tree into dir (with another version when given) and
// returns the package's path, or "" after a failed test assertion.
std::string pack(const std::string& dir, const std::string& version = "") {
  const std::string option = version.empty() ? "" : " -D CPACK_PACKAGE_VERSION=" + version;
  ProgramRun run = shell("cd '" + kBuild + "' && cpack -G DEB" + option + " -B '" + dir + "' 2>&1 && ls '" + dir +
                         "'/statorium_*_*.deb");
  EXPECT_EQ(run.status, 0) << run.out;
  std::istringstream lines(run.out);
  std::string last;
  for (std::string line; std::getline(lines, line);) last = line;
  return run.status == 0 ? last : "";
}

// The tools the package tests need; scripts/install-deps.sh installs them.
void require_package_tools() {
  for (const char* tool : {"dpkg-deb", "dpkg-shlibdeps", "file", "lintian"}) {
    ASSERT_TRUE(have(tool)) << tool << " is missing: bash scripts/install-deps.sh installs it";
  }
}

TEST(Packaging, DebianPackagePassesLintianAndHoldsTheProduct) {
  require_package_tools();
  TempDir dir;
  const std::string deb = pack(dir.path());
  ASSERT_FALSE(deb.empty());
  ProgramRun contents = shell("dpkg-deb -c '" + deb + "' && dpkg-deb -I '" + deb + "'");
  ASSERT_EQ(contents.status, 0) << contents.err;
  EXPECT_NE(contents.out.find("-rw------- root/root"), std::string::npos) << contents.out;
  for (const char* path : {"./etc/statorium.conf", "./usr/sbin/statorium", "./usr/share/man/man8/statorium.8.gz",
                           "./usr/share/doc/statorium/copyright", "statorium.service", "60-statorium.rules",
                           "/examples/systemd/raw-port.conf", " conffiles", " postinst", " prerm", " postrm"}) {
    EXPECT_NE(contents.out.find(path), std::string::npos) << path;
  }

  // No error and no warning; the 0600 conffile is overridden with its reason.
  ProgramRun lint = shell("lintian --fail-on none --show-overrides '" + deb + "' 2>/dev/null");
  std::istringstream findings(lint.out);
  for (std::string line; std::getline(findings, line);) {
    EXPECT_FALSE(line.rfind("E: ", 0) == 0 || line.rfind("W: ", 0) == 0) << line;
  }
  EXPECT_NE(lint.out.find("O: statorium: non-standard-file-perm 0600 != 0644 [etc/statorium.conf]"), std::string::npos)
      << lint.out;

  // Every library the programs load, and every program the unit and the
  // maintainer scripts run, comes from a package it depends on (or one that
  // every Debian system has).
  std::string depends = shell("dpkg-deb -f '" + deb + "' Depends").out;
  for (const char* package : {"libc6", "libusb-0.1-4", "libncurses6", "init-system-helpers"}) {
    EXPECT_NE(depends.find(package), std::string::npos) << depends;
  }
  std::string unit = shell("dpkg-deb --fsys-tarfile '" + deb + "' | tar -xO --wildcards '*/statorium.service'").out;
  for (const std::string& program : matches(unit, R"(\nExec\w+=[-@:+!]*(/\S+))")) {
    if (program == "/usr/sbin/statorium") continue;
    ProgramRun owner = shell("dpkg -S '" + program + "' 2>/dev/null | cut -d: -f1");
    std::string package = owner.out.substr(0, owner.out.find('\n'));
    ASSERT_FALSE(package.empty()) << program << " belongs to no package";
    bool essential = shell("dpkg-query -W -f='${Essential}' " + package).out == "yes";
    EXPECT_TRUE(essential || std::regex_search(depends, std::regex("(^|, )" + package + "( |,|$)")))
        << program << " of the unit is in " << package << ", which the package does not depend on: " << depends;
  }
}

// The README's package build on a fresh machine installs what the program
// needs (install-deps' list of it) and what cpack needs to find the
// package's dependencies.
TEST(Packaging, ReadmeInstallsWhatThePackageBuildNeeds) {
  std::set<std::string> readme = matches(read_file(kSource + "/README.md"), R"(\n    apt-get install ([^\n]+))");
  ASSERT_EQ(readme.size(), 1u);
  std::set<std::string> listed = matches(" " + *readme.begin() + " ", R"( ([^ ]+)(?= ))");
  std::set<std::string> program = matches(read_file(kSource + "/scripts/install-deps.sh"), R"(\nprogram=\(([^)]*)\))");
  ASSERT_EQ(program.size(), 1u);
  std::set<std::string> needed = matches(" " + *program.begin() + " ", R"( ([^ ]+)(?= ))");
  needed.insert({"dpkg-dev", "file"});
  for (const std::string& package : needed) EXPECT_TRUE(listed.count(package)) << package << " is missing";
}

// Runs command as if systemd were the running init: in a mount namespace of
// its own, /run/systemd/system exists, and systemctl and deb-systemd-invoke
// are stand-ins that append their arguments to log. (No systemd runs as
// process 1 here; deb-systemd-helper, which only writes the enable links
// and their state, is the real one.)
// A /run/systemd made for it is removed again.
ProgramRun as_under_systemd(const std::string& stand_ins, const std::string& command) {
  return shell("made=; [ -d /run/systemd ] || { mkdir /run/systemd && made=yes; }; "
               "unshare --mount --propagation private sh -c 'mount -t tmpfs statorium-test /run/systemd && "
               "mkdir /run/systemd/system && PATH=" + stand_ins + ":$PATH && " + command + "' 2>&1; status=$?; "
               "[ -z \"$made\" ] || rmdir /run/systemd; exit $status", 240);
}

// Every path on the root file system whose name holds "statorium", outside
// the sources, the build, the temporary directories and the lock directory
// (serial tests running beside this one lock ports named after their
// temporary directories there; the package puts nothing in it).
std::string leftovers() {
  return shell("find / -xdev \\( -path /proc -o -path /sys -o -path /dev -o -path /tmp -o -path /work -o "
               "-path /run/lock -o -path /var/lock -o -path '" +
               kSource + "' -o -path '" + kBuild + "' \\) -prune -o -name '*statorium*' -print | sort").out;
}

// The lines of after that before does not have, in order.
std::string added(const std::string& before, const std::string& after) {
  std::set<std::string> old;
  std::istringstream b(before), a(after);
  for (std::string line; std::getline(b, line);) old.insert(line);
  std::string result;
  for (std::string line; std::getline(a, line);) {
    if (!old.count(line)) result += line + "\n";
  }
  return result;
}

// Holds the machine's package lock for the test and purges what a failed
// step left installed.
class PackageSession {
 public:
  explicit PackageSession(const std::string& stand_ins) : stand_ins_(stand_ins) {
    // One package test at a time on this machine (other work trees run the
    // same suite): a lock on the package database's directory, no file.
    lock_ = open("/var/lib/dpkg", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (lock_ >= 0) flock(lock_, LOCK_EX);
  }
  ~PackageSession() {
    if (shell("dpkg-query -W statorium >/dev/null 2>&1").status == 0) {
      as_under_systemd(stand_ins_, "dpkg --purge statorium >/dev/null");
    }
    if (lock_ >= 0) close(lock_);
  }
  PackageSession(const PackageSession&) = delete;
  PackageSession& operator=(const PackageSession&) = delete;

 private:
  std::string stand_ins_;
  int lock_ = -1;
};

TEST(Packaging, InstallUpgradeRemoveAndPurge) {
  require_package_tools();
  if (getuid() != 0) GTEST_SKIP() << "installing the package needs root";
  if (!have("apt-get") || !have("unshare")) GTEST_SKIP() << "apt-get or unshare is missing";
  if (shell("unshare --mount true").status != 0) GTEST_SKIP() << "no mount namespace can be made here";
  TempDir dir;
  const std::string stand_ins = dir.path() + "/bin", log = dir.path() + "/calls.log";
  std::filesystem::create_directory(stand_ins);
  std::unique_ptr<PackageSession> session;
  if (shell("dpkg-query -W statorium >/dev/null 2>&1").status == 0) {
    GTEST_SKIP() << "a statorium package is on this machine already; the test leaves it alone";
  }
  session = std::make_unique<PackageSession>(stand_ins);
  const std::string before = leftovers();
  const std::string first = pack(dir.path() + "/first");
  const std::string second = pack(dir.path() + "/second", std::string(STATORIUM_VERSION) + "+1");
  ASSERT_FALSE(first.empty() || second.empty());
  // systemctl does what needs no running systemd (deb-systemd-helper's
  // presets, given --root): those make the enable links.
  std::string systemctl = shell("command -v systemctl").out;
  systemctl = systemctl.substr(0, systemctl.find('\n'));
  for (const char* tool : {"systemctl", "deb-systemd-invoke"}) {
    std::string script = "#!/bin/sh\necho \"" + std::string(tool) + " $*\" >> '" + log + "'\n";
    if (tool == std::string("systemctl") && !systemctl.empty()) {
      script += "case \"$1\" in --root=*) exec '" + systemctl + "' \"$@\" ;; esac\n";
    }
    dir.write(std::string("bin/") + tool, script, 0755);
  }
  // apt runs dpkg with a PATH of its own: the stand-ins go first in it.
  const std::string apt = "DEBIAN_FRONTEND=noninteractive apt-get -y -q -o DPkg::Lock::Timeout=120 -o DPkg::Path=" +
                          stand_ins + ":/usr/sbin:/usr/bin:/sbin:/bin ";
  // The maintainer scripts' calls of one step, without those of
  // deb-systemd-helper (presets, plain daemon-reload).
  auto service_calls = [&] {
    std::istringstream text(read_file(log));
    std::filesystem::remove(log);
    std::string calls;
    for (std::string line; std::getline(text, line);) {
      if (line.rfind("deb-systemd-invoke ", 0) == 0 || line == "systemctl --system daemon-reload") calls += line + "\n";
    }
    return calls;
  };
  const std::string wants = "/etc/systemd/system/multi-user.target.wants/statorium.service";

  // Install: enabled and started.
  ProgramRun install = as_under_systemd(stand_ins, apt + "install --no-install-recommends " + first);
  EXPECT_EQ(install.status, 0) << install.out;
  EXPECT_EQ(service_calls(), "systemctl --system daemon-reload\ndeb-systemd-invoke start statorium.service\n");
  EXPECT_TRUE(std::filesystem::is_symlink(wants));
  EXPECT_EQ(std::filesystem::status("/etc/statorium.conf").permissions(), std::filesystem::perms(0600));

  // Upgrade: restarted after unpacking, never stopped on the way.
  ProgramRun upgrade = as_under_systemd(stand_ins, apt + "install --no-install-recommends " + second);
  EXPECT_EQ(upgrade.status, 0) << upgrade.out;
  EXPECT_EQ(service_calls(), "systemctl --system daemon-reload\ndeb-systemd-invoke restart statorium.service\n");
  EXPECT_EQ(shell("dpkg-query -W -f='${Version}' statorium").out, std::string(STATORIUM_VERSION) + "+1");

  // Remove: stopped first; the conffile stays, and so do the enable link,
  // the unit's mask and deb-systemd-helper's record of them until a purge:
  // a later installation keeps the administrator's choice.
  ProgramRun remove = as_under_systemd(stand_ins, apt + "remove statorium");
  EXPECT_EQ(remove.status, 0) << remove.out;
  EXPECT_EQ(service_calls(), "deb-systemd-invoke stop statorium.service\nsystemctl --system daemon-reload\n");
  EXPECT_EQ(added(before, leftovers()),
            "/etc/statorium.conf\n"
            "/etc/systemd/system/multi-user.target.wants/statorium.service\n"
            "/etc/systemd/system/statorium.service\n"  // the mask
            "/var/lib/dpkg/info/statorium.list\n"
            "/var/lib/dpkg/info/statorium.postrm\n"
            "/var/lib/systemd/deb-systemd-helper-enabled/multi-user.target.wants/statorium.service\n"
            "/var/lib/systemd/deb-systemd-helper-enabled/statorium.service.dsh-also\n"
            "/var/lib/systemd/deb-systemd-helper-masked/statorium.service\n");
  EXPECT_EQ(std::filesystem::read_symlink("/etc/systemd/system/statorium.service"), "/dev/null");

  // Purge: nothing is left.
  ProgramRun purge = as_under_systemd(stand_ins, apt + "purge statorium");
  EXPECT_EQ(purge.status, 0) << purge.out;
  EXPECT_EQ(service_calls(), "");
  EXPECT_EQ(added(before, leftovers()), "");
}

}  // namespace
