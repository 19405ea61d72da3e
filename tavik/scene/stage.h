// The 800 by 480 stage: the root of the scene, the key and tap input, and the keyboard focus.
#pragma once

#include <functional>
#include <map>

#include "tavik/scene/node.h"

namespace tavik {

class Host;
class Clock;

inline constexpr double STAGE_W = 800;
inline constexpr double STAGE_H = 480;

enum class Key { Back, Menu, Other };

class Stage {
  public:
    using KeyListener = std::function<void(Key)>;
    using ClickListener = std::function<void(Point)>;

    // The stage belongs to a runtime: the host that serves it and the clock that drives it.
    Stage(Host& host, Clock& clock);

    const NodePtr& root() const { return root_; }
    Host& host() const { return host_; }
    Clock& clock() const { return clock_; }

    // Listeners return an id for removal; removing an unknown id is a no-op.
    int add_key_up_listener(KeyListener fn);
    void remove_key_up_listener(int id);
    int add_click_listener(ClickListener fn);
    void remove_click_listener(int id);

    // Host input. A click first goes to the topmost visible node with on_click under the point,
    // then to every stage click listener.
    void dispatch_key_up(Key key);
    void dispatch_click(Point stage_point);

    // The engine gives the focus back to the stage whenever it removes something.
    void focus_stage() { ++focus_resets_; }
    int focus_resets() const { return focus_resets_; }

  private:
    Host& host_;
    Clock& clock_;
    NodePtr root_;
    int next_id_ = 1;
    std::map<int, KeyListener> key_listeners_;
    std::map<int, ClickListener> click_listeners_;
    int focus_resets_ = 0;
};

}  // namespace tavik
