// Nearest names for a misspelt one: configuration keys and function names.
#pragma once

#include <string>
#include <vector>

// The edit distance of a and b (insertions, deletions, substitutions and
// swaps of two neighbours count one each), letters compared without case.
int suggest_distance(const std::string& a, const std::string& b);

// The candidates nearest to name (all at the smallest distance found, at
// most limit of them, in candidate order); empty when none is close enough to be a
// plausible misspelling. A candidate "plugin::name" also matches by the part
// after its last "::", so "cpu" finds "proc_stat::cpu". A candidate equal to
// name (ignoring case) is never suggested.
std::vector<std::string> suggest_nearest(const std::string& name, const std::vector<std::string>& candidates,
                                         std::size_t limit = 3);

// "'a'", "'a' or 'b'", "'a', 'b' or 'c'"; empty for no names.
std::string suggest_join(const std::vector<std::string>& names);
