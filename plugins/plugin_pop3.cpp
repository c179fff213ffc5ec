// The pop3 plugin: "POP3check"(n) counts the messages waiting in account n
// (1 to 3) of the section Plugin:POP3 (keys server<n>, user<n>, password<n>,
// port<n>, read at the first call).
//
// Every call runs the whole dialogue (greeting, USER, PASS, STAT, QUIT) and
// gives the count, -2 when the server reports the mailbox locked, and -1 for
// any other failure or an account that is not configured. The line client
// bounds all its waits together to a few seconds. While the main loop runs,
// the dialogue runs on a helper thread: a call gives the result of the last
// finished dialogue and starts the next one, so a slow server never holds
// up the display. The password is sent, never logged: replies that are
// logged have it masked.
#include <charconv>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/cfg.h"
#include "core/log.h"
#include "eval/evaluator.h"
#include "eval/plugins.h"
#include "plugins/line_client.h"
#include "plugins/peer_job.h"
#include "plugins/plugin_text.h"

namespace {

constexpr const char* kSection = "Plugin:POP3";
constexpr int kAccounts = 3;
constexpr int kDefaultPort = 110;
constexpr std::size_t kReplyMax = 8192;
constexpr std::size_t kLoggedReplyMax = 160;
constexpr std::string_view kLockedReply =
    "-ERR account is locked by another session or for maintenance, try again.";

struct Account {
  int number;
  std::string user;
  std::string password;
  std::string server;
  int port;
  int last_result = -1;
  int job_result = -1;  // written by the job
  std::unique_ptr<PeerJob> job = std::make_unique<PeerJob>();
};

enum class Setup { kNotYet, kConfigured, kNoAccounts };

struct Pop3State {
  Setup setup = Setup::kNotYet;
  std::vector<Account> accounts;
};

Pop3State state;

std::string account_key(const char* name, int n) { return name + std::to_string(n); }

// The evaluated setting, or nullopt (after the message) when it is empty.
std::optional<std::string> required(const char* name, int n) {
  std::string key = account_key(name, n);
  std::optional<std::string> value = config_get(kSection, key.c_str(), "");
  if (value && !value->empty()) return value;
  log_info("[POP3] No '%s.%s' entry from %s, disabling POP3 account #%d", kSection, key.c_str(), config_source(), n);
  return std::nullopt;
}

bool read_account(int n, Account& account) {
  std::optional<std::string> server = required("server", n);
  if (!server) return false;
  std::optional<std::string> user = required("user", n);
  if (!user) return false;
  std::optional<std::string> password = required("password", n);
  if (!password) return false;

  std::string key = account_key("port", n);
  int port = kDefaultPort;
  if (config_number(kSection, key.c_str(), kDefaultPort, 1, 65536, &port) < 1) {
    log_info("[POP3] No '%s.%s' entry from %s, %d will be used for account #%d", kSection, key.c_str(),
             config_source(), kDefaultPort, n);
  }
  account.number = n;
  account.user = *user;
  account.password = *password;
  account.server = *server;
  account.port = port;
  return true;
}

void configure() {
  state.accounts.clear();
  for (int n = 1; n <= kAccounts; ++n) {
    Account account;
    if (!read_account(n, account)) continue;
    log_debug("[POP3] account #%d: user '%s' at %s:%d", n, account.user.c_str(), account.server.c_str(),
              account.port);
    state.accounts.push_back(std::move(account));
  }
  if (state.accounts.empty()) {
    state.setup = Setup::kNoAccounts;
    return;
  }
  // The line keeps its long-standing spelling letter for letter: log filters
  // match it.
  log_info("[POP3] %d POP3 accounts have been succesfully defined", static_cast<int>(state.accounts.size()));
  state.setup = Setup::kConfigured;
}

// A server reply made fit for the log: the password masked, control bytes
// shown as '?', cut short.
std::string loggable(std::string_view reply, const std::string& password) {
  std::string text(reply);
  if (!password.empty()) {
    for (std::size_t at = text.find(password); at != std::string::npos; at = text.find(password, at + 3)) {
      text.replace(at, password.size(), "***");
    }
  }
  if (text.size() > kLoggedReplyMax) text.resize(kLoggedReplyMax);
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  }
  return text;
}

int open_failed(const LineClient& client, const Account& account) {
  switch (client.failure()) {
    case LineFailure::kLookup: log_error("[POP3] Failed to lookup %s", account.server.c_str()); break;
    case LineFailure::kSocket: log_error("socket(): %s", client.reason()); break;
    default: log_error("connect(): %s", client.reason()); break;
  }
  return -1;
}

int dialogue_failed(const LineClient& client, const Account& account) {
  log_error("[POP3] dialogue with %s failed: %s", account.server.c_str(), client.reason());
  return -1;
}

// The message count of a STAT reply "+OK <count> <size>", or -1.
int stat_count(std::string_view reply) {
  Words words(reply, " ");
  if (words.next() != "+OK") return -1;
  std::string_view count = words.next();
  int value = -1;
  auto [end, error] = std::from_chars(count.data(), count.data() + count.size(), value);
  if (count.empty() || error != std::errc() || end != count.data() + count.size() || value < 0) return -1;
  return value;
}

int check(const Account& account) {
  LineClient client;
  if (client.open(account.server.c_str(), account.port, false) < 0) return open_failed(client, account);
  std::string reply;
  auto exchange = [&](const std::string& command) {
    return client.send_text(command) == 0 && client.read_line(reply, kReplyMax) == 0;
  };
  if (client.read_line(reply, kReplyMax) < 0) return dialogue_failed(client, account);
  if (!exchange("USER " + account.user + "\r\n")) return dialogue_failed(client, account);
  if (!exchange("PASS " + account.password + "\r\n")) return dialogue_failed(client, account);
  if (reply == kLockedReply) return -2;
  if (reply.starts_with("-ERR")) {
    log_error("[POP3] error logging into %s", account.server.c_str());
    log_error("[POP3] server responded: %s", loggable(reply, account.password).c_str());
    return -1;
  }
  if (!exchange("STAT\r\n")) return dialogue_failed(client, account);
  int count = stat_count(reply);
  if (count < 0) {
    log_error("[POP3] unexpected STAT reply from %s: %s", account.server.c_str(),
              loggable(reply, account.password).c_str());
    return -1;
  }
  if (!exchange("QUIT\r\n")) return dialogue_failed(client, account);
  return count;
}

// The last finished dialogue's result; starts the next dialogue.
int background_check(Account& account) {
  if (account.job->collect()) account.last_result = account.job_result;
  if (!account.job->busy()) {
    // The job reads only the account's settings, which stay as they are
    // until the plugin's exit has ended it.
    account.job->start([&account] { account.job_result = check(account); });
  }
  return account.last_result;
}

void my_pop3check(Result& result, int, Result* argv[]) {
  if (state.setup == Setup::kNotYet) configure();
  int n = whole_argument(argv[0]);
  for (Account& account : state.accounts) {
    if (account.number != n) continue;
    if (peer_jobs_in_background()) {
      result_set_number(result, background_check(account));
      return;
    }
    account.last_result = check(account);
    result_set_number(result, account.last_result);
    return;
  }
  result_set_number(result, -1);
}

}  // namespace

int plugin_init_pop3() {
  eval_add_function("POP3check", 1, my_pop3check);
  return 0;
}

void plugin_exit_pop3() {
  for (Account& account : state.accounts) account.job->finish();
  state.accounts.clear();
  state.setup = Setup::kNotYet;
}
