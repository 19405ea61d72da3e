/*
 * Lets the user pick one existing media file through a modal Qt dialog. The filter description
 * passed in is turned into a media kind, and that kind picks the title, the name patterns, the
 * opening folder and the slot that remembers the folder. The remembered folders are held by the
 * Choosers object alone, so a new object starts again from the user's standard folders.
 */
#include "editor/choosers.h"

#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>
#include <QWidget>
#include <algorithm>

#include "editor/editor_main.h"

namespace vimbrel::editor {

using vimbrel::MediaKind;

MediaKind Choosers::kind_of_filter(const QString& description) {
    if (description == EditorMain::IMAGE_FILTER) return MediaKind::Picture;
    if (description == EditorMain::VIDEO_FILTER) return MediaKind::Video;
    if (description == EditorMain::MUSIC_FILTER) return MediaKind::Music;
    return MediaKind::Other;
}

QString Choosers::name_filter(const QString& description, MediaKind kind) {
    QStringList patterns;
    for (std::string_view ext : vimbrel::media_extensions(kind)) {
        const QString e = QString::fromLatin1(ext.data(), qsizetype(ext.size()));
        // For "jpg" this adds "*.jpg" and "*.JPG"; where matching heeds case, a name ending in
        // ".Jpg" is found only under "All files".
        patterns << "*." + e << "*." + e.toUpper();
    }
    return description + " (" + patterns.join(' ') + ")";
}

QString Choosers::start_folder(MediaKind kind) const {
    // The kind's number is the index, so at() throws for a kind beyond the four slots.
    const QString& last = last_folder_.at(std::size_t(kind));
    // The folder may have been removed since it was last used, so it is checked at each opening.
    if (!last.isEmpty() && QDir(last).exists()) return last;
    const auto where = kind == MediaKind::Video   ? QStandardPaths::MoviesLocation
                       : kind == MediaKind::Music ? QStandardPaths::MusicLocation
                                                  : QStandardPaths::PicturesLocation;
    const QString own = QStandardPaths::writableLocation(where);
    if (!own.isEmpty() && QDir(own).exists()) return own;
    return QDir::homePath();
}

std::optional<QStringList> Choosers::choose(QWidget* window, const QString& description) {
    const MediaKind kind = kind_of_filter(description);
    const char* title = kind == MediaKind::Video   ? "Choose a video"
                        : kind == MediaKind::Music ? "Choose music"
                                                   : "Choose a picture";
    // A top-level window of its own, transient for the editor's window.
    QFileDialog dialog(window ? window->window() : nullptr, QString::fromLatin1(title));
    dialog.setObjectName("file_chooser");
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setDirectory(start_folder(kind));
    dialog.setNameFilters({name_filter(description, kind), QStringLiteral("All files (*)")});
    // Large enough for whole names, sizes and dates in its list.
    const QSize around = window ? window->window()->size() : QSize();
    // Six tenths of the window, but at least 760 by 480: a 1600x900 window gives 960x540, and no
    // window gives the minimum.
    dialog.resize(std::max(760, around.width() * 6 / 10), std::max(480, around.height() * 6 / 10));
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty()) return std::nullopt;
    // Reached only after an accepted choice, so cancelling keeps the earlier folder.
    last_folder_.at(std::size_t(kind)) = QFileInfo(files.first()).absolutePath();
    return files;
}

}  // namespace vimbrel::editor
