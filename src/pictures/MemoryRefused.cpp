// Linked into the executables that draw pages (the renderer, and the program,
// which serves as one where the renderer is missing), never into a library:
// it replaces the allocator's entry points for the whole process.
#include "pictures/PageDrawing.h"
#include "platform/Sanitizers.h"

#include <cerrno>
#include <cstdlib>

#ifndef ORVANE_ADDRESS_SANITIZER
// Every allocation the renderer's libraries make, and every one refused: past
// its data limit, a decoder that is refused memory may leave its picture out
// without a word, and the page would pass for whole.
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);

namespace {
void* told(void* block, size_t size) {
    if (!block && size != 0) PageDrawing::memoryRefused();
    return block;
}
}  // namespace

void* malloc(size_t size) { return told(__libc_malloc(size), size); }
void* calloc(size_t count, size_t size) { return told(__libc_calloc(count, size), count * size); }
void* realloc(void* block, size_t size) { return told(__libc_realloc(block, size), size); }
void* memalign(size_t alignment, size_t size) { return told(__libc_memalign(alignment, size), size); }
void* aligned_alloc(size_t alignment, size_t size) { return told(__libc_memalign(alignment, size), size); }
int posix_memalign(void** block, size_t alignment, size_t size) {
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
    void* made = told(__libc_memalign(alignment, size), size);
    if (!made && size != 0) return ENOMEM;
    *block = made;
    return 0;
}
}
#endif
