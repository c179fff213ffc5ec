// Shared set-up of the fuzz targets: no log output at all.
#pragma once

// Drops every log line (level 0 only, no terminal, no system log), so that
// the fuzzers spend their time in the code under test and print only their
// own findings.
void fuzz_silence_log();
