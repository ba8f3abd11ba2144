/*
 * giveBack asks glibc's malloc_trim to return free heap memory, keeping no padding.
 */
#include "platform/Memory.h"

#include <malloc.h>

void Memory::giveBack() { malloc_trim(0); }
