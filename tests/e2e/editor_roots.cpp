/*
 * Lays out a temporary private storage and documents folder, fills them with a user file,
 * pictures, slideshows and the slideshow list, and runs the editor on them. The constructor makes
 * the folders that the writers below rely on. After a run, read_list parses the list file again,
 * and list_entries and list_next each return one part of its result.
 */
#include "editor_roots.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

namespace e2e {

EditorRoots::EditorRoots() {
    // The empty name yields the "vimbrel" folder itself, which must exist before the user file is
    // opened in it.
    QDir().mkpath(vimbrel_file(""));
    QDir().mkpath(documents_root());
    QFile f(vimbrel_file("vimbrel_user.xml"));
    if (f.open(QIODevice::WriteOnly)) f.write("<user><name>Ann</name><email>a@b.c</email></user>");
}

vimbrel::SlideSettings EditorRoots::picture_slide(const QString& name, int w, int h,
                                                  QColor colour) {
    const QString file = make_picture(rsc_file(name), w, h, colour);
    return quick_slide("vimbrel-storage:/vimbrel/rsc/" + name, name, QFileInfo(file).size());
}

void EditorRoots::write_list(const QStringList& entries, long long next) {
    // The first element carries the counter in `next`, and read_list does not count it as an
    // entry. Entries are inserted as they are, so '&' or '<' in one must already be escaped.
    QString xml = QString("<slidelist><vimbrel next=\"%1\">corrupt.sho</vimbrel>").arg(next);
    for (const QString& e : entries) xml += "<vimbrel>" + e + "</vimbrel>";
    xml += "</slidelist>";
    QFile f(vimbrel_file("slidelist.xml"));
    if (f.open(QIODevice::WriteOnly)) f.write(xml.toUtf8());
}

void EditorRoots::write_slideshow(const QString& name,
                                  const std::vector<vimbrel::SlideSettings>& slides) {
    write_show(vimbrel_file(name + ".sho"), slides);
}

// Adds to `entries` without clearing it, and may have filled both arguments before returning
// false; use them only after true.
bool EditorRoots::read_list(long long& next, QStringList& entries) const {
    QFile f(vimbrel_file("slidelist.xml"));
    if (!f.open(QIODevice::ReadOnly)) return false;
    QXmlStreamReader xml(&f);
    bool counter = false;
    if (!xml.readNextStartElement() || xml.name() != QLatin1String("slidelist")) return false;
    while (xml.readNextStartElement()) {
        if (xml.name() != QLatin1String("vimbrel")) return false;
        if (!counter) {
            next = xml.attributes().value("next").toLongLong();
            counter = true;
            // Moves past the counter's end tag; otherwise the next readNextStartElement() would
            // stop there and end the loop before any entry.
            xml.skipCurrentElement();
        } else {
            entries << xml.readElementText();
        }
    }
    // Broken XML ends the loop just as the closing tag does, so the error check tells them apart.
    // A list without a counter element is refused too.
    return counter && !xml.hasError();
}

QStringList EditorRoots::list_entries() const {
    long long next = 0;
    QStringList entries;
    return read_list(next, entries) ? entries : QStringList();
}

long long EditorRoots::list_next() const {
    long long next = 0;
    QStringList entries;
    return read_list(next, entries) ? next : -1;
}

Run EditorRoots::run(const QStringList& actions, int timeout_ms) {
    const QString script = dir.filePath("actions.txt");
    QFile f(script);
    if (f.open(QIODevice::WriteOnly)) f.write((actions.join('\n') + '\n').toUtf8());
    // Flushes the script to disk before the editor opens it.
    f.close();
    return run_program(
        QStringLiteral(VIMBREL_EDITOR),
        {"--storage", private_root(), "--documents", documents_root(), "--actions", script},
        timeout_ms);
}

QStringList EditorRoots::said(const Run& run) {
    QStringList out;
    for (const QString& line : run.out_lines())
        if (!line.startsWith('[') && !is_rect_line(line)) out << line;
    return out;
}

}  // namespace e2e
