/*
 * Decides whether outside text may become part of a path, and works out where a slideshow's folder
 * lies. The checks are allow-lists of ASCII characters, tested without the locale, so slashes,
 * blanks and bytes above 127 all fail. show_folder joins its arguments as they come, so callers
 * must run is_safe_name on both first.
 */
#include "service/names.h"

#include <array>

namespace vimbrel::service {
namespace {

bool ascii_alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

char ascii_upper(char c) {
    return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

bool is_device_name(std::string_view name) {
    // Windows takes a device name with an extension for the device too, so only the part before
    // the first dot counts: "con.tar.gz" gives "CON" and is refused.
    const std::string_view stem = name.substr(0, name.find('.'));
    std::string up;
    for (char c : stem) up += ascii_upper(c);
    static const std::array<std::string_view, 4> plain = {"CON", "PRN", "AUX", "NUL"};
    for (auto d : plain)
        if (up == d) return true;
    return up.size() == 4 && (up.starts_with("COM") || up.starts_with("LPT")) && up[3] >= '1' &&
           up[3] <= '9';
}

}  // namespace

bool is_safe_name(std::string_view name) {
    if (name.empty() || name.size() > 255 || name == "." || name.front() == '-') return false;
    if (name.find("..") != std::string_view::npos) return false;
    for (char c : name)
        if (!ascii_alnum(c) && c != '_' && c != '.' && c != '-') return false;
    return !is_device_name(name);
}

std::string index_prefix(std::string_view user_dir) {
    if (user_dir.size() >= 2) {
        const char c1 = ascii_upper(user_dir[0]), c2 = ascii_upper(user_dir[1]);
        auto ok = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
        // "maria7" gives "indexed/M/A/", while "_x" falls through to "indexed/0/0/".
        if (ok(c1) && ok(c2)) return std::string("indexed/") + c1 + "/" + c2 + "/";
    }
    return "indexed/0/0/";
}

std::string show_folder(std::string_view user_dir, std::string_view name) {
    return index_prefix(user_dir) + std::string(user_dir) + "/" + std::string(name);
}

bool is_valid_key(std::string_view key) {
    if (key.size() < 16 || key.size() > 128) return false;
    for (char c : key)
        if (!ascii_alnum(c) && c != '_' && c != '-') return false;
    return true;
}

}  // namespace vimbrel::service
