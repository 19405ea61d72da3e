/*
 * Runs an editor inside the test process on temporary storage and records what it reports. Files
 * it should find are written first; start() then builds the editor, attaches the recorders and
 * initialises it. After that, click(), key() and wait() act on the live instance.
 */
#include "editor_rig.h"

#include <QDir>
#include <QFile>
#include <QKeyEvent>

#include "editor/storage.h"

using vimbrel::editor::EditorMain;
using vimbrel::editor::Storage;

void EditorRig::write_private(const QString& relative, const QByteArray& bytes) {
    QVERIFY(Storage::write_file(private_root() + "/" + relative, bytes));
}

void EditorRig::write_profile(const QByteArray& xml) {
    write_private("vimbrel/vimbrel_user.xml", xml);
}

void EditorRig::LogTap::logged(const std::string& line) {
    rig->log << QString::fromStdString(line);
}

void EditorRig::start() {
    // The old editor must go first: assignment alone would build the new one while the old still
    // exists.
    editor.reset();
    editor = std::make_unique<EditorMain>(
        Storage(VIMBREL_SOURCE_DIR, private_root(), dir.filePath("documents")), settings);
    editor->host().set_log_echo(false);
    // These hooks are set before init(), so what it reports is recorded too.
    editor->exit_app = [this](int code) { exits.push_back(code); };
    editor->open_url = [this](const QUrl& url) { opened.push_back(url); };
    QObject::connect(
        &editor->msg(), &vimbrel::editor::MessageBox::shown,
        [this](int level, const QString& text) { messages.emplace_back(level, text); });
    editor->host().set_observer(&log_tap_);
    if (before_init) before_init(*editor);
    editor->init();
    editor->stage_widget()->show();
    QApplication::setActiveWindow(editor->stage_widget());
    editor->host().wait_for_loads();
    QCoreApplication::processEvents();
}

QWidget* EditorRig::w(const QString& name) const {
    QString why;
    QWidget* found = editor->control(name, &why);
    if (!found) qFatal("%s", qPrintable(why));
    return found;
}

bool EditorRig::click(const QString& name) {
    QWidget* target = w(name);
    // QAbstractButton::click() also works on a hidden button, so visibility is checked here.
    if (!editor->seen(target) || !target->isEnabled()) return false;
    auto* button = qobject_cast<QAbstractButton*>(target);
    if (!button) qFatal("%s is not a button", qPrintable(name));
    button->click();
    return true;
}

void EditorRig::wait(double seconds) {
    tavik::Clock& clock = editor->clock();
    // Moves the editor's clock directly: from 2.0, a wait of 0.5 advances it to 2.5.
    clock.advance_to(clock.now() + seconds);
}

void EditorRig::key(int qt_key) {
    QTest::keyClick(editor->key_window(), Qt::Key(qt_key));
}
