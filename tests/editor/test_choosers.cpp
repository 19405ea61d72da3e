// The file choosers themselves: which files of a mixed folder each one lists, where it opens,
// and that it comes back to the folder used last. The real dialog is opened and looked into
// while it is shown, then answered as a person would.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

#include "editor/choosers.h"
#include "editor/editor_main.h"

using vimbrel::MediaKind;
using vimbrel::editor::Choosers;
using vimbrel::editor::EditorMain;

class TestChoosers : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

    QString home(const QString& path = {}) const { return dir_.filePath("home/" + path); }

    // Opens the chooser for `filter`; while it shows, `look` gets it and answers it.
    std::optional<QStringList> open(Choosers& choosers, const char* filter,
                                    const std::function<void(QFileDialog*)>& look) {
        QTimer poll;
        poll.setInterval(20);
        connect(&poll, &QTimer::timeout, this, [&] {
            QFileDialog* dialog = nullptr;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) dialog = d;
            if (!dialog) return;
            poll.stop();
            look(dialog);
        });
        poll.start();
        // Never left open: a dialog not found is closed after 20 s and the test fails.
        QTimer give_up;
        give_up.setSingleShot(true);
        connect(&give_up, &QTimer::timeout, this, [] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<QFileDialog*>(w)) d->reject();
        });
        give_up.start(20000);
        return choosers.choose(nullptr, filter);
    }
    // The names the dialog lists in its folder, once it has read the folder.
    static QStringList listed(QFileDialog* dialog, int at_least) {
        auto* view = dialog->findChild<QListView*>("listView");
        QStringList names;
        (void)QTest::qWaitFor(
            [&] {
                names.clear();
                const QModelIndex root = view->rootIndex();
                for (int r = 0; r < view->model()->rowCount(root); ++r)
                    names << view->model()->index(r, 0, root).data().toString();
                return names.size() >= at_least;
            },
            5000);
        QTest::qWait(200);  // anything else it was going to list
        names.clear();
        const QModelIndex root = view->rootIndex();
        for (int r = 0; r < view->model()->rowCount(root); ++r)
            names << view->model()->index(r, 0, root).data().toString();
        names.sort();
        return names;
    }

  private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        qputenv("HOME", home().toLocal8Bit());
        for (const char* v : {"XDG_CONFIG_HOME", "XDG_PICTURES_DIR", "XDG_VIDEOS_DIR"})
            qunsetenv(v);
        for (const char* f : {"Pictures", "Videos", "mixed/deeper"}) QDir().mkpath(home(f));
        for (const char* f : {"IMG_2041.JPG", "photo.heic", "clip.MOV", "song.MP3", "notes.txt",
                              "deeper/pic.png"}) {
            QFile file(home("mixed/") + f);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("x");
        }
    }

    void each_chooser_lists_its_kind_in_any_case() {
        Choosers choosers;
        const struct {
            const char* filter;
            QStringList names;
        } cases[] = {
            {EditorMain::IMAGE_FILTER, {"IMG_2041.JPG", "deeper", "photo.heic"}},
            {EditorMain::VIDEO_FILTER, {"clip.MOV", "deeper"}},
            {EditorMain::MUSIC_FILTER, {"deeper", "song.MP3"}},
        };
        for (const auto& c : cases) {
            QStringList names;
            QString label;
            open(choosers, c.filter, [&](QFileDialog* d) {
                d->setDirectory(home("mixed"));
                names = listed(d, int(c.names.size()));
                label = d->findChild<QComboBox*>("fileTypeCombo")->currentText();
                d->reject();
            });
            QCOMPARE(names, c.names);
            QCOMPARE(label, QString(c.filter));  // the description, patterns hidden
        }
    }

    void opens_in_the_users_folder_and_then_where_it_was_left() {
        Choosers choosers;
        QString opened;
        auto answer = [&](const QString& file) {
            return [&, file](QFileDialog* d) {
                opened = d->directory().absolutePath();
                if (file.isEmpty()) {
                    d->reject();
                    return;
                }
                // Typed into the name field, then Open, as a person does.
                d->findChild<QLineEdit*>("fileNameEdit")->setText(file);
                static_cast<QDialog*>(d)->accept();
            };
        };
        QCOMPARE(open(choosers, EditorMain::IMAGE_FILTER, answer({})), std::nullopt);
        QCOMPARE(opened, home("Pictures"));
        const auto picked =
            open(choosers, EditorMain::IMAGE_FILTER, answer(home("mixed/deeper/pic.png")));
        QVERIFY(picked);
        QCOMPARE(*picked, QStringList{home("mixed/deeper/pic.png")});
        open(choosers, EditorMain::IMAGE_FILTER, answer({}));
        QCOMPARE(opened, home("mixed/deeper"));
        open(choosers, EditorMain::VIDEO_FILTER, answer({}));
        QCOMPARE(opened, home("Videos"));
        open(choosers, EditorMain::MUSIC_FILTER, answer({}));  // no Music folder: home
        QCOMPARE(opened, QDir(home()).absolutePath());
    }
};

QTEST_MAIN(TestChoosers)
#include "test_choosers.moc"
