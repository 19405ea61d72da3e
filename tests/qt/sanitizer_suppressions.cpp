// Leaks inside the system's media stack (PulseAudio client, GLib, GStreamer) that our code cannot
// free; LeakSanitizer reads these when the tests are built with sanitizers.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libpulse.so\n"
           "leak:libglib-2.0.so\n"
           "leak:libgstreamer-1.0.so\n"
           "leak:libgstbase-1.0.so\n"
           "leak:libgstreamermediaplugin.so\n"
           "leak:libasound.so\n"
           // The HEVC encoder behind libheif, with which the picture tests make HEIC files.
           "leak:libx265.so\n"
           // A message formatted by one of those libraries, whose stack cannot be unwound.
           "leak:__vasprintf_internal\n";
}
