// The imon plugin: answers of a router's monitoring daemon (a line protocol
// on TCP, section Plugin:Imon: Host, Port, Pass) and, through "imon::telmon",
// the last call that its telephone monitor reported (section Plugin:Telmon:
// Host, Port, Phonebook).
//
//   "imon"(query)              the daemon's answer, asked again after 500 ms
//   "imon::version"()          the version text, asked once
//   "imon::rates"(ch, dir)     current rate of channel ch, dir "in" or "out"
//   "imon::quantity"(ch, dir)  byte count of channel ch
//   "imon::telmon"(field)      time, number, msn, date, name or msnname
//
// The daemon's answers end with a line beginning "OK" (an answer) or "ERR"
// (an error). One connection serves the program's life; a connection that
// fails, or a dialogue that breaks off or stalls beyond the line client's
// budget, disables the daemon's functions until a restart. While the main
// loop runs, the questions go to a helper thread in order: a call answers
// with the value stored last and queues its question when that value is
// stale, so a slow daemon never holds up the display. The password is sent,
// never logged.
#include <algorithm>
#include <optional>
#include <vector>
#include <string>
#include <string_view>

#include "core/cfg.h"
#include "core/format_bounded.h"
#include "core/log.h"
#include "eval/evaluator.h"
#include "plugins/keyed_table.h"
#include "eval/plugins.h"
#include "plugins/imon_telmon.h"
#include "plugins/line_client.h"
#include "plugins/peer_job.h"
#include "plugins/plugin_text.h"

namespace {

constexpr const char* kSection = "Plugin:Imon";
constexpr int kReuseMs = 500;
constexpr int kQuitWaitMs = 20;
constexpr std::size_t kReplyMax = 8192;
constexpr std::size_t kSettingMax = 255;
constexpr std::size_t kPassCommandSize = 40;  // "pass " and at most 34 characters

enum class Setup { kNotYet, kReady, kFailed };

struct ImonState {
  Setup setup = Setup::kNotYet;
  std::string host;
  int port = 5000;
  std::string pass;
  LineClient connection;
  bool connection_failed = false;  // for good, until the plugin restarts
  bool version_asked = false;
  std::string version;
  KeyedTable table;  // answers by query text
};

// What an answer is stored as.
enum class Use { kPlain, kVersion, kRate, kQuantity };

struct Question {
  std::string query;
  Use use;
  bool operator==(const Question&) const = default;
};

// The questions for the next conversation, those of the one in progress
// (with their answers, written by the job) and the job itself.
struct ImonQueue {
  std::vector<Question> waiting;
  std::vector<Question> asked;
  std::vector<std::string> answers;
  PeerJob job;
};

ImonState imon;
ImonQueue queue;  // after imon: a job still running at the end uses imon

bool configured() {
  if (imon.setup != Setup::kNotYet) return imon.setup == Setup::kReady;
  imon.setup = Setup::kFailed;
  imon.host = config_get(kSection, "Host", "127.0.0.1").value_or("").substr(0, kSettingMax);
  if (imon.host.empty()) {
    log_error("[Imon] empty 'Host' entry in %s", config_source());
    return false;
  }
  if (config_number(kSection, "Port", 5000, 1, 65536, &imon.port) < 0) {
    log_error("[Imon] no valid port definition");
    return false;
  }
  imon.pass = config_get(kSection, "Pass", "").value_or("").substr(0, kSettingMax);
  imon.setup = Setup::kReady;
  return true;
}

bool reply_complete(std::string_view text) {
  if (!text.ends_with('\n')) return false;
  text.remove_suffix(1);
  std::size_t start = text.rfind('\n');
  std::string_view last = start == std::string_view::npos ? text : text.substr(start + 1);
  return last.starts_with("OK") || last.starts_with("ERR");
}

void disable(const char* what) {
  log_error("[Imon] %s %s: %s, giving up", what, imon.host.c_str(), imon.connection.reason());
  imon.connection.close();
  imon.connection_failed = true;
}

// Sends one line and receives the reply; false after disabling the
// connection.
bool exchange(const std::string& line, std::string& reply) {
  imon.connection.restart_budget();
  if (imon.connection.send_text(line + "\r\n") < 0 ||
      imon.connection.read_until(reply, kReplyMax, reply_complete) < 0) {
    disable("dialogue with");
    return false;
  }
  return true;
}

bool connected() {
  if (imon.connection.is_open()) return true;
  if (imon.connection_failed) return false;
  if (imon_connect(imon.connection, imon.host.c_str(), imon.port, true) < 0) {
    imon.connection_failed = true;
    return false;
  }
  if (!imon.pass.empty()) {
    char command[kPassCommandSize];
    format_bounded(command, sizeof command, "pass %s", imon.pass.c_str());
    std::string ignored;
    if (!exchange(command, ignored)) return false;
  }
  return true;
}

// The answer text of a reply (see the module comment); "" for an error.
std::string answer_of(std::string reply) {
  auto trim_line_ends = [](std::string& s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  };
  trim_line_ends(reply);
  if (reply.starts_with("OK ")) return reply.substr(3);
  if (reply == "OK") return reply;
  if (reply.size() > 2 && reply.ends_with("OK")) {
    reply.resize(reply.size() - 2);
    trim_line_ends(reply);
    return reply;
  }
  return "";
}

std::string ask(const std::string& query) {
  std::string reply;
  if (!connected() || !exchange(query, reply)) return "";
  return answer_of(std::move(reply));
}

// Answers are reused for 500 ms; one stored within the same millisecond
// (age 0) is asked again as well.
bool stale(const char* key) {
  int64_t age = table_age(imon.table, key);
  return age <= 0 || age > kReuseMs;
}

void set_stored(Result& result, const std::string& key) {
  const char* value = table_get(imon.table, key.c_str(), nullptr);
  result_set_string(result, value != nullptr ? value : "");
}

// Stores an answer as its use wants it.
void store_answer(const Question& q, const std::string& answer) {
  switch (q.use) {
    case Use::kPlain: table_put(imon.table, q.query.c_str(), answer); return;
    case Use::kVersion: {
      std::size_t blank = answer.find(' ');
      imon.version = blank == std::string::npos ? answer : answer.substr(blank + 1);
      return;
    }
    case Use::kRate:
    case Use::kQuantity: {
      // rate: "<in> <out>"; quantity: "<x> <in> <y> <out>"
      int in_word = q.use == Use::kRate ? 0 : 1, out_word = q.use == Use::kRate ? 1 : 3;
      int needed = q.use == Use::kRate ? 2 : 4;
      Words words(answer, " \t\r\n");
      std::string_view word[4];
      for (int i = 0; i < needed; ++i) word[i] = words.next();
      if (word[needed - 1].empty()) return;
      table_put(imon.table, (q.query + " in").c_str(), word[in_word]);
      table_put(imon.table, (q.query + " out").c_str(), word[out_word]);
      return;
    }
  }
}

// Takes the answers of a finished conversation and starts the next one.
void pump() {
  if (queue.job.collect()) {
    for (std::size_t i = 0; i < queue.asked.size(); ++i) store_answer(queue.asked[i], queue.answers[i]);
    queue.asked.clear();
  }
  if (queue.job.busy() || queue.waiting.empty()) return;
  if (imon.connection_failed) {  // given up: nothing to ask
    for (const Question& q : queue.waiting) store_answer(q, "");
    queue.waiting.clear();
    return;
  }
  queue.asked.swap(queue.waiting);
  queue.answers.assign(queue.asked.size(), "");
  // The job alone uses the connection until it is collected.
  queue.job.start([] {
    for (std::size_t i = 0; i < queue.asked.size(); ++i) queue.answers[i] = ask(queue.asked[i].query);
  });
}

// Asks at once before the main loop runs; queues the question while it does.
void request(const Question& q) {
  if (!peer_jobs_in_background()) {
    store_answer(q, ask(q.query));
    return;
  }
  auto has = [&q](const std::vector<Question>& list) { return std::find(list.begin(), list.end(), q) != list.end(); };
  if (!has(queue.waiting) && !has(queue.asked)) queue.waiting.push_back(q);
  pump();
}

void my_imon(Result& result, int, Result* argv[]) {
  if (!configured()) {
    result_set_string(result, "");
    return;
  }
  if (peer_jobs_in_background()) pump();
  std::string query = result_text(argv[0]);
  if (stale(query.c_str())) request({query, Use::kPlain});
  set_stored(result, query);
}

void my_version(Result& result, int, Result*[]) {
  if (!configured()) {
    result_set_string(result, "");
    return;
  }
  if (!imon.version_asked) {
    imon.version_asked = true;
    request({"version", Use::kVersion});
  } else if (peer_jobs_in_background()) {
    pump();
  }
  result_set_string(result, imon.version.c_str());
}

// "rate" and "quantity": ask "<what> <channel>" and store the words at the
// given positions under "<what> <channel> in" and "... out".
void channel_pair(Result& result, Result* argv[], const char* what, Use use) {
  if (!configured()) {
    result_set_string(result, "");
    return;
  }
  if (peer_jobs_in_background()) pump();
  std::string prefix = std::string(what) + " " + result_text(argv[0]);
  std::string in_key = prefix + " in";
  if (stale(in_key.c_str())) {
    request({prefix, use});
    if (!peer_jobs_in_background() && table_age(imon.table, in_key.c_str()) < 0) {
      result_set_string(result, "");
      return;
    }
  }
  set_stored(result, prefix + " " + result_text(argv[1]));
}

void my_rates(Result& result, int, Result* argv[]) { channel_pair(result, argv, "rate", Use::kRate); }
void my_quantity(Result& result, int, Result* argv[]) { channel_pair(result, argv, "quantity", Use::kQuantity); }

}  // namespace

int imon_connect(LineClient& client, const char* host, int port, bool no_delay) {
  if (client.open(host, port, no_delay) == 0) return 0;
  switch (client.failure()) {
    case LineFailure::kLookup: log_error("%s: host not found", host); break;
    case LineFailure::kSocket: log_error("socket: %s", client.reason()); break;
    default: log_error("%s: %s", host, client.reason()); break;
  }
  return -1;
}

int plugin_init_imon() {
  table_init(imon.table);
  eval_add_function("imon", 1, my_imon);
  eval_add_function("imon::version", 0, my_version);
  eval_add_function("imon::rates", 2, my_rates);
  eval_add_function("imon::quantity", 2, my_quantity);
  eval_add_function("imon::telmon", 1, imon_telmon);
  return 0;
}

void plugin_exit_imon() {
  queue.job.finish();
  queue.waiting.clear();
  queue.asked.clear();
  if (imon.connection.is_open()) {
    imon.connection.restart_budget(kQuitWaitMs);  // a peer that reads nothing cannot hold up the exit
    imon.connection.send_text("quit\r\n");
    imon.connection.close();
  }
  table_destroy(imon.table);
  imon.setup = Setup::kNotYet;
  imon.connection_failed = false;
  imon.version_asked = false;
  imon.version.clear();
  imon_telmon_exit();
}
