// The MP4 export: the automatic save, the render tool run as a separate process with its
// machine-readable progress read into the panel, cancel, and the closing message.
#include "editor/video_export.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QRegularExpression>
#include <QUrl>
#include <stdexcept>

#include "common/render_contract.h"
#include "editor/controls.h"
#include "editor/message_box.h"

namespace vimbrel::editor {

namespace {

const QString TOOL = QString::fromUtf8(RENDER_TOOL.data(), qsizetype(RENDER_TOOL.size()));
// How long a stopped render may take to remove its partial file before it is killed.
const int STOP_GRACE_MS = 10000;

// The temporary name the tool writes `target` under until it is complete.
QString part_file_of(const QString& target, qint64 pid) {
    const QFileInfo info(target);
    return info.absolutePath() + "/" +
           QString::fromStdString(render_part_name(info.fileName().toStdString(), pid));
}

QString qtext(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// The line that says why the tool failed: its first own line that is not a list entry of a media
// file passed over (a usage text may follow it).
QString reason_of(const QStringList& lines) {
    for (const QString& line : lines)
        if (line.startsWith(qtext(TOOL_LINE_PREFIX)) && !line.startsWith(qtext(PASSED_OVER_PREFIX)))
            return line;
    return lines.isEmpty() ? QString() : lines.last();
}

}  // namespace

VideoExport::VideoExport(QWidget* stage, MessageBox& msg, Guard guard, Log log, QObject* parent)
    : QObject(parent), msg_(msg), guard_(std::move(guard)), log_(std::move(log)) {
    panel_ = place(new Panel(stage), "video_export_mc", 200, 180, 400, 120);
    panel_->setAccessibleName("video export progress");
    auto* title = place(new QLabel(QStringLiteral("Exporting video..."), panel_), "title_txt", 16,
                        12, 320, 28);
    title->setStyleSheet("color: white; font-family: Arial; font-size: 18px;");
    percent_txt_ = place(new QLabel(QStringLiteral("0%"), panel_), "percent_txt", 16, 78, 368, 28);
    percent_txt_->setStyleSheet("color: white; font-family: Arial; font-size: 16px;");
    bar_ = place(new QProgressBar(panel_), "progress_bar", 16, 50, 368, 20);
    bar_->setRange(0, 1000);
    bar_->setTextVisible(false);
    bar_->setAccessibleName("video export progress");
    bar_->setStyleSheet(
        "QProgressBar { background: #1D3142; border-radius: 4px; }"
        "QProgressBar::chunk { background: #F79E00; border-radius: 4px; }");
    auto* cancel_btn = place(new IconButton(QStringLiteral("ed_close"), QString(),
                                            QStringLiteral("cancel video export"), panel_),
                             "cancel_btn", 352, 8, 40, 40);
    connect(cancel_btn, &QAbstractButton::clicked, this,
            [this] { guard_("CancelVideoExport", [this] { cancel(); }); });
    panel_->hide();
}

VideoExport::~VideoExport() {
    if (!process_) return;
    // The editor is going away: no result to show, only the render to stop cleanly.
    process_->disconnect(this);
    const qint64 pid = process_->processId();
    process_->terminate();
    if (!process_->waitForFinished(STOP_GRACE_MS)) {
        process_->kill();
        process_->waitForFinished(STOP_GRACE_MS);
    }
    QFile::remove(part_file_of(target_, pid));
}

QString VideoExport::find_tool() {
    const QString beside = QCoreApplication::applicationDirPath() + "/" + TOOL;
    if (QFileInfo(beside).isExecutable()) return beside;
    const QString built = QStringLiteral(VIMBREL_DEFAULT_RENDER);
    return QFileInfo(built).isExecutable() ? built : QString();
}

double VideoExport::progress_percent(const QString& line) {
    static const QRegularExpression progress("^" +
                                             QRegularExpression::escape(qtext(PROGRESS_PREFIX)) +
                                             QStringLiteral("([0-9]+(?:\\.[0-9]+)?) "));
    const QRegularExpressionMatch m = progress.match(line);
    return m.hasMatch() ? m.captured(1).toDouble() : -1;
}

void VideoExport::start(const QString& tool, const QString& show, const QString& storage_root,
                        const QString& target, Done done) {
    target_ = target;
    done_ = std::move(done);
    tool_lines_.clear();
    partial_line_.clear();
    cancelled_ = false;
    pid_ = 0;
    set_percent(0);
    // A message still shown would stand over the panel: it goes first.
    hide_message();
    panel_->show();
    panel_->raise();

    process_ = new QProcess(this);
    process_->setProcessChannelMode(QProcess::SeparateChannels);
    process_->setStandardOutputFile(QProcess::nullDevice());
    connect(process_, &QProcess::readyReadStandardError, this, &VideoExport::read_progress);
    connect(process_, &QProcess::finished, this, &VideoExport::ended);
    connect(process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart) return;
        tool_lines_ << process_->errorString();
        ended(-1, QProcess::CrashExit);
    });
    log_("video export " + target);
    process_->start(tool, {show, "--output", target, "--progress", "--storage", storage_root});
    if (process_) pid_ = process_->processId();
}

void VideoExport::cancel() {
    if (!process_ || cancelled_) return;
    cancelled_ = true;
    // The tool stops at its next frame on SIGTERM and removes its partial file.
    process_->terminate();
}

void VideoExport::finish() {
    while (process_ && process_->state() != QProcess::NotRunning)
        if (!process_->waitForFinished(STOP_GRACE_MS) && cancelled_) process_->kill();
    QCoreApplication::processEvents();
}

void VideoExport::read_progress() {
    partial_line_ += process_->readAllStandardError();
    qsizetype end;
    while ((end = partial_line_.indexOf('\n')) >= 0) {
        const QString line = QString::fromUtf8(partial_line_.left(end)).trimmed();
        partial_line_.remove(0, end + 1);
        const double percent = progress_percent(line);
        if (percent >= 0)
            set_percent(percent);
        else if (!line.isEmpty())
            tool_lines_ << line;
    }
}

void VideoExport::set_percent(double percent) {
    bar_->setValue(int(percent * 10 + 0.5));
    percent_txt_->setText(QString::number(percent, 'f', 1) + "%");
}

void VideoExport::ended(int exit_code, QProcess::ExitStatus status) {
    if (!process_) return;
    read_progress();
    if (!partial_line_.trimmed().isEmpty())
        tool_lines_ << QString::fromUtf8(partial_line_).trimmed();
    process_->disconnect(this);
    process_->deleteLater();
    process_ = nullptr;
    panel_->hide();
    guard_("video_export_done", [&] {
        // A cancel that comes after the tool has finished keeps the finished file.
        const bool made =
            status == QProcess::NormalExit && exit_code == 0 && QFileInfo(target_).isFile();
        if (!made && pid_ != 0) QFile::remove(part_file_of(target_, pid_));
        QString why;
        if (!made && !cancelled_) {
            why = reason_of(tool_lines_);
            if (why.isEmpty())
                why = QStringLiteral("%1 stopped (exit code %2)").arg(TOOL).arg(exit_code);
        }
        if (done_) {
            const Done done = std::move(done_);
            done_ = {};
            done(made ? Outcome::Made : cancelled_ ? Outcome::Cancelled : Outcome::Failed, why);
        } else if (!made && cancelled_) {
            message("Video export cancelled.", MessageBox::NOTIFY);
        } else if (made) {
            QString shown = QUrl::fromLocalFile(target_).toString();
            if (shown.startsWith("file:///mnt/")) shown.remove(0, int(qstrlen("file:///mnt/")));
            message("Video file exported to: <br><br><b>" + escape_markup(shown) + "</b>",
                    MessageBox::QUESTION, "OK", "CANCEL");
            msg_.on_ok([this] { hide_message(); });
            msg_.on_cancel([this] { hide_message(); });
        } else {
            message("Video cannot be exported.<br><br>" + escape_markup(why), MessageBox::ERROR);
        }
    });
}

// The editor's Msgbox and hideMsgbox: each a guarded handler of its own, as the log shows them.
void VideoExport::message(const QString& txt, int level, const QString& ok_lbl,
                          const QString& cancel_lbl) {
    guard_("Msgbox", [&] { msg_.show_message(txt, level, ok_lbl, cancel_lbl); });
}

void VideoExport::hide_message() {
    guard_("hideMsgbox", [this] { msg_.hide_message(); });
}

}  // namespace vimbrel::editor
