// What a download keeps between its events: the catalogue, the catalogue request, the file in
// transfer and a template's files fetched so far (installed together only when all arrived).
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "editor/online/catalogue.h"
#include "editor/online/download_file.h"

namespace vimbrel::editor::online {

struct DownloadState {
    // The catalogue and a template's document are read whole: far more than either needs.
    static constexpr qint64 CATALOGUE_LIMIT = qint64(16) << 20;
    static constexpr qint64 TEMPLATE_LIMIT = qint64(64) << 20;

    std::optional<Catalogue> catalogue;  // download_xml
    bool catalogue_requested = false;    // a catalogue request is in flight
    QString category;                    // the category's data, fixed when the download starts
    QString file_label;                  // the file in transfer, as its `# download` line names it
    std::unique_ptr<DownloadFile> file;  // the file in transfer
    // A template's document and media that have arrived, in the order they came, each with
    // the slide and the element (`path` or `music`) it is named by (-1 for the document).
    struct Fetched {
        std::unique_ptr<DownloadFile> file;
        int slide = -1;
        const char* element = nullptr;
    };
    std::vector<Fetched> fetched;
    // Stops the transfer in flight without reporting it (empty when none).
    std::function<void()> abort;
    // Counts the transfers of this download, so a late report of an ended one is dropped.
    int serial = 0;
};

}  // namespace vimbrel::editor::online
