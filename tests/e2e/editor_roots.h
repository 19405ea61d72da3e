// The editor end to end: temporary storage roots (private storage and documents) filled the way
// the editor leaves them, and runs of `vimbrel --actions` over them.
#pragma once

#include <QColor>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <vector>

#include "e2e_support.h"

namespace e2e {

struct EditorRoots {
    QTemporaryDir dir;
    EditorRoots();

    QString private_root() const { return dir.filePath("p"); }
    QString documents_root() const { return dir.filePath("d"); }
    QString vimbrel_file(const QString& name) const { return private_root() + "/vimbrel/" + name; }
    QString rsc_file(const QString& name) const { return vimbrel_file("rsc/" + name); }

    // A picture in private "vimbrel/rsc/" and the slide that shows it by its storage address.
    vimbrel::SlideSettings picture_slide(const QString& name, int w = 320, int h = 200,
                                         QColor colour = Qt::darkCyan);
    // The slideshow list with its counter and these entries.
    void write_list(const QStringList& entries, long long next = 1);
    // "vimbrel/NAME.sho" made of these slides (not listed: write_list does that).
    void write_slideshow(const QString& name, const std::vector<vimbrel::SlideSettings>& slides);

    // The list's entries after the counter entry, and its counter; empty when unreadable.
    QStringList list_entries() const;
    long long list_next() const;
    // Reads the list whole; false when it cannot be read as a list.
    bool read_list(long long& next, QStringList& entries) const;

    // Runs the actions (one per line) and returns the run; `said` holds the output lines that
    // are not log lines.
    Run run(const QStringList& actions, int timeout_ms = 60000);
    static QStringList said(const Run& run);
};

}  // namespace e2e
