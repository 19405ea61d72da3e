#include "tavik/player_helper.h"

#include "tavik/host.h"

namespace tavik {

void PlayerHelper::log(const std::string& message, bool /*flag*/) {
    if (host_) host_->log(message);
    text_ += message;
    text_ += '\n';
}

}  // namespace tavik
