// "imon::telmon"(field): the last call reported by the router's telephone
// monitor (section Plugin:Telmon: Host, Port, Phonebook).
//
// The monitor answers a new connection with one text "YYYY-MM-DD time caller
// called". At most once a second a connection is opened and the text read;
// when it changed, its fields are stored: time, number, msn, date (as
// DD.MM.YYYY), and name and msnname from the phone book, whose lines read
// "<number>=<name>[,more]". A failed connection, or a monitor that says
// nothing within the line client's budget, disables the function until a
// restart. While the main loop runs, the connection is made on a helper
// thread and a call answers with the fields stored last.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/cfg.h"
#include "core/clock.h"
#include "core/format_bounded.h"
#include "core/log.h"
#include "plugins/keyed_table.h"
#include "plugins/imon_telmon.h"
#include "plugins/peer_job.h"
#include "plugins/plugin_text.h"

namespace {

constexpr const char* kSection = "Plugin:Telmon";
constexpr int64_t kRefreshMs = 1000;
constexpr std::size_t kTextMax = 127;
constexpr std::size_t kPhonebookLineMax = 127;
constexpr std::size_t kDateSize = 11;

enum class Setup { kNotYet, kReady, kFailed };

struct TelmonState {
  Setup setup = Setup::kNotYet;
  std::string host;
  int port = 5001;
  std::string phonebook;
  bool connection_failed = false;  // for good, until the plugin restarts
  bool refreshed = false;
  int64_t refreshed_ms = 0;        // last connection, on the program's clock
  std::string last_text;
  KeyedTable table;                // time, number, msn, date, name, msnname
};

TelmonState telmon;

// The connection in progress: its outcome is written by the job.
struct TelmonFetch {
  bool failed = false;
  std::string text;
  PeerJob job;
};

TelmonFetch fetch_job;

bool configured() {
  if (telmon.setup != Setup::kNotYet) return telmon.setup == Setup::kReady;
  telmon.setup = Setup::kFailed;
  table_init(telmon.table);
  telmon.host = config_get(kSection, "Host", "127.0.0.1").value_or("");
  if (telmon.host.empty()) {
    log_error("[Telmon] empty 'Host' entry in %s", config_source());
    return false;
  }
  if (config_number(kSection, "Port", 5001, 1, 65536, &telmon.port) < 0) {
    log_error("[Telmon] no valid port definition");
    return false;
  }
  telmon.phonebook = config_get(kSection, "Phonebook", "/etc/phonebook").value_or("");
  telmon.setup = Setup::kReady;
  return true;
}

// The name of number in the phone book: the first line (comments '#'
// skipped) that begins with the number gives the text after its '=', up to
// a ','. Without such a line, a '=' or the file, the number itself.
std::string phonebook_name(std::string_view number) {
  if (number.empty()) return "";
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(telmon.phonebook.c_str(), "re"), std::fclose);
  if (file == nullptr) return std::string(number);
  char* buffer = nullptr;  // grown by getline to the longest line
  std::size_t capacity = 0;
  std::string found(number);
  ssize_t n;
  while ((n = getline(&buffer, &capacity, file.get())) >= 0) {
    std::string line(buffer, static_cast<std::size_t>(n));
    if (line.ends_with('\n')) line.pop_back();
    if (line.size() > kPhonebookLineMax) line.resize(kPhonebookLineMax);
    if (line.starts_with('#') || line.compare(0, number.size(), number) != 0) continue;
    std::size_t eq = line.find('=');
    if (eq == std::string::npos) break;
    found = line.substr(eq + 1, line.find(',', eq + 1) - (eq + 1));
    std::erase_if(found, [](char c) { return c == '\r' || c == '\n'; });
    break;
  }
  std::free(buffer);
  return found;
}

// YYYY-MM-DD as DD.MM.YYYY; any other form stays as it is.
std::string day_first(std::string_view date) {
  Words parts(date, "-");
  std::string_view year = parts.next(), month = parts.next(), day = parts.next();
  if (day.empty()) return std::string(date.substr(0, kDateSize - 1));
  char text[kDateSize];
  std::string y(year), m(month), d(day);
  format_bounded(text, sizeof text, "%s.%s.%s", d.c_str(), m.c_str(), y.c_str());
  return text;
}

void store(const char* key, std::string_view value) { table_put(telmon.table, key, value); }

void store_call(std::string_view text) {
  Words words(text, " \t\r\n");
  std::string_view date = words.next(), time = words.next(), number = words.next(), msn = words.next();
  store("time", time);
  store("number", number);
  store("msn", msn);
  store("date", day_first(date));
  store("name", phonebook_name(number));
  store("msnname", phonebook_name(msn));
}

bool text_complete(std::string_view text) { return text.find('\n') != std::string_view::npos || text.size() >= kTextMax; }

// Connects and reads the monitor's text; false after a logged failure. Uses
// only the settings, which stay as they are while a job runs.
bool fetch(std::string& text) {
  LineClient client;
  if (imon_connect(client, telmon.host.c_str(), telmon.port, false) < 0) return false;
  // The monitor may close right after its text: that ends the text as well.
  if (client.read_until(text, kTextMax, text_complete) < 0 && (client.failure() != LineFailure::kClosed || text.empty())) {
    log_error("[Telmon] no text from %s: %s, giving up", telmon.host.c_str(), client.reason());
    return false;
  }
  return true;
}

void take(bool ok, std::string text) {
  if (!ok) {
    telmon.connection_failed = true;
    return;
  }
  if (text == telmon.last_text) return;
  store_call(text);
  telmon.last_text = std::move(text);
}

void refresh() {
  if (!peer_jobs_in_background()) {
    std::string text;
    bool ok = fetch(text);
    take(ok, std::move(text));
    return;
  }
  if (fetch_job.job.busy()) return;
  fetch_job.job.start([] {
    fetch_job.text.clear();
    fetch_job.failed = !fetch(fetch_job.text);
  });
}

}  // namespace

void imon_telmon(Result& result, int, Result* argv[]) {
  if (!configured()) {
    result_set_string(result, "");
    return;
  }
  if (fetch_job.job.collect()) take(!fetch_job.failed, std::move(fetch_job.text));
  int64_t now = clock_now_ms();
  if (!telmon.connection_failed && (!telmon.refreshed || now - telmon.refreshed_ms > kRefreshMs)) {
    telmon.refreshed = true;
    telmon.refreshed_ms = now;
    refresh();
  }
  const char* value = table_get(telmon.table, result_text(argv[0]), nullptr);
  result_set_string(result, value != nullptr ? value : "");
}

void imon_telmon_exit() {
  fetch_job.job.finish();
  table_destroy(telmon.table);
  telmon = TelmonState{};
}
