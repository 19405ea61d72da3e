// Which media of a slideshow being deleted no other slideshow uses. The doomed document's `path`
// and `music` texts are compared whole with those of every other listed slideshow; what no other
// slideshow names is left to delete.
#pragma once

#include <string>
#include <unordered_set>
#include <vector>

#include "document/document.h"

namespace vimbrel::editor {

class DeletionScan {
  public:
    explicit DeletionScan(const vimbrel::Document& doomed);
    // Protects every media text of `doomed` that `other` uses too.
    void protect_from(const vimbrel::Document& other);
    // The doomed document's media texts left unprotected, in slide order, each once.
    std::vector<std::string> doomed_files() const;

    // Whether a music text names a file (not a marker, not empty).
    static bool is_music_file(const std::string& music);

  private:
    std::vector<std::string> order_;  // path and music files of the doomed slides, in order
    std::unordered_set<std::string> paths_, musics_, protected_;
};

}  // namespace vimbrel::editor
