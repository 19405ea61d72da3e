// Which show vimbrel-render plays and how: a package folder (standalone) or a document (in-app).
#pragma once

#include <QString>
#include <memory>
#include <optional>

#include "document/document.h"

namespace vimbrel::render {

struct ShowSource {
    bool standalone = false;  // a package folder: played with src_dir "rsc/"
    QString base_dir;         // relative addresses are resolved against it
    QString document_path;    // the document that was read
    std::shared_ptr<const vimbrel::Document> document;
};

// Reads and parses the show named on the command line. On failure returns nullopt and sets
// `error` to one sentence naming the file and what is wrong with it.
std::optional<ShowSource> open_show(const QString& show, QString& error);

}  // namespace vimbrel::render
