#include "folder_show.h"

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libexif/exif-data.h>
}

#include "document/media_kinds.h"
#include "document/options.h"
#include "editor/atomic_file.h"
#include "editor/file_names.h"
#include "tavik/qt/media/video_frames.h"

namespace vimbrel::render {

namespace {

bool is_video_name(const QString& file) {
    return vimbrel::media_kind(file.toStdString()) == vimbrel::MediaKind::Video;
}

QString exif_date(const QString& file) {
    ExifData* data = exif_data_new_from_file(file.toLocal8Bit().constData());
    if (!data) return {};
    QString date;
    for (ExifTag tag : {EXIF_TAG_DATE_TIME_ORIGINAL, EXIF_TAG_DATE_TIME_DIGITIZED}) {
        ExifEntry* entry = exif_content_get_entry(data->ifd[EXIF_IFD_EXIF], tag);
        if (entry && entry->format == EXIF_FORMAT_ASCII && entry->size >= 19) {
            date = QString::fromLatin1(reinterpret_cast<const char*>(entry->data), 19);
            break;
        }
    }
    if (date.isEmpty()) {
        ExifEntry* entry = exif_content_get_entry(data->ifd[EXIF_IFD_0], EXIF_TAG_DATE_TIME);
        if (entry && entry->format == EXIF_FORMAT_ASCII && entry->size >= 19)
            date = QString::fromLatin1(reinterpret_cast<const char*>(entry->data), 19);
    }
    exif_data_unref(data);
    // "0000:00:00 00:00:00" and blanks are cameras' ways of saying they do not know.
    static const QRegularExpression form(
        QStringLiteral("^\\d{4}:\\d\\d:\\d\\d \\d\\d:\\d\\d:\\d\\d$"));
    if (!form.match(date).hasMatch() || date.startsWith(QLatin1String("0000"))) return {};
    return date;
}

QString video_date(const QString& file) {
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, file.toLocal8Bit().constData(), nullptr, nullptr) < 0) return {};
    QString date;
    if (const AVDictionaryEntry* e = av_dict_get(fmt->metadata, "creation_time", nullptr, 0)) {
        // "2024-05-01T10:20:30.000000Z"
        const QString iso = QString::fromUtf8(e->value);
        if (iso.size() >= 19 && !iso.startsWith(QLatin1String("1970")))
            date = iso.left(10).replace(QLatin1Char('-'), QLatin1Char(':')) + QLatin1Char(' ') +
                   iso.mid(11, 8);
    }
    avformat_close_input(&fmt);
    return date;
}

// The editor's rule for media names (ASCII letters, digits, "." and "_"; cut to fit).
QString good_name(const QString& name) {
    return vimbrel::editor::clean_file_name(name);
}

// `name`, or name_2, name_3... before its extension when already taken.
QString unique_name(const QString& name, QSet<QString>& taken) {
    QString candidate = name;
    const QFileInfo info(name);
    for (int n = 2; taken.contains(candidate.toLower()); ++n)
        candidate = info.completeBaseName() + QStringLiteral("_%1").arg(n) +
                    (info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix());
    taken.insert(candidate.toLower());
    return candidate;
}

struct Medium {
    QString path;
    QString date;  // empty when unknown
    bool video = false;
};

// The row of `list` whose value is `value`; `fallback` when none is.
int row_of(const vimbrel::OptionVocabulary* options, std::string_view list, int value,
           int fallback) {
    const vimbrel::OptionTable* table = options ? options->table(list) : nullptr;
    if (!table) return fallback;
    for (std::size_t i = 0; i < table->rows.size(); ++i)
        if (table->rows[i].value == std::to_string(value)) return static_cast<int>(i);
    return fallback;
}

bool write_file(const QString& path, const std::string& text, QString& error) {
    QString why;
    if (!vimbrel::editor::write_file_atomically(
            path, QByteArray(text.data(), static_cast<qsizetype>(text.size())), &why)) {
        error = QStringLiteral("cannot write %1").arg(why);
        return false;
    }
    return true;
}

// Only regular files are media: a FIFO or a link to a device named like a picture is left out
// before anything reads it.
bool regular_file(const QString& path) {
    const int fd = vimbrel::editor::open_regular_file(path, nullptr, nullptr);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

}  // namespace

QString date_taken(const QString& file) {
    return is_video_name(file) ? video_date(file) : exif_date(file);
}

std::optional<ShowSource> make_folder_show(const Options& options, QString& error) {
    const QString folder = QString::fromLocal8Bit(options.from.c_str());
    std::vector<Medium> media;
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files, QDir::Name);
    for (const QFileInfo& f : entries) {
        const vimbrel::MediaKind kind = vimbrel::media_kind(f.fileName().toStdString());
        const bool video = kind == vimbrel::MediaKind::Video;
        // Every file left out is named, so none goes missing from the show unnoticed.
        const char* why = kind == vimbrel::MediaKind::Music ? "music, not a picture or video"
                          : !video && kind != vimbrel::MediaKind::Picture ? "not a picture or video"
                          : !f.isReadable()                               ? "cannot be read"
                          : !regular_file(f.absoluteFilePath())           ? "not a regular file"
                                                                          : nullptr;
        if (why) {
            std::fprintf(stderr, "vimbrel-render: --from: passed over %s: %s\n",
                         f.fileName().toLocal8Bit().constData(), why);
            continue;
        }
        media.push_back({f.absoluteFilePath(), date_taken(f.absoluteFilePath()), video});
    }
    if (media.empty()) {
        error = QStringLiteral("--from %1: no pictures or videos in it").arg(folder);
        return std::nullopt;
    }
    // Taken first to last; files that give no date follow, by name.
    std::stable_sort(media.begin(), media.end(), [](const Medium& a, const Medium& b) {
        if (a.date.isEmpty() != b.date.isEmpty()) return b.date.isEmpty();
        return a.date < b.date;
    });

    std::optional<vimbrel::OptionVocabulary> vocabulary;
    try {
        vocabulary = vimbrel::OptionVocabulary::load_file(VIMBREL_HELPERS_DIR "/comboboxes.xml");
    } catch (const std::exception&) {
        // The starting rows are also the settings' own defaults; only --seconds needs the file.
    }

    ShowSource show;
    QDir rsc;
    if (!options.package.empty()) {
        const QString dir = QString::fromLocal8Bit(options.package.c_str());
        if (!QDir().mkpath(dir + QStringLiteral("/rsc"))) {
            error = QStringLiteral("--package: cannot make %1/rsc").arg(dir);
            return std::nullopt;
        }
        show.standalone = true;
        show.base_dir = QFileInfo(dir).absoluteFilePath();
        rsc = QDir(show.base_dir + QStringLiteral("/rsc"));
        show.document_path = rsc.filePath(QStringLiteral("vimbrel.sho"));
    } else {
        show.base_dir = QFileInfo(folder).absoluteFilePath();
    }
    // Every name is chosen before anything is copied. With the package's rsc/ as the --from
    // folder (or holding the music), a source already there under its clean name is used where
    // it is, and no other file takes the name of a source lying there: a copy never replaces a
    // source.
    const QString music_source =
        options.music.empty()
            ? QString()
            : QFileInfo(QString::fromLocal8Bit(options.music.c_str())).absoluteFilePath();
    QStringList sources;
    for (const Medium& m : media) sources << m.path;
    if (!music_source.isEmpty()) sources << music_source;
    const QString rsc_canonical = options.package.empty() ? QString() : rsc.canonicalPath();
    auto in_rsc = [&](const QString& path) {
        return !rsc_canonical.isEmpty() && QFileInfo(path).canonicalPath() == rsc_canonical;
    };
    QSet<QString> taken;
    QMap<QString, QString> names;  // source path -> its name in the document
    QSet<QString> in_place;        // sources used where they are
    for (const QString& path : sources) {
        const QString own = QFileInfo(path).fileName();
        if (names.contains(path) || !in_rsc(path) || good_name(own) != own ||
            taken.contains(own.toLower()))
            continue;
        names[path] = own;
        in_place.insert(path);
        taken.insert(own.toLower());
    }
    for (const QString& path : sources)
        if (in_rsc(path)) taken.insert(QFileInfo(path).fileName().toLower());
    if (!options.package.empty()) taken.insert(QStringLiteral("vimbrel.sho"));
    for (const QString& path : sources)
        if (!names.contains(path))
            names[path] = unique_name(good_name(QFileInfo(path).fileName()), taken);

    // A media file as the document names it: its own file: URL, or its copy in the package.
    auto place = [&](const QString& path, QString& name, QString& url) {
        name = names.value(path);
        if (options.package.empty()) {
            url = QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
            return true;
        }
        const QString copy = rsc.filePath(name);
        if (!in_place.contains(path)) {
            QString why;
            if (!vimbrel::editor::copy_file_atomically(path, copy, {}, &why)) {
                error = QStringLiteral("--package: cannot copy %1 to %2: %3").arg(path, copy, why);
                return false;
            }
        }
        url = QUrl::fromLocalFile(copy).toString(QUrl::FullyEncoded);
        return true;
    };

    vimbrel::Document doc;
    for (std::size_t i = 0; i < media.size(); ++i) {
        const Medium& m = media[i];
        vimbrel::SlideSettings s;
        QString name, url;
        if (!place(m.path, name, url)) return std::nullopt;
        s.media_url = url.toStdString();
        s.media_name = name.toStdString();
        s.media_bytes = QFileInfo(m.path).size();
        s.is_video = m.video;
        if (m.video) {
            tavik::qt::VideoFrames frames;
            QString why;
            if (frames.open(m.path, why))
                s.video_seconds = std::round(frames.duration_seconds() * 1000) / 1000;
        }
        if (options.seconds > 0) {
            s.slide_time = options.seconds;
            s.slide_time_idx = row_of(vocabulary ? &*vocabulary : nullptr, "slide_time_cp",
                                      options.seconds, s.slide_time_idx);
        }
        if (i == 0 && !options.music.empty()) {
            const QString& music = music_source;
            QString music_name, music_url;
            if (!place(music, music_name, music_url)) return std::nullopt;
            s.music_line = music_url.toStdString();
            s.music_name = music_name.toStdString();
            s.music_bytes = QFileInfo(music).size();
        } else if (!options.music.empty()) {
            // As the editor stores a slide whose continue box is ticked.
            s.music_line = std::string(vimbrel::CONT_MUSIC);
            s.music_cont = true;
        } else {
            s.music_line = std::string(vimbrel::NO_MUSIC);
        }
        doc.store_slide(i, vimbrel::build_item_children(s));
    }
    const std::string text = doc.to_string();
    if (!show.document_path.isEmpty() && !write_file(show.document_path, text, error))
        return std::nullopt;
    if (!options.save_show.empty() &&
        !write_file(QString::fromLocal8Bit(options.save_show.c_str()), text, error))
        return std::nullopt;
    show.document = std::make_shared<const vimbrel::Document>(std::move(doc));
    return show;
}

}  // namespace vimbrel::render
