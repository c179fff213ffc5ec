// Shared set-up of the network plugin tests: the device request seam given
// back and every plugin ended after a test.
#pragma once

#include <gtest/gtest.h>
#include <net/if.h>  // before the kernel headers, which defer to it
#include <linux/if_ppp.h>
#include <linux/sockios.h>
#include <linux/wireless.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <thread>

#include "eval/evaluator.h"
#include "eval/plugins.h"
#include "log_capture.h"
#include "plugin_test_support.h"
#include "core/device_io.h"

class NetPluginTest : public ::testing::Test {
 protected:
  void TearDown() override {
    device_request_replace(nullptr);
    plugin_exit_netdev();
    plugin_exit_ppp();
    plugin_exit_wireless();
    eval_free_functions();
    eval_free_variables();
  }
};
