// Initialisation and exit operations of every compiled-in plugin.
//
// An init registers the plugin's expression functions (and may read its
// configuration); an exit releases what the plugin holds: tables, open files.
// The registry (eval/plugin.cpp) calls them in its fixed order.
#pragma once

// Built-in plugins (eval/).
int plugin_init_cfg();
int plugin_init_math();
int plugin_init_string();
int plugin_init_test();
int plugin_init_time();

// Data plugins (plugins/).
int plugin_init_apm();
void plugin_exit_apm();
int plugin_init_cpuinfo();
void plugin_exit_cpuinfo();
int plugin_init_diskstats();
void plugin_exit_diskstats();
int plugin_init_exec();
void plugin_exit_exec();
int plugin_init_file();
void plugin_exit_file();
int plugin_init_hwmon();
void plugin_exit_hwmon();
int plugin_init_i2c_sensors();
void plugin_exit_i2c_sensors();
int plugin_init_imon();
void plugin_exit_imon();
int plugin_init_isdn();
void plugin_exit_isdn();
int plugin_init_loadavg();
void plugin_exit_loadavg();
int plugin_init_meminfo();
void plugin_exit_meminfo();
int plugin_init_netdev();
void plugin_exit_netdev();
int plugin_init_pop3();
void plugin_exit_pop3();
int plugin_init_ppp();
void plugin_exit_ppp();
int plugin_init_proc_stat();
void plugin_exit_proc_stat();
int plugin_init_sample();
int plugin_init_statfs();
int plugin_init_uname();
int plugin_init_uptime();
void plugin_exit_uptime();
int plugin_init_wireless();
void plugin_exit_wireless();
