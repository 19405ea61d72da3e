/*
 * Keeps the engine's log as growing text, echoed to a host when there is one, and passes failures
 * to an observer as data without logging them itself.
 */
#include "tavik/player_helper.h"

#include "tavik/host.h"

namespace tavik {

const char* to_string(MediaKind kind) {
    switch (kind) {
        case MediaKind::picture:
            return "picture";
        case MediaKind::video:
            return "video";
        case MediaKind::music:
            return "music";
    }
    // Reached only by a value outside the enumerators.
    return "media";
}

void PlayerHelper::report_failure(const MediaFailure& failure) const {
    auto fn = failure_observer_;  // the observer may replace itself
    if (fn) fn(failure);
}

void PlayerHelper::log(const std::string& message, bool /*flag*/) {
    if (host_) host_->log(message);
    text_ += message;
    text_ += '\n';
}

}  // namespace tavik
