// Test access to the hwmon plugin.
#pragma once

// Every directory and file the plugin opens is looked up below root instead
// of /: a test builds its own /sys/class/hwmon and /sys/class/thermal there.
// nullptr or "" uses the machine's real trees.
void hwmon_set_root(const char* root);
