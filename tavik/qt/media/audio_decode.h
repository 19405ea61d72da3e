// Whole sounds decoded to the mixer's PCM with FFmpeg's libraries: the first sound track of a
// file in memory (a music file the host has loaded) or on disk (a video's sound). The decoder's
// own start and end padding is left out (an MP3's encoder delay and padding, an AAC track's
// priming), so a sound is exactly as long as what was encoded and loops without a gap.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tavik/qt/media/audio_mixer.h"

namespace tavik::qt {

// Sounds are cut at this length: a longer one would take gigabytes as PCM.
inline constexpr double MAX_DECODED_SECONDS = 15 * 60;

// Null with `error` set when the data holds no sound that can be decoded. Runs on any thread.
PcmPtr decode_audio(const std::vector<std::uint8_t>& bytes, std::string& error);
// `source` is a local file path or a URL FFmpeg can read. A file without a sound track gives
// null with `error` "no sound track".
PcmPtr decode_audio_file(const std::string& source, std::string& error);

}  // namespace tavik::qt
