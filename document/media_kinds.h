// What kind of media a file is, told by its extension without regard to case: the extensions
// the editor's choosers offer, its drop takes and `vimbrel-render --from` gathers, all of which
// the host's decoders read.
#pragma once

#include <string_view>
#include <vector>

namespace vimbrel {

enum class MediaKind { Picture, Video, Music, Other };

// The extensions of each kind, lower case, without their dot.
const std::vector<std::string_view>& media_extensions(MediaKind kind);

// The kind of a file name, path or URL by the extension of its last part ("PXL_0001.MP4" is a
// video); Other without a known extension.
MediaKind media_kind(std::string_view file);

}  // namespace vimbrel
