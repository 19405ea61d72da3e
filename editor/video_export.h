// The MP4 export of the open slideshow: "vimbrel/NAME.mp4" in the documents folder, written by
// the render tool in a process of its own so the editor stays responsive, with a progress panel
// `video_export_mc` (per cent, `cancel_btn`) over the stage.
#pragma once

#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <functional>

class QLabel;
class QProgressBar;
class QWidget;

namespace vimbrel::editor {

class MessageBox;

class VideoExport : public QObject {
    Q_OBJECT
  public:
    // Runs fn as the guarded handler `name` (logged, every error caught).
    using Guard = std::function<void(const char* name, const std::function<void()>& fn)>;
    using Log = std::function<void(const QString&)>;

    // Builds the hidden progress panel on the editor's stage; results go to `msg`.
    VideoExport(QWidget* stage, MessageBox& msg, Guard guard, Log log, QObject* parent = nullptr);
    // Stops a running export the way a cancel does, so no partial file stays behind.
    ~VideoExport() override;
    VideoExport(const VideoExport&) = delete;
    VideoExport& operator=(const VideoExport&) = delete;

    enum class Outcome { Made, Cancelled, Failed };
    // What a render's caller does when it has ended (instead of the MP4 export's messages):
    // `why` is the tool's own reason for a failure.
    using Done = std::function<void(Outcome, const QString& why)>;

    // Starts the render tool on the saved working copy `show`, writing `target` (absolute).
    void start(const QString& tool, const QString& show, const QString& storage_root,
               const QString& target, Done done = {});
    // Stops the render; the tool removes its partial file.
    void cancel();
    bool running() const { return process_ != nullptr; }
    // Blocks until a running export has ended and its result has been shown.
    void finish();

    // The render tool: beside the editor's program, else this build's. Empty when neither exists.
    static QString find_tool();
    // Of the tool's standard error: the per cent of a "progress percent=P ..." line, or -1.
    static double progress_percent(const QString& line);

  private:
    void read_progress();
    void ended(int exit_code, QProcess::ExitStatus status);
    void set_percent(double percent);
    void message(const QString& txt, int level, const QString& ok_lbl = {},
                 const QString& cancel_lbl = {});
    void hide_message();

    MessageBox& msg_;
    Guard guard_;
    Log log_;
    QWidget* panel_;
    QLabel* percent_txt_;
    QProgressBar* bar_;
    QPointer<QProcess> process_;
    QString target_;
    Done done_;
    QStringList tool_lines_;  // the tool's standard error, progress lines left out
    QByteArray partial_line_;
    qint64 pid_ = 0;
    bool cancelled_ = false;
};

}  // namespace vimbrel::editor
