// What the Qt host needs of the whole process, set once by each program's main before the first
// host or painter exists rather than by their constructors.
#pragma once

namespace tavik::qt {

// Room in the global thread pool for the raster engine's split fills, pictures in pages of
// their own, and the sound backend's own warnings about a missing sound server dropped.
void apply_process_settings();

}  // namespace tavik::qt
