// A show made from a folder of pictures and videos: one slide per file in the order they were
// taken, each with the editor's starting settings, the music on the first slide and carried on
// ("Continue") to the end, where it fades out.
#pragma once

#include <QString>
#include <optional>

#include "render_options.h"
#include "show_source.h"

namespace vimbrel::render {

// When the picture or video at `file` was taken, as "YYYY:MM:DD HH:MM:SS" (EXIF's form, so texts
// sort as times); empty when the file does not say.
QString date_taken(const QString& file);

// Makes the show of options.from: a document naming the media by file: URLs or, with
// options.package, a package folder holding the document and copies of the media. Writes
// options.save_show when given. On failure returns nullopt and sets `error` to one sentence.
std::optional<ShowSource> make_folder_show(const Options& options, QString& error);

}  // namespace vimbrel::render
