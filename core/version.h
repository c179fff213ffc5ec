/*
 * Shared inline text constants; the first two carry the same version number.
 */
#pragma once

inline constexpr const char* kRelease = "Statorium 0.10.1-761";
inline constexpr const char* kVersionStarting = "Version 0.10.1-761 starting";
inline constexpr const char* kBanner = "live system information on small displays";
