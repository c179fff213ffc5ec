// The configuration check (-t): every example passes; broken files name
// each problem with its file and line; the check runs nothing and opens no
// display.
#include <pwd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "background.h"

namespace {

// A working start: a clock on the null display. Lines 1 to 16.
const char* const kGood =
    "Display 'N'\n"                 // 1
    "Layout 'L'\n"                  // 2
    "Display N {\n"                 // 3
    "  Driver 'NULL'\n"             // 4
    "  Size '20x2'\n"               // 5
    "}\n"                           // 6
    "Widget Clock {\n"              // 7
    "  class 'Text'\n"              // 8
    "  expression time()\n"         // 9
    "  width 8\n"                   // 10
    "  update 100\n"                // 11
    "}\n"                           // 12
    "Layout L {\n"                  // 13
    "  Row1 {\n"                    // 14
    "    Col1 'Clock'\n"            // 15
    "  }\n"                         // 16
    "}\n";                          // 17

// kGood with one line replaced (1-based); an empty replacement drops it.
std::string with_line(int number, const std::string& replacement) {
  std::string text = kGood;
  std::size_t start = 0;
  for (int i = 1; i < number; ++i) start = text.find('\n', start) + 1;
  std::size_t end = text.find('\n', start) + 1;
  return text.replace(start, end - start, replacement.empty() ? "" : replacement + "\n");
}

std::string replaced(std::string text, const std::string& placeholder, const std::string& value) {
  // Each search begins at the front again, so the value must not contain the placeholder, or the
  // loop would not end; an empty placeholder is ruled out for the same reason.
  for (std::size_t at; (at = text.find(placeholder)) != std::string::npos;) text.replace(at, placeholder.size(), value);
  return text;
}

TEST(ConfigCheck, EveryExampleAndTheShippedFilePass) {
  TempDir dir;
  std::vector<std::filesystem::path> files = {STATORIUM_SOURCE_DIR "/packaging/statorium.conf"};
  for (const auto& entry : std::filesystem::directory_iterator(STATORIUM_SOURCE_DIR "/examples")) {
    if (entry.path().extension() == ".conf") files.push_back(entry.path());
  }
  // Keeps the test from passing on a wrong or nearly empty examples directory, where the loop
  // would have little or nothing to check.
  ASSERT_GT(files.size(), 20u);
  for (const auto& file : files) {
    std::string name = file.filename();
    SCOPED_TRACE(name);
    // The files are run as copies because the check also applies the file security rules, and a
    // source tree may well be readable by group and others.
    std::string conf = dir.write(name, read_file(file));
    std::vector<std::string> args = {"-t", "-f", conf};
    if (name == "prompt.conf") args.push_back("-i");  // made for the prompt, which loads no layout
    ProgramRun run = run_program(args);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "configuration ok\n");
    // A passing file must not draw a warning either.
    EXPECT_EQ(run.err, "");
  }
}

TEST(ConfigCheck, BrokenFilesNameEachProblemWithItsLine) {
  struct Case {
    const char* name;
    std::string file;
    std::vector<std::string> args;
    std::string err;  // CONF stands for the file's name
  };
  const Case cases[] = {
      {"unbalanced braces", with_line(17, ""), {},
       "error in config file 'CONF' line 16: unbalanced braces\n"
       "error in config file 'CONF' line 13: section 'Layout:L' is not closed\n1 problem\n"},
      {"driver by letter case", with_line(4, "  Driver 'null'"), {},
       "statorium: no driver 'null' (CONF line 4) is compiled in; did you mean 'NULL'? statorium -l lists the "
       "drivers\n1 problem\n"},
      {"driver misspelt", with_line(4, "  Driver 'NULLL'"), {},
       "statorium: no driver 'NULLL' (CONF line 4) is compiled in; did you mean 'NULL'? statorium -l lists the "
       "drivers\n1 problem\n"},
      {"widget without a section", with_line(15, "    Col1 'Clokc'"), {},
       "layout 'L' places widget 'Clokc' (CONF line 15), but no section 'Widget Clokc { ... }' defines it; did you "
       "mean 'Clock'?\n1 problem\n"},
      {"layout without a section", with_line(2, "Layout 'M'"), {},
       "statorium: layout 'M' shows nothing: no section 'Layout M { ... }' in CONF places a widget\n1 problem\n"},
      {"unquoted -c value", kGood, {"-c", "Layout=Status"},
       "cfg: 'Layout' given with -c looks like a text without quotes; texts are quoted: -c \"Layout='Status'\"\n"
       "missing 'Layout' entry in CONF!\n2 problems\n"},
      {"unquoted port", replaced(with_line(5, "  Size '20x2'\n  Port 0x378"), "'NULL'", "'HD44780'"), {},
       "Evaluator: syntax error in <0x378>: garbage <x378>\n"
       "cfg: in section 'Display:N', key 'Port', CONF line 6\n"
       "cfg: 'Display:N.Port' in CONF line 6 looks like a text without quotes; texts are quoted: Port '0x378'\n"
       "HD44780: no 'Display:N.Port' entry from CONF\n"
       "2 problems\n"},
      {"unknown keys in the file and with -c", with_line(10, "  widht 8"), {"-c", "Quite=1"},
       "unknown key 'widht' in CONF line 10; did you mean 'width'?\n"
       "unknown key 'Quite' given with -c; did you mean 'Quiet'?\n2 problems\n"},
      {"expression that does not compile", with_line(9, "  expression tiem()"), {},
       "Evaluator: unknown function 'tiem' in <tiem()>; did you mean 'time'?\n"
       "cfg: in section 'Widget:Clock', key 'expression', CONF line 9\n1 problem\n"},
      {"number out of range", with_line(10, "  width -3"), {},
       "bad 'Widget:Clock.width' value '-3' in CONF, minimum is 0\n"
       "cfg: in section 'Widget:Clock', key 'width', CONF line 10\n1 problem\n"},
      {"size out of range", with_line(5, "  Size '0x2'"), {},
       "NULL: bad Display:N.Size '0x2' from CONF\ncfg: in section 'Display:N', key 'Size', CONF line 5\n"
       "1 problem\n"},
      {"no display", with_line(1, ""), {}, "missing 'Display' entry in CONF!\n1 problem\n"},
      {"widget class misspelt", with_line(8, "  class 'Txet'"), {},
       "widget 'Clock': class 'Txet' not supported; did you mean 'text'?\n"
       "cfg: in section 'Widget:Clock', key 'class', CONF line 8\n1 problem\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A directory of its own for each case, so the path behind CONF differs from case to case and
    // can be filled into the expected text only after the file is written.
    TempDir dir;
    std::string conf = dir.write("c.conf", c.file);
    std::vector<std::string> args = {"-t", "-f", conf};
    // The extra arguments go behind -f, so the -c cases are checked together with the file.
    args.insert(args.end(), c.args.begin(), c.args.end());
    ProgramRun run = run_program(args);
    EXPECT_EQ(run.status, 1);
    // "configuration ok" must not appear next to a problem.
    EXPECT_EQ(run.out, "");
    // The whole of stderr is compared, so an additional message, another order or a wrong count
    // fails too.
    EXPECT_EQ(run.err, replaced(c.err, "CONF", conf));
  }
}

TEST(ConfigCheck, FileSecurityAsAtStart) {
  TempDir dir;
  // The content is kGood, so the access mode is the only thing left to complain about. The text is
  // the one an ordinary start prints, followed by the count.
  std::string open = dir.write("open.conf", kGood, 0644);
  ProgramRun run = run_program({"-t", "-f", open});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "security error: group or other have access to '" + open +
                         "'\nsecurity error: fix it with: chmod go-rwx '" + open + "'\n1 problem\n");

  if (geteuid() != 0) return;  // giving the file away needs root
  std::string foreign = dir.write("foreign.conf", kGood);
  // Only the owner and group change while the mode stays as written, so the refusal comes from the
  // ownership rule. Root could read the file regardless.
  ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
  run = run_program({"-t", "-f", foreign});
  EXPECT_EQ(run.status, 1);
  // The user name is looked up instead of written out, because systems name this user differently.
  EXPECT_EQ(run.err, "security error: owner and/or group of '" + foreign + "' don't match\nsecurity error: '" +
                         foreign + "' belongs to user " + getpwuid(65534)->pw_name + ": copy it and start with -f: cp '" +
                         foreign + "' ~/statorium.conf && chmod 600 ~/statorium.conf\n1 problem\n");
}

TEST(ConfigCheck, RunsNoCommandAndOpensNoDisplay) {
  // A start would run the command (the width is evaluated as the widget
  // starts) and open the serial port; the check does neither, and finds
  // nothing wrong.
  TempDir dir;
  // The file that the command would create. Its absence at the end is the evidence that the check
  // did not run the command.
  std::string ran = dir.path() + "/ran";
  std::string conf = dir.write("c.conf", replaced(with_line(10, "  width exec('touch RAN', 10) + 8"), "RAN", ran));
  // The second step rewrites the same file with a serial driver. Nothing creates the port's path,
  // so an attempt to open it would fail; status 0 thus shows that the check left the port alone.
  conf = dir.write("c.conf", replaced(read_file(conf), "  Driver 'NULL'",
                                      "  Driver 'Crystalfontz'\n  Model '632'\n  Port '" + dir.path() + "/tty'"));
  ProgramRun run = run_program({"-t", "-f", conf});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "configuration ok\n");
  // Gives a command started in the background time to create the file before the test looks for
  // it.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(std::filesystem::exists(ran));
}

// The service unit's reload command as the service manager runs it: "$$"
// passes a "$" on, MAINPID names the service's process.
int run_unit_reload(const std::string& conf, pid_t main_pid) {
  std::string unit = read_file(STATORIUM_SOURCE_DIR "/packaging/statorium.service.in");
  // The line feed in the pattern ties it to the start of a line, and the whole pattern is 12
  // characters long, so the command begins at at + 12 and runs to the next line feed.
  std::size_t at = unit.find("\nExecReload=");
  // The test of the broken file accepts any nonzero result, -1 included; it is the reload with the
  // good file, expecting 0, that fails if the unit loses this line.
  if (at == std::string::npos) return -1;
  std::string command = unit.substr(at + 12, unit.find('\n', at + 1) - at - 12);
  std::string program_dir = std::filesystem::path(STATORIUM_BINARY).parent_path();
  // Works from the inside out: the program's directory, then the configuration path, then "$$".
  // The unit's text must spell the path exactly like this, or the command would check the
  // installed file.
  command = replaced(replaced(replaced(command, "@STATORIUM_SBIN@", program_dir), "/etc/statorium.conf", conf), "$$",
                     "$");
  // The assignment in front puts MAINPID into the command's environment. system() returns a wait
  // status rather than an exit code, so callers compare it with 0 only.
  return system(("MAINPID=" + std::to_string(main_pid) + " " + command + " >/dev/null 2>&1").c_str());
}

TEST(ConfigCheck, ServiceReloadFailsWithoutSignallingOnABrokenFile) {
  TempDir dir;
  Background service({"-F", "-v", "-v", "-f", dir.write("c.conf", kGood)}, dir.path());
  // Until the program has installed its handler, SIGHUP would simply end it, so the reload must
  // not come earlier.
  ASSERT_TRUE(wait_until([&] { return catches_signal(service.pid(), SIGHUP); }));
  std::string broken = dir.write("broken.conf", with_line(4, "  Driver 'null'"));
  // A failing check has to make the whole command fail, so that the service manager reports the
  // reload as failed.
  EXPECT_NE(run_unit_reload(broken, service.pid()), 0);
  std::string good = dir.write("good.conf", kGood);
  EXPECT_EQ(run_unit_reload(good, service.pid()), 0);
  // The command returns once the signal is sent, while the service acts on it in its own time, so
  // the message is waited for.
  EXPECT_TRUE(wait_until([&] { return service.out().find("statorium: restarting...") != std::string::npos; }))
      << service.out();
  service.signal(SIGTERM);
  // In contrast to the check, which dies of SIGTERM, the running service catches it and ends with
  // status 0.
  EXPECT_EQ(service.wait(), 0);
  // The restarted program may still be starting when SIGTERM comes, and says
  // so; the broken file's driver must never have reached it.
  EXPECT_EQ(service.err().find("'null'"), std::string::npos) << "the broken file reached the service";
  // A service that refuses a reload says so with this word, so its absence means that the
  // service's own check found nothing to refuse.
  EXPECT_EQ(service.err().find("reload"), std::string::npos) << service.err();
}

}  // namespace
