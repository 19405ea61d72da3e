/*
 * Collects the media texts of a doomed slideshow and subtracts those found in others; it deletes
 * nothing itself. Call protect_from for each other slideshow before asking for doomed_files,
 * because a slideshow not passed in protects nothing.
 */
#include "editor/deletion_scan.h"

namespace vimbrel::editor {

bool DeletionScan::is_music_file(const std::string& music) {
    return !music.empty() && music != vimbrel::NO_MUSIC && music != vimbrel::CONT_MUSIC;
}

DeletionScan::DeletionScan(const vimbrel::Document& doomed) {
    std::unordered_set<std::string> seen;
    auto note = [&](const std::string& text) {
        // insert reports true only for a new text, so order_ keeps first appearances.
        if (seen.insert(text).second) order_.push_back(text);
    };
    for (const vimbrel::Element& slide : doomed.root().children) {
        const std::string path = slide.child_text("path");
        paths_.insert(path);
        note(path);
        const std::string music = slide.child_text("music");
        if (!is_music_file(music)) continue;
        musics_.insert(music);
        note(music);
    }
}

void DeletionScan::protect_from(const vimbrel::Document& other) {
    for (const vimbrel::Element& slide : other.root().children) {
        std::string path = slide.child_text("path");
        // Paths are matched with paths and music with music, but both fill one protected set, so a
        // text used in both roles is kept after either match.
        if (paths_.count(path)) protected_.insert(std::move(path));
        std::string music = slide.child_text("music");
        if (is_music_file(music) && musics_.count(music)) protected_.insert(std::move(music));
    }
}

std::vector<std::string> DeletionScan::doomed_files() const {
    std::vector<std::string> out;
    // With a.jpg, s.mp3 and b.jpg noted and s.mp3 protected, a.jpg and b.jpg remain; the empty
    // path of a slide without one is dropped here.
    for (const std::string& text : order_)
        if (!text.empty() && !protected_.count(text)) out.push_back(text);
    return out;
}

}  // namespace vimbrel::editor
