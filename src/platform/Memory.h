#pragma once

// Memory the program has freed, handed back to the system.
namespace Memory {
// Gives the system back what the allocator keeps of freed memory for later use.
void giveBack();
}  // namespace Memory
