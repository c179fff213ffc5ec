// The package as an administrator meets it, on a Debian guest with the real
// systemd, kernel and udev: installed, reloaded with a good and a broken
// file, rebooted, driving a Crystalfontz 635 on QEMU's USB serial adapter
// (the simulated module on the host end of the adapter's line) that is
// unplugged and plugged again, an HD44780 backpack on the kernel's I2C stub
// (its transfers read back from the kernel log and replayed into the
// simulated controller), the udev rule on a USB gadget, then stopped,
// removed and purged.
//
// One guest serves the tests in the order they are written; each later test
// starts from what the earlier ones left, and says so where it matters.
// Every step prints its time ("guest step: ..."), for the README's figures.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "tests/guest/guest.h"
#include "tests/sim/pty_pair.h"
#include "tests/sim/sim_crystalfontz.h"
#include "tests/sim/sim_hd44780.h"

namespace {

using guest::Exec;
using guest::Guest;

const std::string kSource = STATORIUM_SOURCE_DIR;
const std::string kBuild = STATORIUM_BUILD_DIR;

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void step_time(const char* step, double start) { std::printf("guest step: %s %.1f s\n", step, guest::seconds_since(start)); }

// The simulated CFA635 on the host end of the adapter's line, served in a
// thread of its own while the guest runs. A fresh module (blank screen,
// nothing received) can take its place, as a module that lost power.
class ServedModule {
 public:
  ServedModule() : module_(std::make_unique<SimCrystalfontz>(pty_, 635)), thread_([this] { serve(); }) {}
  ~ServedModule() {
    stop_ = true;
    thread_.join();
  }
  bool ok() const { return pty_.ok(); }
  const std::string& path() const { return pty_.slave_path(); }
  std::string screen() {
    std::lock_guard<std::mutex> hold(mutex_);
    return module_->screen();
  }
  void replace() {
    std::lock_guard<std::mutex> hold(mutex_);
    module_ = std::make_unique<SimCrystalfontz>(pty_, 635);
  }
  // Waits until the screen matches pattern; false after timeout_s.
  bool wait_screen(const std::string& pattern, int timeout_s) {
    const std::regex re(pattern);
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
    do {
      if (std::regex_search(screen(), re)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < end);
    return false;
  }

 private:
  void serve() {
    while (!stop_) {
      {
        std::lock_guard<std::mutex> hold(mutex_);
        module_->service();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  PtyPair pty_;
  std::mutex mutex_;
  std::unique_ptr<SimCrystalfontz> module_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The guest of this program, booted once for all tests.
struct World {
  std::string skip;        // why the tests cannot run here
  std::string failure;     // why the guest did not come up
  std::unique_ptr<ServedModule> module;
  std::unique_ptr<Guest> vm;
  std::string leftovers_before;  // paths named *statorium* before the install
};
World* world = nullptr;

class GuestEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    world = new World;
    const guest::Machine machine = guest::machine_for("amd64");
    world->skip = guest::cannot_run(machine);
    if (!world->skip.empty()) return;
    const std::string dir = kBuild + "/guest/amd64", run = dir + "/run";
    if (std::system(("rm -rf '" + run + "' && mkdir -p '" + run + "'").c_str()) != 0) {
      world->failure = "cannot make " + run;
      return;
    }
    double start = guest::now_s();
    const std::string deb = guest::pack(kBuild, run);
    if (deb.empty()) {
      world->failure = "cpack failed: " + read_file(run + "/cpack.log");
      return;
    }
    step_time("package build", start);
    start = guest::now_s();
    if (getenv("STATORIUM_GUEST_KEEP_IMAGE") == nullptr || access((dir + "/disk.img").c_str(), R_OK) != 0) {
      world->failure = guest::build_image("amd64", dir, deb);
      if (!world->failure.empty()) return;
      step_time("image build", start);
    }
    world->module = std::make_unique<ServedModule>();
    if (!world->module->ok()) {
      world->failure = "no pseudo-terminal for the module";
      return;
    }
    // The package goes in through the agent, so that a kept image takes the
    // package of this build.
    start = guest::now_s();
    world->vm = std::make_unique<Guest>();
    world->failure = world->vm->start(
        machine, dir, run,
        {"-device", "qemu-xhci,id=xhci", "-chardev", "serial,id=cf,path=" + world->module->path(), "-device",
         "usb-serial,chardev=cf,id=cfusb"});
    if (!world->failure.empty()) return;
    if (!world->vm->wait_agent(600)) {
      world->failure = "the guest did not boot:\n" + world->vm->console_tail();
      return;
    }
    step_time("boot", start);
    Exec copy = world->vm->run("cat > /root/statorium.deb", 120, read_file(deb));
    if (copy.status != 0) world->failure = "copying the package failed: " + copy.err;
  }
  void TearDown() override {
    delete world;
    world = nullptr;
  }
};

const auto* const registered = ::testing::AddGlobalTestEnvironment(new GuestEnvironment);

class GuestAmd64 : public ::testing::Test {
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
  static ServedModule& module() { return *world->module; }

  // Runs command in the guest and expects it to succeed.
  static std::string must(const std::string& command, int timeout_s = 120, const std::string& input = "") {
    Exec run = vm().run(command, timeout_s, input);
    EXPECT_EQ(run.status, 0) << command << "\n" << run.out << run.err;
    return run.out;
  }
  static std::string cursor() { return vm().journal_cursor(); }
  static std::string journal_after(const std::string& cursor_text, const std::string& options = "") {
    return vm().journal_after(cursor_text, options);
  }
  static std::string wait_journal(const std::string& cursor_text, const std::string& pattern, int timeout_s) {
    return vm().wait_journal(cursor_text, pattern, timeout_s);
  }
  static std::string main_pid() {
    std::string pid = vm().run("systemctl show -p MainPID --value statorium", 30).out;
    return pid.substr(0, pid.find('\n'));
  }
  static void write_config(const std::string& text) {
    must("cat > /etc/statorium.conf.new && chmod 600 /etc/statorium.conf.new && mv /etc/statorium.conf.new "
         "/etc/statorium.conf", 30, text);
  }
  static std::string leftovers() {
    return vm().run("find / -xdev \\( -path /proc -o -path /sys -o -path /dev -o -path /root \\) -prune -o "
                    "-name '*statorium*' -print | sort", 120).out;
  }

  double start_ = 0;
};

// A CFA635 layout of two rows; the second says which file it came from.
std::string cf_config(const std::string& second_row) {
  return "Display 'CF'\nLayout 'L'\n"
         "Display CF {\n Driver 'Crystalfontz'\n Model '635'\n Port '/dev/ttyUSB0'\n Speed 115200\n}\n"
         "Widget Hello {\n class 'Text'\n expression 'Hello'\n width 5\n update 500\n}\n"
         "Widget Which {\n class 'Text'\n expression '" + second_row + "'\n width 12\n update 500\n}\n"
         "Widget Clock {\n class 'Text'\n expression strftime('%H:%M:%S', time())\n width 8\n update 1000\n}\n"
         "Layout L {\n Row1 {\n Col1 'Hello'\n }\n Row2 {\n Col1 'Which'\n }\n Row4 {\n Col1 'Clock'\n }\n}\n";
}

// The lines of after that before does not have, in order.
std::string added(const std::string& before, const std::string& after) {
  std::istringstream b(before), a(after);
  std::set<std::string> old;
  for (std::string line; std::getline(b, line);) old.insert(line);
  std::string result;
  for (std::string line; std::getline(a, line);) {
    if (!old.count(line)) result += line + "\n";
  }
  return result;
}

TEST_F(GuestAmd64, InstallEnablesAndStartsTheService) {
  world->leftovers_before = leftovers();
  const std::string mark = cursor();
  must("DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends /root/statorium.deb", 300);
  EXPECT_EQ(vm().run("systemctl is-enabled statorium", 30).out, "enabled\n");
  EXPECT_NE(wait_journal(mark, R"(systemd\[1\]: Started statorium\.service)", 60), "") << journal_after(mark);
  EXPECT_EQ(vm().run("systemctl is-active statorium", 30).out, "active\n");
  EXPECT_EQ(vm().run("stat -c '%a %U' /etc/statorium.conf", 30).out, "600 root\n");

  std::string security = must("systemd-analyze security statorium.service 2>&1 | grep 'Overall exposure'", 120);
  std::smatch level;
  ASSERT_TRUE(std::regex_search(security, level, std::regex(R"(: ([0-9.]+) )"))) << security;
  std::printf("systemd-analyze security in the guest: %s\n", level[1].str().c_str());
  EXPECT_LE(std::stod(level[1]), 2.0) << security;
}

TEST_F(GuestAmd64, ExampleRunsTheModuleOnTheUsbSerialAdapter) {
  // The CFA635 example, with the USB module's port.
  std::string example = read_file(kSource + "/examples/Crystalfontz.conf");
  example = std::regex_replace(example, std::regex("Port '/dev/ttyS0'"), "Port '/dev/ttyUSB0'");
  EXPECT_EQ(must("udevadm settle && ls /dev/ttyUSB0", 60), "/dev/ttyUSB0\n");
  write_config(example);
  must("systemctl restart statorium");
  // The example's own picture: busy time with its bar, memory, fan, clock.
  EXPECT_TRUE(module().wait_screen(R"(^CPU +[0-9.]+%.*\nRAM +[0-9]+/ +[0-9]+M\nFan1 +[0-9]+ rpm *\n[0-9]{2}:[0-9]{2}:)"
                                   R"([0-9]{2} +[0-9.]+)", 60))
      << module().screen() << "\n" << vm().run("journalctl -n 30 --no-pager", 30).out;
}

TEST_F(GuestAmd64, ReloadWithAGoodFileKeepsThePidAndShowsTheNewLayout) {
  write_config(cf_config("first file"));
  must("systemctl reload statorium");
  ASSERT_TRUE(module().wait_screen("Hello.*\nfirst file", 60)) << module().screen();
  const std::string pid = main_pid();
  write_config(cf_config("second file"));
  Exec reload = vm().run("systemctl reload statorium", 120);
  EXPECT_EQ(reload.status, 0) << reload.out << reload.err;
  EXPECT_TRUE(module().wait_screen("Hello.*\nsecond file", 60)) << module().screen();
  EXPECT_EQ(main_pid(), pid);
}

TEST_F(GuestAmd64, ReloadWithABrokenFileFailsAndKeepsTheDisplay) {
  const std::string pid = main_pid();
  const std::string mark = cursor();
  write_config(cf_config("second file") + "Dispaly 'CF'\n");
  Exec reload = vm().run("systemctl reload statorium", 120);
  EXPECT_NE(reload.status, 0) << reload.out << reload.err;
  EXPECT_EQ(main_pid(), pid);
  EXPECT_NE(wait_journal(mark, R"(unknown key 'Dispaly' in /etc/statorium\.conf line [0-9]+; did you mean 'Display'\?)",
                         30), "")
      << journal_after(mark);
  EXPECT_NE(wait_journal(mark, R"(: 1 problem$)", 30), "") << journal_after(mark);
  EXPECT_EQ(vm().run("systemctl is-active statorium", 30).out, "active\n");
  // Still drawing: the clock goes on.
  std::string before = module().screen();
  EXPECT_TRUE(module().wait_screen("Hello.*\nsecond file", 5)) << module().screen();
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  EXPECT_NE(module().screen(), before);
  write_config(cf_config("second file"));
}

TEST_F(GuestAmd64, UnplugIsNoticedAndPlugBringsTheDisplayBack) {
  ASSERT_TRUE(module().wait_screen("Hello.*\nsecond file", 30)) << module().screen();
  const std::string mark = cursor();
  ASSERT_NE(vm().qmp(R"({"execute":"device_del","arguments":{"id":"cfusb"}})").find("return"), std::string::npos);
  ASSERT_TRUE(vm().wait_event("DEVICE_DELETED", 60));
  // The kernel's line of the removal and the program's, on one clock.
  const std::string removed = wait_journal(mark, "now disconnected from ttyUSB0", 60);
  const std::string gone = wait_journal(mark, "display Crystalfontz gone", 60);
  ASSERT_NE(removed, "") << journal_after(mark);
  ASSERT_NE(gone, "") << journal_after(mark);
  auto stamp = [](const std::string& line) { return std::stod(line.substr(line.find('[') + 1)); };
  const double noticed = stamp(gone) - stamp(removed);
  std::printf("unplugged: the journal says gone %.2f s after the kernel's removal\n", noticed);
  EXPECT_LE(noticed, 1.0) << removed << "\n" << gone;
  EXPECT_NE(vm().run("test -e /dev/ttyUSB0", 30).status, 0);

  // Plugged again: a module with a blank screen gets the whole layout.
  module().replace();
  const double plugged = guest::now_s();
  ASSERT_NE(vm().qmp(R"({"execute":"device_add","arguments":{"driver":"usb-serial","chardev":"cf","id":"cfusb"}})")
                .find("return"),
            std::string::npos);
  EXPECT_NE(wait_journal(mark, "display Crystalfontz is back", 90), "") << journal_after(mark);
  EXPECT_TRUE(module().wait_screen("^Hello.*\nsecond file.*\n.*\n[0-9]{2}:[0-9]{2}:[0-9]{2}", 30)) << module().screen();
  std::printf("plugged: the layout is back after %.1f s\n", guest::seconds_since(plugged));
}

TEST_F(GuestAmd64, RebootBringsTheServiceBack) {
  const std::string boot = vm().boot_id();
  ASSERT_NE(boot, "");
  vm().run("systemctl reboot", 5);
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(600);
  std::string now;
  while (std::chrono::steady_clock::now() < end && (now.empty() || now == boot)) {
    vm().wait_agent(10);
    now = vm().boot_id();
  }
  ASSERT_NE(now, "") << vm().console_tail();
  ASSERT_NE(now, boot);
  module().replace();
  std::printf("guest step: reboot %.1f s\n", guest::seconds_since(start_));
  EXPECT_TRUE(module().wait_screen("^Hello.*\nsecond file", 120)) << module().screen();
  EXPECT_EQ(vm().run("systemctl is-active statorium", 30).out, "active\n");
}

// The screen an HD44780 behind the common backpack (RS P0, RW P1, E P2,
// backlight P3, DB4..DB7 on P4..P7) shows after the byte writes the kernel's
// I2C stub logged for address 0x27, from the driver's last start (its quick
// write) on.
std::vector<std::string> replay_backpack(const std::string& kernel_log) {
  std::vector<int> bytes;
  const std::regex write_re(R"(smbus byte - addr 0x27, wrote 0x([0-9a-f]{2}))");
  std::istringstream lines(kernel_log);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (line.find("smbus quick - addr 0x27") != std::string::npos) bytes.clear();
    if (std::regex_search(line, m, write_re)) bytes.push_back(std::stoi(m[1], nullptr, 16));
  }
  sim_hd44780::Options options;
  options.busy = sim_hd44780::Busy::kNever;
  sim_hd44780::reset(options);
  int64_t ns = 100000000;
  for (int b : bytes) {
    sim_hd44780::Pins pins;
    pins.rs = (b & 0x01) != 0;
    pins.rw = (b & 0x02) != 0;
    pins.enables = (b & 0x04) != 0 ? 1 : 0;
    pins.db = static_cast<uint8_t>(b & 0xF0);
    sim_hd44780::apply(pins, ns += 1000000);
  }
  return sim_hd44780::picture();
}

TEST_F(GuestAmd64, Hd44780ExampleRunsOnTheKernelsI2cStub) {
  must("modprobe i2c-dev && modprobe i2c-stub chip_addr=0x27 dyndbg=+p");
  std::string bus = must("for a in /sys/class/i2c-adapter/*; do [ \"$(cat $a/name)\" = 'SMBus stub driver' ] && "
                         "basename $a; done");
  bus = bus.substr(0, bus.find('\n'));
  ASSERT_EQ(bus.rfind("i2c-", 0), 0u) << bus;
  std::string example = read_file(kSource + "/examples/HD44780-i2c.conf");
  example = std::regex_replace(example, std::regex("Port '/dev/i2c-1'"), "Port '/dev/" + bus + "'");
  const std::string mark = cursor();
  write_config(example);
  must("systemctl restart statorium");
  // The example's picture: busy time and its bar (user-defined characters),
  // memory and load, (the third row as the guest's sensors have it), the
  // clock in the middle of the last row.
  const std::regex picture(
      R"(^CPU *[0-9.]+%[^\n]{12}\nMem +[0-9]+ML +[0-9.]+\n[^\n]{20}\n {6}[0-9]{2}:[0-9]{2}:[0-9]{2} {6}\n)");
  std::string shown;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  do {
    std::this_thread::sleep_for(std::chrono::seconds(2));
    std::vector<std::string> rows = replay_backpack(journal_after(mark, "-k"));
    shown.clear();
    for (const std::string& row : rows) shown += row + "\n";
  } while (!std::regex_search(shown, picture) && std::chrono::steady_clock::now() < end);
  EXPECT_TRUE(std::regex_search(shown, picture)) << shown << vm().run("systemctl status statorium", 30).out;
  EXPECT_EQ(vm().run("systemctl is-active statorium", 30).out, "active\n");
}

TEST_F(GuestAmd64, UdevRuleGivesAGadgetToPlugdevAndTheSeat) {
  // An LCD2USB (0403:c630) made of the kernel's dummy host and gadget.
  const std::string gadget = "/sys/kernel/config/usb_gadget/lcd2usb";
  must("modprobe dummy_hcd && modprobe libcomposite && "
       "{ mountpoint -q /sys/kernel/config || mount -t configfs none /sys/kernel/config; } && "
       "mkdir -p " + gadget + "/strings/0x409 " + gadget + "/configs/c.1 " + gadget + "/functions/acm.usb0 && cd " +
       gadget + " && echo 0x0403 > idVendor && echo 0xc630 > idProduct && echo lcd2usb > strings/0x409/product && "
       "ln -s functions/acm.usb0 configs/c.1/ && echo dummy_udc.0 > UDC && udevadm settle");
  // The dummy host enumerates the gadget in its own time.
  std::string device = must("for i in $(seq 300); do for d in /sys/bus/usb/devices/*; do "
                            "if [ \"$(cat $d/idVendor 2>/dev/null)\" = 0403 ] && [ \"$(cat $d/idProduct)\" = c630 ]; "
                            "then echo $d; exit 0; fi; done; sleep 0.1; done");
  device = device.substr(0, device.find('\n'));
  ASSERT_NE(device, "") << vm().run("ls -l /sys/bus/usb/devices/; dmesg | tail -n 30", 30).out;
  must("udevadm settle");
  const std::string node = must("printf '/dev/bus/usb/%03d/%03d' $(cat " + device + "/busnum) $(cat " + device +
                                "/devnum)");
  EXPECT_EQ(must("stat -c '%G %a' " + node), "plugdev 660\n");
  // The tag of the last event (the "bind" after the "add") is what the seat
  // goes by.
  std::string properties = must("udevadm info --query=property " + device);
  EXPECT_NE(properties.find("CURRENT_TAGS="), std::string::npos) << properties;
  EXPECT_TRUE(std::regex_search(properties, std::regex("\nCURRENT_TAGS=[^\n]*:uaccess:"))) << properties;
  EXPECT_TRUE(std::regex_search(properties, std::regex("\nTAGS=[^\n]*:uaccess:"))) << properties;
  vm().run("cd " + gadget + " && echo '' > UDC; rm configs/c.1/acm.usb0; rmdir configs/c.1 functions/acm.usb0 "
           "strings/0x409; cd / && rmdir " + gadget, 60);
}

TEST_F(GuestAmd64, StopRemoveAndPurge) {
  must("systemctl stop statorium");
  EXPECT_EQ(vm().run("systemctl is-active statorium", 30).out, "inactive\n");
  const std::string pid = main_pid();
  EXPECT_EQ(pid, "0");

  // Remove: the conffile stays, and so do the enable link, the unit's mask
  // and deb-systemd-helper's record of them, until a purge.
  must("DEBIAN_FRONTEND=noninteractive apt-get remove -y -q statorium", 300);
  EXPECT_EQ(added(world->leftovers_before, leftovers()),
            "/etc/statorium.conf\n"
            "/etc/systemd/system/multi-user.target.wants/statorium.service\n"
            "/etc/systemd/system/statorium.service\n"
            "/var/lib/dpkg/info/statorium.list\n"
            "/var/lib/dpkg/info/statorium.postrm\n"
            "/var/lib/systemd/deb-systemd-helper-enabled/multi-user.target.wants/statorium.service\n"
            "/var/lib/systemd/deb-systemd-helper-enabled/statorium.service.dsh-also\n"
            "/var/lib/systemd/deb-systemd-helper-masked/statorium.service\n");
  EXPECT_EQ(vm().run("readlink /etc/systemd/system/statorium.service", 30).out, "/dev/null\n");
  EXPECT_EQ(vm().run("systemctl is-enabled statorium", 30).out, "masked\n");

  must("DEBIAN_FRONTEND=noninteractive apt-get purge -y -q statorium", 300);
  EXPECT_EQ(added(world->leftovers_before, leftovers()), "");
  EXPECT_NE(vm().run("systemctl cat statorium", 30).status, 0);
}

}  // namespace
