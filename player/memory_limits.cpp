/*
 * Caps malloc's arenas and trims its heaps, each only where the C library offers it.
 */
#include "player/memory_limits.h"

#include <malloc.h>

namespace vimbrel::player {

void limit_malloc_arenas() {
#ifdef M_ARENA_MAX
    mallopt(M_ARENA_MAX, 2);
#endif
}

void release_free_memory() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

}  // namespace vimbrel::player
