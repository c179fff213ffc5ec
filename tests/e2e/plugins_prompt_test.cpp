// The plugin functions at the expression prompt (statorium -i -i), compared
// with what this machine's own files and system calls say at the same time.
#include <gtest/gtest.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "run_program.h"

namespace {

// The variables are chosen to show how the configuration is evaluated: b uses a, which is defined
// only below it, and still answers 2, while root calls sqrt where the name is not known yet, so it
// answers '' and leaves one "unknown function" message in the error output.
const char* const kConfig =
    "Display 'X'\n"
    "Display X {\n"
    "  Driver 'Y'\n"
    "}\n"
    "Variables {\n"
    "  b a+1\n"
    "  a 1\n"
    "  root sqrt(4)\n"
    "}\n";

class PluginsPrompt : public ::testing::Test {
 protected:
  void SetUp() override { config_ = dir_.write("plugins.conf", kConfig); }

  // Runs the prompt on lines; returns what it printed for each line.
  std::vector<std::string> prompt(const std::vector<std::string>& lines) {
    // Ends each expression with a newline and sends no quit line, so the prompt stops at the end
    // of its input; the tests that expect status 0 rely on that.
    std::string input;
    for (const std::string& l : lines) input += l + "\n";
    run_ = run_program({"-i", "-i", "-f", config_}, input);
    return answers(run_.out, lines.size());
  }

  // The same, with a pause between the lines: the shell feeds them slowly.
  std::vector<std::string> prompt_slowly(const std::vector<std::string>& lines, double pause_s) {
    // Builds one pipeline for /bin/sh, whose exit status is that of the program at its end. The
    // expressions stand in double quotes because they hold single-quoted strings themselves, so a
    // line with a double quote, $, backquote or backslash would be altered by the shell.
    std::string script = "(";
    for (const std::string& l : lines) script += "printf '%s\\n' \"" + l + "\"; sleep " + std::to_string(pause_s) + "; ";
    script += ") | '" + std::string(STATORIUM_BINARY) + "' -i -i -f '" + config_ + "'";
    run_ = run_program({"-c", script}, "", 10, "/bin/sh");
    return answers(run_.out, lines.size());
  }

  // Each answer follows its prompt; a line that did not compile has none.
  static std::vector<std::string> answers(const std::string& out, std::size_t count) {
    // Cuts the output at each "eval> " and drops one trailing newline. With a count of 2, "eval>
    // 2\neval> 'x'\neval> " gives "2" and "'x'"; the count keeps out the last prompt, which is
    // printed before the input ends.
    std::vector<std::string> result;
    const std::string mark = "eval> ";
    std::size_t at = out.find(mark);
    while (at != std::string::npos && result.size() < count) {
      std::size_t start = at + mark.size();
      at = out.find(mark, start);
      std::string answer = out.substr(start, at == std::string::npos ? std::string::npos : at - start);
      if (!answer.empty() && answer.back() == '\n') answer.pop_back();
      result.push_back(answer);
    }
    // Pads with empty strings when the program stopped early, so the tests can index one answer
    // per line without checking the size.
    result.resize(count);
    return result;
  }

  TempDir dir_;
  std::string config_;
  // The latest run, kept so that a test can look at its status and error output after prompt() has
  // returned the answers.
  ProgramRun run_;
};

// The prompt prints strings in single quotes and numbers bare, so this also checks that an answer
// is a string.
std::string quoted(const std::string& s) { return "'" + s + "'"; }

// Gives "" for a file that cannot be opened, so a missing /proc file shows up as a failed
// comparison later.
std::string read_file(const char* path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The value after "key" and the separator in the last line that starts with
// key, trimmed; "" when there is none.
std::string last_value(const std::string& text, const std::string& key, char separator) {
  // Later matches overwrite earlier ones: with processors 0 to 3 in /proc/cpuinfo, "processor"
  // gives "3", which is what the plugin is expected to answer too. The key is a case-sensitive
  // prefix, so a short key also matches longer names.
  std::string value;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(key, 0) != 0) continue;
    std::size_t at = line.find(separator, key.size());
    if (at == std::string::npos) continue;
    std::string v = line.substr(at + 1);
    std::size_t start = v.find_first_not_of(" \t");
    std::size_t end = v.find_last_not_of(" \t");
    value = start == std::string::npos ? "" : v.substr(start, end - start + 1);
  }
  return value;
}

TEST_F(PluginsPrompt, StableValuesMatchTheMachine) {
  struct utsname u {};
  ASSERT_EQ(uname(&u), 0);
  struct statvfs vfs {};
  ASSERT_EQ(statvfs("/", &vfs), 0);
  std::string cpuinfo = read_file("/proc/cpuinfo");
  std::string meminfo = read_file("/proc/meminfo");
  std::string stat = read_file("/proc/stat");
  std::string mem_total = last_value(meminfo, "MemTotal", ':');
  // The length check must come first: the substr calls below subtract 3 from an unsigned size.
  ASSERT_GT(mem_total.size(), 3u);
  ASSERT_EQ(mem_total.substr(mem_total.size() - 3), " kB");

  // 'Machine' and 'memtotal' are deliberately not in the system's own spelling, so they check that
  // case does not matter. The statfs numbers are compared inside the expression, because a large
  // number would lose digits when printed; a true comparison answers 1.
  std::vector<std::string> got = prompt({
      "uname('release')",
      "uname('Machine')",
      "cpuinfo('model name')",
      "cpuinfo('processor')",
      "meminfo('memtotal')",
      "statfs('/', 'blocks') == " + std::to_string(vfs.f_blocks),
      "statfs('/', 'namelen') == " + std::to_string(vfs.f_namemax),
      "proc_stat('btime')",
      "proc_stat('processes') > 0",
  });
  EXPECT_EQ(got[0], quoted(u.release));
  EXPECT_EQ(got[1], quoted(u.machine));
  EXPECT_EQ(got[2], quoted(last_value(cpuinfo, "model name", ':')));
  EXPECT_EQ(got[3], quoted(last_value(cpuinfo, "processor", ':')));
  // The plugin's value has no unit: "16384 kB" in the file must answer '16384'.
  EXPECT_EQ(got[4], quoted(mem_total.substr(0, mem_total.size() - 3)));
  EXPECT_EQ(got[5], "1");
  EXPECT_EQ(got[6], "1");
  EXPECT_EQ(got[7], quoted(last_value(stat, "btime", ' ')));
  EXPECT_EQ(got[8], "1");
  EXPECT_EQ(run_.status, 0);
}

TEST_F(PluginsPrompt, ChangingValuesAreCloseToTheMachine) {
  // The first line's major, minor and name identify one disk. The pattern below is anchored with ^
  // and $ so that sda does not also match sda1.
  std::string disks = read_file("/proc/diskstats");
  std::istringstream first_disk(disks);
  std::string major, minor, name;
  first_disk >> major >> minor >> name;
  // atof stops at the first space, so this takes the first field of each file. Reading before and
  // after the run brackets the value that the program saw.
  double uptime_before = std::atof(read_file("/proc/uptime").c_str());
  double load_before = std::atof(read_file("/proc/loadavg").c_str());

  std::vector<std::string> got = prompt({
      "uptime()",
      "loadavg(1)",
      "name = '^" + name + "$'; diskstats(name, 'major', 0) . ':' . diskstats(name, 'minor', 0)",
      "meminfo('MemFree') > 0",
      "statfs('/', 'bfree') <= statfs('/', 'blocks')",
  });
  double uptime_after = std::atof(read_file("/proc/uptime").c_str());
  double load_after = std::atof(read_file("/proc/loadavg").c_str());

  double uptime = std::atof(got[0].c_str());  // printed with 6 significant digits
  // Rounding to 6 significant digits is off by at most 5 parts in a million, so a relative slack
  // of 1e-5 covers it at any uptime: 1234567 is printed as 1.23457e+06, about 3 too high.
  EXPECT_GE(uptime, uptime_before * (1 - 1e-5) - 0.1) << got[0];
  EXPECT_LE(uptime, uptime_after * (1 + 1e-5) + 0.1) << got[0];
  double load = std::atof(got[1].c_str());
  // Load can fall as well as rise during the run, so the bounds are the smaller and larger
  // reading, not the earlier and later.
  EXPECT_GE(load, std::min(load_before, load_after) - 0.01) << got[1];
  EXPECT_LE(load, std::max(load_before, load_after) + 0.01) << got[1];
  if (!name.empty()) {
    EXPECT_EQ(got[2], quoted(major + ":" + minor));
  }
  EXPECT_EQ(got[3], "1");
  EXPECT_EQ(got[4], "1");
}

TEST_F(PluginsPrompt, CpuLoadNeedsASecondSample) {
  std::vector<std::string> got = prompt_slowly(
      {"proc_stat::cpu('busy', 100)", "proc_stat::cpu('busy', 100)", "proc_stat('intr.sum', 100) > 0",
       "proc_stat::cpu('user', 100) + proc_stat::cpu('nice', 100) + proc_stat::cpu('system', 100) + "
       "proc_stat::cpu('idle', 100)"},
      0.3);
  // A load is a difference between two samples, so the first call has nothing to compare with and
  // answers 0. The pause before the second call gives the counters time to move.
  EXPECT_EQ(got[0], "0") << run_.out << run_.err;
  double busy = std::atof(got[1].c_str());
  EXPECT_GE(busy, 0);
  EXPECT_LE(busy, 100);
  EXPECT_EQ(got[2], "1");
  EXPECT_NEAR(std::atof(got[3].c_str()), 100, 0.01) << got[3];
}

TEST_F(PluginsPrompt, EveryFunctionIsReachable) {
  // One call of every function; a missing one would say "unknown function".
  std::vector<std::string> got = prompt({
      "cfg('Display:X', 'Driver')", "sqrt(16) + exp(0) + ln(1) + log(100)",
      "floor(sin(0) + cos(0) + tan(0) + min(1, 2) + max(1, 2) + ceil(0.5))", "decode(1, 'a', 'b')",
      "strlen('four') . strupper('up')", "test::bar(0, 10, 0, 3) + test::onoff(0)", "time() > 1000000000",
      "strftime('%Y', 1000000000)", "apm('battery_percent')", "strlen(cpuinfo('processor')) > 0",
      "diskstats('.*', 'reads', 0) >= 0", "loadavg(3) >= 0", "meminfo('MemTotal') > 0",
      "proc_stat('ctxt', 0) > 0", "proc_stat::cpu('idle', 500) >= 0", "proc_stat::disk('.*', 'rblk', 500)",
      "sample::mul2(1) + sample::mul3(1) + sample::answer() + sample::diff(1, 2) + sample::length('ab')",
      "sample::upcase('a') . sample::concat('b', 'c')", "statfs('/', 'bsize') > 0", "strlen(uname('sysname')) > 0",
      "uptime('%s') > 0", "b", "root", "Pi",
  });
  // Same order as the calls above. For example, the second is 4 + 1 + 0 + 2 = 7, which needs log
  // to be base 10, and the third is floor(0 + 1 + 0 + 1 + 2 + 1) = 5.
  const std::vector<std::string> expected = {
      "'Y'", "7", "5", "'b'", "'4UP'", "2", "1", "'2001'", "''", "1", "1", "1", "1", "1", "1", "0", "50", "'Abc'",
      "1", "1", "1", "2", "''", "3.14159",
  };
  EXPECT_EQ(got, expected) << run_.err;
  // Allows the message that root causes: the first "unknown function" must be the start of the
  // last sqrt message. Another unknown name before it, or a second sqrt message, makes the
  // positions differ.
  EXPECT_EQ(run_.err.find("unknown function"), run_.err.rfind("unknown function 'sqrt' in <sqrt(4)>")) << run_.err;
  EXPECT_EQ(run_.err.find("wrong number"), std::string::npos) << run_.err;
  EXPECT_EQ(run_.status, 0);
}

TEST_F(PluginsPrompt, ErrorsAreReportedAndTheValueIsEmpty) {
  std::vector<std::string> got = prompt({
      "uname('cpu')",
      "statfs('/', 'size')",
      "statfs('/nonexistent', 'blocks')",
      "loadavg(4)",
      "uptime('x', 'y')",
      "proc_stat()",
      "diskstats('[', 'reads', 0)",
  });
  // The value after an error depends on the function: an unknown statfs field gives -1 and a bad
  // pattern in diskstats gives 0, while the others give an empty string.
  const std::vector<std::string> expected = {"''", "-1", "''", "''", "''", "''", "0"};
  EXPECT_EQ(got, expected);
  // Searches for each message anywhere in the error output, so their order is free. The last one
  // is only a beginning, since '[' is an invalid pattern and the detail after the colon is left
  // open.
  for (const char* message : {"uname: unknown field 'cpu'", "statfs: unknown field 'size'",
                              "statfs(/nonexistent) failed: No such file or directory",
                              "loadavg(4): index out of range!", "uptime(): wrong number of parameters",
                              "proc_stat(): wrong number of parameters", "error in regular expression: "}) {
    EXPECT_NE(run_.err.find(message), std::string::npos) << message << "\n" << run_.err;
  }
}

}  // namespace
