// The ppp plugin: "ppp"(key, delay) gives the bytes per second of a PPP link
// over delay ms; keys Rx:0 ... Rx:7 (received) and Tx:0 ... Tx:7 (sent) for
// the links ppp0 to ppp7.
//
// The counters come from the PPP driver's statistics request on a datagram
// socket, which is kept open; a unit without a link counts 0. They are asked
// at most once per 10 ms.
#include <net/if.h>  // before the kernel headers, which defer to it
#include <linux/if_ppp.h>
#include <linux/sockios.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "core/format_bounded.h"
#include "core/log.h"
#include "eval/evaluator.h"
#include "plugins/keyed_table.h"
#include "eval/plugins.h"
#include "core/device_io.h"
#include "plugins/plugin_text.h"

namespace {

constexpr int kReuseMs = 10;
constexpr int kUnits = 8;
constexpr int kNotOpened = -2;

struct PppState {
  KeyedTable table;
  int socket = kNotOpened;  // -1 after a failed open, tried again next time
};

PppState ppp;

// The byte counters of ppp<unit>; both 0 when there is no such link.
void unit_counters(int unit, uint32_t& received, uint32_t& sent) {
  ppp_stats stats{};
  ifreq request{};
  format_bounded(request.ifr_name, sizeof request.ifr_name, "ppp%d", unit);
  request.ifr_data = reinterpret_cast<char*>(&stats);
  bool ok = device_request(ppp.socket, SIOCGPPPSTATS, &request) >= 0;
  received = ok ? stats.p.ppp_ibytes : 0;
  sent = ok ? stats.p.ppp_obytes : 0;
}

int refresh() {
  if (within_reuse_window(table_age(ppp.table, nullptr), kReuseMs)) return 0;
  if (ppp.socket < 0) {
    ppp.socket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (ppp.socket < 0) {
      log_error("socket() failed: %s", std::strerror(errno));
      return -1;
    }
  }
  for (int unit = 0; unit < kUnits; ++unit) {
    uint32_t received = 0, sent = 0;
    unit_counters(unit, received, sent);
    // Unsigned: a link past 2 GiB must not turn negative and stop its rate.
    std::string n = std::to_string(unit);
    table_put_delta(ppp.table, ("Rx:" + n).c_str(), std::to_string(received));
    table_put_delta(ppp.table, ("Tx:" + n).c_str(), std::to_string(sent));
  }
  return 0;
}

void my_ppp(Result& result, int, Result* argv[]) {
  if (refresh() < 0) {
    result_set_string(result, "");
    return;
  }
  result_set_number(result, table_get_delta(ppp.table, result_text(argv[0]), nullptr, whole_argument(argv[1])));
}

}  // namespace

int plugin_init_ppp() {
  table_init(ppp.table);
  eval_add_function("ppp", 2, my_ppp);
  return 0;
}

// The socket stays open until the program ends.
void plugin_exit_ppp() { table_destroy(ppp.table); }
