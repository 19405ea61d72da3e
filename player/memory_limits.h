// How the standalone player keeps its memory flat while it is left replaying a show for hours.
#pragma once

namespace vimbrel::player {

// glibc gives every thread that allocates (the decoders of pictures, sound and video, each in
// threads of their own) an arena of its own, up to eight per core, and keeps what is freed in
// them: over many replays the resident memory grows by what every new arena holds. Two arenas are
// plenty for one show at a time. Call before any thread starts.
void limit_malloc_arenas();

// Gives the memory freed by a finished show back to the system (glibc keeps freed memory in its
// heaps, scattered among what is still in use, and would otherwise hold it for good).
void release_free_memory();

}  // namespace vimbrel::player
