// Test access to the i2c_sensors plugin.
#pragma once

// Every file and directory the plugin opens is looked up below root instead
// of /: a test builds its own /sys and /proc trees there. nullptr or "" uses
// the machine's real trees.
void i2c_sensors_set_root(const char* root);
