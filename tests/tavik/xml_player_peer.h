// Reaches single steps of a player, for tests that make one transition at a time on a holder.
#pragma once

#include <string>
#include <string_view>

#include "tavik/xml_player.h"

namespace tavik {

class XMLPlayerTestPeer {
  public:
    explicit XMLPlayerTestPeer(XMLPlayer& player) : player_(player) {}

    TweenPtr add_entry_tween(int n, double e, const std::string& name, const std::string& dir) {
        return player_.add_entry_tween(n, e, name, dir);
    }
    TweenPtr add_exit_tween(int n, double x, const std::string& name, const std::string& dir) {
        return player_.add_exit_tween(n, x, name, dir);
    }
    TweenPtr GetTween_zoom(const NodePtr& holder, double d, std::string_view kind,
                           std::string_view focus = {}, double factor = 2, bool fit = false) {
        return player_.GetTween_zoom(holder, d, kind, focus, factor, fit);
    }

  private:
    XMLPlayer& player_;
};

}  // namespace tavik
