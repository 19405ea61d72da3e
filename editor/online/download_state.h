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
    std::optional<Catalogue> catalogue;  // download_xml
    bool catalogue_requested = false;    // a catalogue request is in flight
    QString category;                    // the category's data, fixed when the download starts
    QString file_label;                  // the file in transfer, as its `# download` line names it
    std::unique_ptr<DownloadFile> file;  // the file in transfer
    // A template's document and media that have arrived, in the order they came.
    std::vector<std::unique_ptr<DownloadFile>> fetched;
    // Stops the transfer in flight without reporting it (empty when none).
    std::function<void()> abort;
    // Counts the transfers of this download, so a late report of an ended one is dropped.
    int serial = 0;
};

}  // namespace vimbrel::editor::online
