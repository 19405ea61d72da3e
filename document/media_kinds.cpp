/*
 * Classes a file by the letters after the last dot of its last path part, compared in lower case
 * with fixed extension lists; the file itself is never opened.
 */
#include "document/media_kinds.h"

#include <algorithm>
#include <string>

namespace vimbrel {

// The lists are built once, on the first call, and live until the program ends, so callers may
// keep the reference. Other gets an empty list.
const std::vector<std::string_view>& media_extensions(MediaKind kind) {
    static const std::vector<std::string_view> pictures = {"jpg",  "jpeg", "png",  "gif",  "bmp",
                                                           "webp", "tif",  "tiff", "heic", "heif"};
    static const std::vector<std::string_view> videos = {"mp4",  "m4v", "mov", "3gp", "mkv",
                                                         "webm", "flv", "f4v", "avi"};
    static const std::vector<std::string_view> music = {"mp3", "m4a", "aac",  "wav",
                                                        "ogg", "oga", "opus", "flac"};
    static const std::vector<std::string_view> none;
    switch (kind) {
        case MediaKind::Picture:
            return pictures;
        case MediaKind::Video:
            return videos;
        case MediaKind::Music:
            return music;
        default:
            return none;
    }
}

MediaKind media_kind(std::string_view file) {
    // The last part of a path or URL.
    const std::size_t slash = file.find_last_of("/\\");
    if (slash != std::string_view::npos) file = file.substr(slash + 1);
    const std::size_t dot = file.rfind('.');
    // No dot, or a dot at the very end ("clip."), means no extension; ".mp4" passes and counts as
    // a video.
    if (dot == std::string_view::npos || dot + 1 >= file.size()) return MediaKind::Other;
    std::string ext(file.substr(dot + 1));
    // Only ASCII letters are lowered, so the result does not depend on the locale.
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    for (MediaKind kind : {MediaKind::Picture, MediaKind::Video, MediaKind::Music}) {
        const auto& list = media_extensions(kind);
        if (std::find(list.begin(), list.end(), ext) != list.end()) return kind;
    }
    return MediaKind::Other;
}

}  // namespace vimbrel
