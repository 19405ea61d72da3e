// The files side on its own, without the editor: a slideshow saved (file, list entry, thumbnail
// named at the save), listed in the library panel, opened, and deleted with the media no other
// slideshow uses, on a plain stage with stand-ins for what the editor gives the part.
#include <QImage>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>
#include <memory>
#include <stdexcept>

#include "document/document.h"
#include "editor/files/files_side.h"
#include "editor/message_box.h"
#include "editor/slide_list.h"
#include "editor/storage.h"
#include "tavik/anim/clock.h"
#include "tavik/qt/qt_host.h"

using vimbrel::editor::FilesSide;
using vimbrel::editor::MessageBox;
using vimbrel::editor::Storage;

namespace {

// A slideshow whose slides show these pictures of "vimbrel/rsc/".
std::string show_of(const QStringList& pictures) {
    std::string xml = "<vimbrel>";
    for (const QString& p : pictures)
        xml += "<item><path>vimbrel-storage:/vimbrel/rsc/" + p.toStdString() +
               "</path><music>No Music Selected</music><reserved1>No</reserved1></item>";
    return xml + "</vimbrel>";
}

struct Side {
    QTemporaryDir dir;
    Storage storage{VIMBREL_SOURCE_DIR, dir.filePath("private"), dir.filePath("documents")};
    tavik::qt::QtHost host;
    tavik::Clock clock;
    QWidget stage, offstage;
    MessageBox* msg = new MessageBox(clock, &stage, &offstage);
    vimbrel::Document doc;
    QStringList errors;  // what escaped a guarded handler
    int slides_shown = 0;
    std::unique_ptr<FilesSide> files;

    Side() {
        host.set_log_echo(false);
        host.set_storage_root(storage.root(Storage::Root::Private));
        FilesSide::Hooks hooks;
        hooks.guard = [this](const char*, const std::function<void()>& fn) {
            try {
                fn();
            } catch (const std::exception& e) {
                errors << e.what();
            }
        };
        msg->guard = hooks.guard;
        hooks.log = [](const QString&) {};
        // The current slide is in the document already.
        hooks.store_slide = [this] { return doc.slide_count() > 0; };
        hooks.replace_document = [this](vimbrel::Document d) { doc = std::move(d); };
        hooks.show_slide = [this] { ++slides_shown; };
        hooks.set_music = [](const QString&) {};
        hooks.copy_test_url = [] {};
        hooks.focus_stage = [] {};
        files = std::make_unique<FilesSide>(storage, host, *msg, doc, std::move(hooks));
        files->build_name_field(new QWidget(&stage));
        files->build_tile_panel(&stage);
        files->slide_list().ensure();
    }

    QString file(const QString& relative) const {
        return storage.path(Storage::Root::Private, "vimbrel/" + relative);
    }
    void picture(const QString& name) {
        QImage image(320, 200, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        QVERIFY(QDir().mkpath(file("rsc")));
        QVERIFY(image.save(file("rsc/" + name), "JPEG"));
    }
    QStringList tile_labels() const {
        QStringList labels;
        if (QWidget* list = files->tile_list())
            for (auto* tile : list->findChildren<QToolButton*>("tile")) labels << tile->text();
        return labels;
    }
};

}  // namespace

class TestFilesSide : public QObject {
    Q_OBJECT
  private slots:
    void saves_lists_opens_and_deletes_a_slideshow() {
        Side side;
        side.picture("own.jpg");
        side.picture("shared.jpg");
        QVERIFY(Storage::write_file(side.file("keep.sho"),
                                    QByteArray::fromStdString(show_of({"shared.jpg"}))));
        side.files->slide_list().add("keep.sho");

        // Saved under a new name from the list's counter: the file, its entry, its thumbnail.
        side.doc = vimbrel::Document::parse(show_of({"own.jpg", "shared.jpg"}));
        QVERIFY(side.files->saveXMLFile(QString()));
        const QString name = side.files->slideshow_name();
        QCOMPARE(name, QString("slideshow_1"));
        QFile saved(side.file("slideshow_1.sho"));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll().toStdString(), side.doc.to_string());
        QCOMPARE(side.files->slide_list().entries(), (QStringList{"keep.sho", "slideshow_1.sho"}));
        // The thumbnail takes the name of the save, even when the field changes meanwhile.
        side.files->set_slideshow_name("renamed");
        QVERIFY(side.host.wait_for_loads());
        QTRY_COMPARE(side.msg->text(), QString("File Saved!"));
        QCOMPARE(QImage(side.file("slideshow_1__thumb.jpg")).size(), QSize(160, 100));
        QVERIFY(!QFile::exists(side.file("renamed__thumb.jpg")));

        // Listed in the library panel; a tap opens one as the document, under its name.
        side.files->ShowTileList();
        QCOMPARE(side.tile_labels(), (QStringList{"keep.sho", "slideshow_1.sho"}));
        side.files->tap_tile("keep.sho");
        QCOMPARE(side.files->slideshow_name(), QString("keep"));
        QCOMPARE(side.doc.slide_count(), std::size_t(1));
        QCOMPARE(side.slides_shown, 1);
        QVERIFY(!side.files->tilelist_visible() && side.files->tile_panel()->isHidden());

        // The open slideshow is not deleted.
        side.files->ShowTileList();
        side.files->StartDeleteMode();
        side.files->tap_tile("keep.sho");
        QVERIFY(side.msg->text().startsWith("Cannot Delete."));
        QVERIFY(QFile::exists(side.file("keep.sho")) && !side.files->delete_mode());

        // Another one is, after the question, with the media only it used.
        side.files->StartDeleteMode();
        side.files->tap_tile("slideshow_1.sho");
        QCOMPARE(side.msg->level(), int(MessageBox::QUESTION));
        side.msg->ok_btn()->click();
        QVERIFY(!QFile::exists(side.file("slideshow_1.sho")));
        QVERIFY(!QFile::exists(side.file("slideshow_1__thumb.jpg")));
        QVERIFY(!QFile::exists(side.file("rsc/own.jpg")));
        QVERIFY(QFile::exists(side.file("rsc/shared.jpg")));
        QCOMPARE(side.files->slide_list().entries(), QStringList{"keep.sho"});
        QCOMPARE(side.tile_labels(), QStringList{"keep.sho"});
        QVERIFY2(side.errors.isEmpty(), qPrintable(side.errors.join("\n")));
    }
};

QTEST_MAIN(TestFilesSide)
#include "test_files_side.moc"
