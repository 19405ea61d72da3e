// The engine's library clips, made by class name with their named children and sizes. Their
// pictures are ArtContent: the renderer draws the art of that name stretched to the node's size.
#pragma once

#include <string_view>

#include "tavik/scene/geometry.h"
#include "tavik/scene/node.h"

namespace tavik {

// The clip of that class, named after it. An unknown class gives an empty node (no picture).
//   holder_object   child "childclip": FrameContent 800x480 (invisible, counts for bounds)
//   progress_object own art "progress_track" 400x24; child "bar_done": art "progress_bar" 1x24
//                   at scale_x 0, so bar_done->set_width(w) makes it w wide (0 gives scale 0)
//   start_object    own art "start_object" 120x128
//   caption_object  child "caption_text" at (20, 0): an empty TextContent 760 wide
//   Snow, Flower, Balloon, Bubble, Heart, Santa, Bell: own art of that name
NodePtr make_clip(std::string_view class_name);

// The size a library art is drawn at; {0, 0} for an unknown name.
Size art_size(std::string_view name);

}  // namespace tavik
