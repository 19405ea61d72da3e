/*
 * Turns video statuses into constant names with static lifetime, so the caller frees nothing.
 */
#include "tavik/host.h"

namespace tavik {

const char* to_string(VideoStatus s) {
    switch (s) {
        case VideoStatus::Started:
            return "Started";
        case VideoStatus::BufferFull:
            return "BufferFull";
        case VideoStatus::BufferEmpty:
            return "BufferEmpty";
        case VideoStatus::Stopped:
            return "Stopped";
        case VideoStatus::Failed:
            return "Failed";
    }
    // Reached only by a value outside the enumerators, such as a cast integer.
    return "Unknown";
}

}  // namespace tavik
