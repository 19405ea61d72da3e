/*
 * Runs programs as child processes and makes the shows, pictures, clips and tones that tests feed
 * them. The process runs here go through run_program, which reports a failed start, a timeout and
 * a crash in the same Run value. For a show, quick_slide or slide_of fills the settings and
 * write_show stores them as a document. The file makers hand back their path, or an empty string
 * when the file could not be opened, saved or encoded. Captured output lines go through
 * parse_trace before time_of and count_of search them.
 */
#include "e2e_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>

namespace e2e {

// Empty lines are dropped, so the newline that ends the output adds no last entry: "a\n\nb\n"
// gives two lines.
QStringList Run::out_lines() const {
    return out.split('\n', Qt::SkipEmptyParts);
}

Run run_program(const QString& program, const QStringList& args, int timeout_ms,
                const QString& work_dir, const QMap<QString, QString>& env) {
    QProcess p;
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    // Applied after the offscreen setting, so a caller's `env` can replace even QT_QPA_PLATFORM.
    for (auto it = env.begin(); it != env.end(); ++it) environment.insert(it.key(), it.value());
    p.setProcessEnvironment(environment);
    if (!work_dir.isEmpty()) p.setWorkingDirectory(work_dir);
    p.start(program, args);
    Run r;
    // A program that did not start leaves finished false and exit_code -1, as a timeout does; the
    // text in err tells the two apart.
    if (!p.waitForStarted(30000)) {
        r.err = "cannot start " + program;
        return r;
    }
    r.finished = p.waitForFinished(timeout_ms);
    if (!r.finished) {
        p.kill();
        // Waits for the killed child to end, so that its exit status and what it had already
        // printed can be read below.
        p.waitForFinished(5000);
    }
    // exitCode() means something only after a normal exit; a crash or the kill above gives -1,
    // never a misleading 0.
    r.exit_code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

Run render(const QStringList& args, int timeout_ms) {
    return run_program(QStringLiteral(VIMBREL_RENDER), args, timeout_ms);
}

QString framemd5(const QString& file) {
    auto r =
        run_program("ffmpeg", {"-v", "error", "-i", file, "-map", "0:v", "-f", "framemd5", "-"});
    QStringList lines;
    // ffmpeg's header lines start with '#' and include its library version, which would make equal
    // frames compare as different.
    for (const QString& l : r.out_lines())
        if (!l.startsWith('#')) lines << l;
    return lines.join('\n');
}

vimbrel::SlideSettings quick_slide(const QString& media_url, const QString& name, qint64 bytes) {
    vimbrel::SlideSettings s;
    s.media_url = media_url.toStdString();
    s.media_name = name.toStdString();
    s.media_bytes = bytes;
    s.music_line = std::string(vimbrel::NO_MUSIC);
    s.entry_effect = "fade-in";
    s.entry_speed = 1;
    s.exit_effect = "fade-out";
    s.exit_speed = 1;
    s.exit_sync = false;
    s.slide_effect = "None";
    s.slide_time = 0;
    s.crop = false;
    return s;
}

vimbrel::SlideSettings slide_of(const QString& file) {
    QFileInfo info(file);
    return quick_slide(QUrl::fromLocalFile(info.absoluteFilePath()).toString(), info.fileName(),
                       info.size());
}

QString write_show(const QString& path, const std::vector<vimbrel::SlideSettings>& slides) {
    vimbrel::Document doc;
    for (std::size_t i = 0; i < slides.size(); ++i)
        doc.store_slide(i, vimbrel::build_item_children(slides[i]));
    // QFile creates the file but not its folders.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return {};
    f.write(QByteArray::fromStdString(doc.to_string()));
    return path;
}

QString make_picture(const QString& path, int w, int h, QColor colour,
                     const std::function<void(QImage&)>& paint) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(colour);
    if (paint) paint(img);
    QDir().mkpath(QFileInfo(path).absolutePath());
    // The null format makes Qt choose by the extension; 95 keeps a JPEG close to the painted
    // colours, while PNG stays lossless.
    return img.save(path, nullptr, 95) ? path : QString();
}

bool is_rect_line(const QString& line) {
    // Accepts "start rect off" and "start rect -5 10 80 30". Position may be negative, width and
    // height may not, and the name must hold no space.
    static const QRegularExpression rect("^\\S+ rect (off|-?\\d+ -?\\d+ \\d+ \\d+)$");
    return rect.match(line).hasMatch();
}

bool have_ffmpeg() {
    return !QStandardPaths::findExecutable("ffmpeg").isEmpty();
}

namespace {
// Runs ffmpeg with `path` last, as its output file; -y overwrites an existing file instead of
// asking. Success needs a finished run, exit code 0 and the file on disk.
QString ffmpeg(const QString& path, const QStringList& args) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QStringList all{"-hide_banner", "-loglevel", "error", "-y"};
    all << args << path;
    auto r = run_program("ffmpeg", all, 120000);
    return r.finished && r.exit_code == 0 && QFileInfo::exists(path) ? path : QString();
}
}  // namespace

// The test pattern moves, so frames differ; at 25 frames a second, 2 s gives 50 of them. The
// yuv420p format needs an even width and height, which 320x192 satisfies.
QString make_clip(const QString& path, double seconds) {
    return ffmpeg(
        path, {"-f", "lavfi", "-i", "testsrc2=size=320x192:rate=25", "-t", QString::number(seconds),
               "-c:v", "libx264", "-pix_fmt", "yuv420p", "-an"});
}

QString make_tone(const QString& path, double seconds) {
    return ffmpeg(path, {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100", "-t",
                         QString::number(seconds), "-c:a", "libmp3lame", "-b:a", "64k"});
}

std::vector<TraceLine> parse_trace(const QStringList& lines) {
    std::vector<TraceLine> out;
    for (const QString& l : lines) {
        TraceLine t;
        if (l.startsWith('[')) {
            // For "[1.250] Go", close is 6: the time is the 5 characters from index 1, the text
            // starts at index 8, past the bracket and space.
            int close = l.indexOf("] ");
            t.time = l.mid(1, close - 1).toDouble();
            t.text = l.mid(close + 2);
        } else {
            t.text = l;
        }
        out.push_back(t);
    }
    return out;
}

// Compares the whole text, not a prefix. A matching line without a time also gives -1; count_of
// tells whether the line is there at all.
double time_of(const std::vector<TraceLine>& trace, const QString& text) {
    for (const auto& t : trace)
        if (t.text == text) return t.time;
    return -1;
}

int count_of(const std::vector<TraceLine>& trace, const QString& text) {
    int n = 0;
    for (const auto& t : trace) n += t.text == text;
    return n;
}

}  // namespace e2e
