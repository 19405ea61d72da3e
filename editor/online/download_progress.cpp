/*
 * Converts one progress report into bar widths and texts without touching any widget. The only
 * thing it changes is the caller's target_mb, which it fills in once and later reports of the same
 * download then measure against.
 */
#include "editor/online/download_progress.h"

#include <algorithm>
#include <cmath>

#include "document/document.h"

namespace vimbrel::editor::online {

namespace {

constexpr double MB = 1024.0 * 1024.0;
constexpr int BAR = 400;

// Rounds up, so any progress shows at least one pixel: 0.501 gives 200.4, so 201. A fraction of
// 1.2 gives 480, cut to 400.
int bar_width(double fraction) {
    if (!std::isfinite(fraction)) return 0;
    return int(std::clamp(std::ceil(fraction * BAR), 0.0, double(BAR)));
}

QString number(double value) {
    return QString::fromStdString(vimbrel::format_number(value));
}

}  // namespace

DownloadFigures download_figures(qint64 received, qint64 total, double downloaded_mb,
                                 double& target_mb) {
    using vimbrel::Helper::roundoff;
    // With an unknown total the single bar is full from the first bytes: 500 of -1 becomes 500 of
    // 500, width 400.
    if (total <= 0) total = received;
    const double file_mb = roundoff(double(received) / MB);
    const double file_total_mb = roundoff(double(total) / MB);
    if (target_mb == -1) target_mb = file_total_mb;
    const double done_mb = roundoff(downloaded_mb + file_mb);
    DownloadFigures f;
    f.single_width = total > 0 ? bar_width(double(received) / double(total)) : 0;
    // A download whose recorded size rounds to 0 MB measures by the file in transfer.
    f.all_width = target_mb > 0 ? bar_width(done_mb / target_mb) : f.single_width;
    f.single_text = number(file_mb) + " / " + number(file_total_mb) + " mb";
    f.all_text = number(done_mb) + " / " + number(target_mb) + " mb";
    return f;
}

}  // namespace vimbrel::editor::online
