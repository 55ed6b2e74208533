// The rocket count as the gauge shows it: two characters.
#pragma once

#include "frame/records/abi.h"

// Writes the count truncated toward zero as "%02d". Counts the two
// characters cannot hold saturate to "99" and "-9"; a count that is not a
// number reads "--".
void format_rocket_count(char* text, FLOAT64 count);
