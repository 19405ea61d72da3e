// The file choosers of the Picture, Video and Music buttons: Qt's file dialog as a window of its
// own over the editor's window (never inside the stage's scene, where it would be drawn into
// the scaled stage and take no input), modal, filtered by real patterns in either case under
// the product's filter descriptions, opening in the user's Pictures, Videos or Music folder and
// later in the folder last used for that kind.
#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <optional>

#include "document/media_kinds.h"

class QWidget;

namespace vimbrel::editor {

class Choosers {
  public:
    // The chooser for the filter `description` (one of EditorMain's three filters); the files
    // chosen, or nothing when it was cancelled.
    std::optional<QStringList> choose(QWidget* window, const QString& description);

    // The kind a filter description is for (Other for an unknown one).
    static vimbrel::MediaKind kind_of_filter(const QString& description);
    // "DESCRIPTION (*.jpg *.JPG ...)": the description shown as the label (the dialog is told to
    // hide the last parentheses), the patterns of every extension of the kind in lower and
    // upper case, for choosers whose matching heeds case.
    static QString name_filter(const QString& description, vimbrel::MediaKind kind);
    // Where the chooser of `kind` opens: the folder last used, else the user's folder for it,
    // else the home folder.
    QString start_folder(vimbrel::MediaKind kind) const;

  private:
    std::array<QString, 4> last_folder_;
};

}  // namespace vimbrel::editor
