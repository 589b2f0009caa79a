// State shared between the kernel's own files (not part of its interface).
#pragma once

#include <stdint.h>

// How many of count bytes the next write may put out under the test write
// limit (count itself when no limit is set); takes them off the limit.
uint32_t kernelWriteAllowance(uint32_t count);
