// A clip of the host that the engine shows, hides or signals (the editor's preview screen and
// controls). The engine never looks inside it.
#pragma once

#include <string>

namespace tavik {

class HostClip {
  public:
    virtual ~HostClip() = default;
    virtual void set_visible(bool visible) = 0;
    // Dispatches an event of that type ("complete") on the clip.
    virtual void dispatch_event(const std::string& type) = 0;
};

}  // namespace tavik
