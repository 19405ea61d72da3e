// What the download panel shows at one progress report of the file in transfer: both bars'
// widths (0 to 400) and their texts, from the bytes received and expected and the megabytes
// the download has completed before this file.
#pragma once

#include <QString>

namespace vimbrel::editor::online {

struct DownloadFigures {
    int single_width = 0, all_width = 0;
    QString single_text, all_text;
};

// `received` of `total` bytes of the file in transfer (`total` 0 or less: not known, the
// received bytes count as the total). `downloaded_mb` is what earlier files completed;
// `target_mb` the whole download's megabytes, -1 until known: the first report sets it to this
// file's total. Widths are clamped to 0-400, since recorded and real sizes may differ.
DownloadFigures download_figures(qint64 received, qint64 total, double downloaded_mb,
                                 double& target_mb);

}  // namespace vimbrel::editor::online
