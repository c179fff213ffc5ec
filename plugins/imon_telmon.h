// Parts of the imon plugin shared between its router daemon functions
// (plugin_imon.cpp) and its telephone monitor function (imon_telmon.cpp).
#pragma once

#include "eval/result.h"
#include "plugins/line_client.h"

// Opens client to host:port. Returns 0, or -1 after logging
// "%s: host not found", "socket: %s" or "<host>: <reason>".
int imon_connect(LineClient& client, const char* host, int port, bool no_delay);

// "imon::telmon"(field) and the release of its state at the plugin's exit.
void imon_telmon(Result& result, int argc, Result* argv[]);
void imon_telmon_exit();
