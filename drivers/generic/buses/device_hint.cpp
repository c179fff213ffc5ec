/*
 * Turns the errno of a failed device open into log lines that tell the user what to do next. For a
 * missing serial port it lists the ports and by-id adapters found under dev_dir; for a refused
 * permission it compares the node's owner, group and mode with the user's groups and picks the
 * matching advice. The group database and the process's own groups are asked separately, since the
 * two can differ until the next login. The node is examined with stat and not opened.
 */
#include "drivers/generic/buses/device_hint.h"

#include <dirent.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/log.h"

namespace {

std::string dev_dir = "/dev";  // where the device nodes are

// The order here is the order of the kinds in the list. The message for an empty list in
// report_serial_ports spells out the same four, so a new kind has to be added there too.
constexpr const char* kSerialKinds[] = {"ttyS", "ttyUSB", "ttyACM", "ttyAMA"};
constexpr std::size_t kListBudget = 120;  // characters of a list in one log line

// The names in directory, sorted (none when it cannot be read).
std::vector<std::string> entries(const std::string& directory) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(directory.c_str())) {
    while (const dirent* entry = readdir(dir))
      if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
    closedir(dir);
  }
  // readdir returns names in no set order. This sorts them as text, with ttyS10 before ttyS2, so
  // serial_ports sorts again by number.
  std::sort(names.begin(), names.end());
  return names;
}

// The number after prefix in name ("ttyUSB3": 3), or -1.
long number_after(const std::string& name, const char* prefix) {
  std::size_t length = std::strlen(prefix);
  if (name.compare(0, length, prefix) != 0 || name.size() == length) return -1;
  char* end = nullptr;
  long number = std::strtol(name.c_str() + length, &end, 10);
  // strtol alone would take a sign or a leading blank, so the first character must be a digit.
  // Text after the number, as in ttyS1x, gives -1 as well.
  return *end == '\0' && std::isdigit(static_cast<unsigned char>(name[length])) ? number : -1;
}

// items joined by ", ", as many as fit in budget characters, then "and N
// more": a log line ends at 255 characters, and by-id names are long.
std::string joined_within(const std::vector<std::string>& items, std::size_t budget) {
  std::string list;
  for (std::size_t i = 0; i < items.size(); ++i) {
    std::string next = (i == 0 ? "" : ", ") + items[i];
    // The first item goes in whole even when it exceeds the budget, and the closing words are not
    // counted. With a budget of 120 and three names of 60 characters, the second would make 60 +
    // 62 = 122, so the first name is followed by "and 2 more".
    if (i > 0 && list.size() + next.size() > budget) return list + " and " + std::to_string(items.size() - i) + " more";
    list += next;
  }
  return list;
}

// The names of the serial ports in number order, kind by kind; runs of
// three or more numbers are shortened ("ttyS0 to ttyS31": a PC has 32 ttyS
// nodes whether they are wired or not).
std::vector<std::string> serial_ports() {
  std::vector<std::string> names = entries(dev_dir), ports;
  for (const char* kind : kSerialKinds) {
    std::vector<long> numbers;
    for (const std::string& name : names)
      if (long n = number_after(name, kind); n >= 0) numbers.push_back(n);
    std::sort(numbers.begin(), numbers.end());
    // i starts a run and j ends it. The numbers 0, 1, 2, 5, 6 give j - i = 2 for the first run,
    // written as ttyS0 to ttyS2, then j - i = 1, written as ttyS5 and ttyS6 separately.
    for (std::size_t i = 0; i < numbers.size();) {
      std::size_t j = i;
      while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1) ++j;
      std::string first = kind + std::to_string(numbers[i]);
      std::string last = kind + std::to_string(numbers[j]);
      if (j - i >= 2) {
        ports.push_back(first + " to " + last);
      } else {
        ports.push_back(first);
        if (j > i) ports.push_back(last);
      }
      i = j + 1;
    }
  }
  return ports;
}

void report_serial_ports(const char* driver) {
  std::vector<std::string> ports = serial_ports();
  if (ports.empty()) {
    log_error("%s: no serial port exists here (%s/ttyS*, ttyUSB*, ttyACM*, ttyAMA*)", driver, dev_dir.c_str());
  } else {
    log_error("%s: the serial ports in %s/ are %s", driver, dev_dir.c_str(), joined_within(ports, kListBudget).c_str());
  }
  std::string by_id = dev_dir + "/serial/by-id";
  std::vector<std::string> adapters = entries(by_id);
  if (adapters.empty()) {
    log_error("%s: no USB serial adapter is plugged in (nothing in %s/); plug it in and look with ls -l %s/",
              driver, by_id.c_str(), by_id.c_str());
  } else {
    log_error("%s: USB serial adapters by names that stay (ls -l %s/ shows their ports): %s", driver, by_id.c_str(),
              joined_within(adapters, kListBudget).c_str());
  }
}

std::string user_name() {
  // The effective user is asked for, as file permission checks go by it. A user without a passwd
  // entry is shown by number.
  const passwd* entry = getpwuid(geteuid());
  return entry != nullptr ? entry->pw_name : std::to_string(geteuid());
}

std::string owner_name(uid_t uid) {
  const passwd* entry = getpwuid(uid);
  return entry != nullptr ? entry->pw_name : std::to_string(uid);
}

// "crw-rw----"
std::string mode_text(mode_t mode) {
  std::string text = S_ISCHR(mode) ? "c" : S_ISDIR(mode) ? "d" : S_ISBLK(mode) ? "b" : "-";
  const char* letters = "rwxrwxrwx";
  // The mask moves from 0400, read for the owner, down to 0001, execute for others. Mode 0660
  // matches at bits 0, 1, 3 and 4, which gives rw-rw----.
  for (int bit = 0; bit < 9; ++bit) text += (mode & (0400 >> bit)) ? letters[bit] : '-';
  return text;
}

// Whether the group database lists user in the group, and whether this
// process has the group now (not before the user logs in again).
bool listed_in(const group& entry, const std::string& user) {
  for (char** member = entry.gr_mem; member != nullptr && *member != nullptr; ++member)
    if (user == *member) return true;
  return false;
}
bool process_has(gid_t gid) {
  // getgroups may leave the effective group out of its list, so that one is compared first. The
  // call with size 0 asks for the count alone.
  if (getegid() == gid) return true;
  int count = getgroups(0, nullptr);
  std::vector<gid_t> groups(count > 0 ? count : 0);
  count = getgroups(static_cast<int>(groups.size()), groups.data());
  return count > 0 && std::find(groups.begin(), groups.begin() + count, gid) != groups.begin() + count;
}

}  // namespace

void serial_open_hint(const char* driver, const std::string& node, int error) {
  if (error == ENOENT) report_serial_ports(driver);
  if (error == EACCES || error == EPERM) device_access_hint(driver, node, "dialout", nullptr);
}

void device_access_hint(const char* driver, const std::string& node, const char* usual_group, const char* rule) {
  const std::string user = user_name();
  struct stat status {};
  // stat follows links, so a by-id name is judged by the owner and mode of the node it points to.
  if (stat(node.c_str(), &status) != 0) {
    log_error("%s: a normal user needs group '%s' for %s: sudo adduser %s %s, then log in again", driver,
              usual_group, node.c_str(), user.c_str(), usual_group);
    return;
  }
  // entry points into storage that another group lookup may overwrite, and listed_in reads it
  // further down, so no getgrgid call may come in between.
  const group* entry = getgrgid(status.st_gid);
  std::string group_name = entry != nullptr ? entry->gr_name : std::to_string(status.st_gid);
  std::string shown = mode_text(status.st_mode) + " " + owner_name(status.st_uid) + ":" + group_name;
  // Both group bits are needed: 0640 & 060 is 040, which does not count. Group 0 is left out too,
  // so that nobody is told to join root's group.
  bool group_may = status.st_gid != 0 && (status.st_mode & 060) == 060;
  if (group_may && process_has(status.st_gid)) return;  // not a matter of groups
  if (!group_may) {
    std::string how = rule != nullptr ? rule : "a udev rule of your own";
    log_error("%s: only %s may open %s (%s): start as root (sudo), or give it to group '%s' with %s", driver,
              owner_name(status.st_uid).c_str(), node.c_str(), shown.c_str(), usual_group, how.c_str());
  } else if (entry != nullptr && listed_in(*entry, user) && !process_has(status.st_gid)) {
    log_error("%s: %s may be opened by group '%s' (%s), which %s joined after logging in: log in again (id shows "
              "your groups)",
              driver, node.c_str(), group_name.c_str(), shown.c_str(), user.c_str());
  } else {
    log_error("%s: %s may be opened by group '%s' (%s): sudo adduser %s %s, then log in again (ls -l %s and id "
              "show its groups and yours)",
              driver, node.c_str(), group_name.c_str(), shown.c_str(), user.c_str(), group_name.c_str(),
              node.c_str());
  }
}

void device_hint_set_dev_dir(const char* dir) { dev_dir = dir != nullptr ? dir : "/dev"; }
