// An editor on temporary storage roots, its window shown offscreen, its clock virtual: the tests
// drive its controls by instance name and move time themselves.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "editor/editor_main.h"
#include "editor/message_box.h"

struct EditorRig {
    QTemporaryDir dir;
    std::unique_ptr<vimbrel::editor::EditorMain> editor;
    std::vector<int> exits;
    std::vector<QUrl> opened;
    std::vector<std::pair<int, QString>> messages;  // every message shown, in order
    QStringList log;                                // every log line
    std::function<void(vimbrel::editor::EditorMain&)> before_init;
    vimbrel::editor::EditorSettings settings;

    ~EditorRig() { editor.reset(); }

    QString private_root() const { return dir.filePath("private"); }
    QString vimbrel_file(const QString& name) const { return private_root() + "/vimbrel/" + name; }

    // A profile, so the editor starts registered.
    void write_profile(const QByteArray& xml = "<user><name>Ann</name><email>a@b.c</email></user>");
    void write_private(const QString& relative, const QByteArray& bytes);

    // Makes and starts the editor (a second call starts it anew on the same roots).
    void start();
    void stop() { editor.reset(); }

    QWidget* w(const QString& name) const;
    template <class W>
    W* as(const QString& name) const {
        auto* found = qobject_cast<W*>(w(name));
        if (!found) qFatal("no control %s of that kind", qPrintable(name));
        return found;
    }
    // A user's click: only a control a user can see and use takes it.
    bool click(const QString& name);
    bool seen(const QString& name) const { return editor->seen(w(name)); }
    // Moves the virtual clock on.
    void wait(double seconds);
    void key(int qt_key);
    struct LogTap : tavik::qt::QtHostObserver {
        EditorRig* rig;
        explicit LogTap(EditorRig* r) : rig(r) {}
        void logged(const std::string& line) override;
    } log_tap_{this};

    QString last_message() const { return messages.empty() ? QString() : messages.back().second; }
};
