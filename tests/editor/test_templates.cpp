// A downloaded template: registered with the storage addresses of its media, opened under a new
// name so that saving never overwrites it, and reported as corrupt when its file is missing or
// unreadable.
#include <QFile>
#include <QLineEdit>
#include <QtTest>

#include "editor/files/files_side.h"
#include "editor/slide_list.h"
#include "editor_rig.h"

namespace {

// A template as the catalogue publishes it: its media named by addresses of the publisher.
vimbrel::Document published() {
    // The two slides cover both kinds of music: the first names a file, the second carries
    // CONT_MUSIC, which is no address. The space in "t2 b.jpg" has to come back as %20 in the
    // storage address.
    vimbrel::Document doc;
    for (const char* name : {"t1.jpg", "t2 b.jpg"}) {
        vimbrel::SlideSettings s;
        s.media_url = std::string("http://catalogue.example/") + name;
        s.media_name = name;
        s.music_line = s.media_url == "http://catalogue.example/t1.jpg"
                           ? "http://catalogue.example/song.mp3"
                           : std::string(vimbrel::CONT_MUSIC);
        s.music_name = s.music_line == vimbrel::CONT_MUSIC ? "Continue" : "song.mp3";
        // The index is the current count, so slides are appended: 0 for the first, then 1.
        doc.store_slide(doc.slide_count(), vimbrel::build_item_children(s));
    }
    return doc;
}

}  // namespace

// Most tests start from download() and then read back the stored file, the list entries and the
// editor's state. Those that expect a refusal or a corrupt file lay out their own files instead.
class TestTemplates : public QObject {
    Q_OBJECT
    EditorRig rig_;

    void download(const QString& file) {
        auto& e = *rig_.editor;
        // The file is in place before registering and still holds the publisher's addresses, so
        // storage addresses read from it later can only come from install_template_file.
        rig_.write_private("vimbrel/" + file, QByteArray::fromStdString(published().to_string()));
        e.guard("install_template_file", [&] { e.install_template_file(file, published()); });
    }

  private slots:
    // QtTest runs this before each test and each data row, on the one rig the class holds.
    void init() {
        rig_.write_profile();
        rig_.start();
    }

    void registering_stores_the_storage_addresses_once() {
        download("summer_template.sho");
        download("summer_template.sho");
        const QStringList entries = rig_.editor->slide_list().entries();
        QCOMPARE(entries.count("summer_template.sho"), 1);
        // Loaded from disk, since it is the stored file that must carry the new addresses, not
        // just the document in memory.
        const auto stored =
            vimbrel::Document::load_file(rig_.vimbrel_file("summer_template.sho").toStdString());
        QCOMPARE(stored.slide(0).child_text("path"), "vimbrel-storage:/vimbrel/rsc/t1.jpg");
        QCOMPARE(stored.slide(0).child_text("music"), "vimbrel-storage:/vimbrel/rsc/song.mp3");
        QCOMPARE(stored.slide(1).child_text("path"), "vimbrel-storage:/vimbrel/rsc/t2%20b.jpg");
        QCOMPARE(stored.slide(1).child_text("music"), std::string(vimbrel::CONT_MUSIC));
    }

    // A media name that would leave "vimbrel/rsc/" (or is empty) refuses the whole template: it
    // is neither stored with the catalogue's addresses nor listed.
    void a_media_name_that_leaves_storage_refuses_the_template_data() {
        QTest::addColumn<QString>("element");
        QTest::addColumn<QString>("name");
        QTest::newRow("picture up the tree") << "path"
                                             << "../../etc/passwd";
        QTest::newRow("picture without a name") << "path"
                                                << "";
        QTest::newRow("music in a folder") << "music"
                                           << "sub/song.mp3";
    }
    void a_media_name_that_leaves_storage_refuses_the_template() {
        QFETCH(QString, element);
        QFETCH(QString, name);
        auto& e = *rig_.editor;
        // A good copy lies in storage first, so the check that the file is gone proves the refusal
        // removes it.
        rig_.write_private("vimbrel/odd.sho", QByteArray::fromStdString(published().to_string()));
        vimbrel::Document odd = published();
        // Slide 0 is the one altered because its music is a file; the other slide's music has no
        // media name to misuse.
        odd.slide(0).child(element.toStdString())->set_attr("name", name.toStdString());
        // Called without guard, so that the exception itself reaches the check.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, e.install_template_file("odd.sho", odd));
        QVERIFY(!QFile::exists(rig_.vimbrel_file("odd.sho")));
        QVERIFY(!e.slide_list().entries().contains("odd.sho"));
    }

    void opening_takes_a_new_name_and_saving_leaves_the_template() {
        download("summer_template.sho");
        auto& e = *rig_.editor;
        // Read before opening, because this is the number the opened show must take: with 3 it is
        // named "slideshow_3".
        const long long next = e.slide_list().next_number();
        e.guard("OpenTemplate", [&] { e.OpenTemplate(); });
        const QString name = "slideshow_" + QString::number(next);
        QCOMPARE(e.slideshow_name(), name);
        QCOMPARE(e.savedXML.slide_count(), std::size_t(2));
        QCOMPARE(e.item_id, 0);
        QVERIFY(!e.msg().showing());

        QFile before(rig_.vimbrel_file("summer_template.sho"));
        QVERIFY(before.open(QIODevice::ReadOnly));
        const QByteArray kept = before.readAll();
        QVERIFY(rig_.click("all_icons_mc.save_btn"));
        // Proves that the save really wrote something; without it, an unchanged template would
        // show nothing.
        QVERIFY(QFile::exists(rig_.vimbrel_file(name + ".sho")));
        QFile after(rig_.vimbrel_file("summer_template.sho"));
        QVERIFY(after.open(QIODevice::ReadOnly));
        QCOMPARE(after.readAll(), kept);
    }

    void a_missing_or_unreadable_template_is_corrupt_data() {
        QTest::addColumn<QByteArray>("content");
        // This row goes first: nothing in this class deletes broken.sho, which the next row
        // writes.
        QTest::newRow("missing") << QByteArray();
        QTest::newRow("unreadable") << QByteArray("<vimbrel><item>");
    }

    void a_missing_or_unreadable_template_is_corrupt() {
        QFETCH(QByteArray, content);
        auto& e = *rig_.editor;
        // Empty content stands for no file at all, not for an empty file.
        if (!content.isEmpty()) rig_.write_private("vimbrel/broken.sho", content);
        const QString name = e.slideshow_name();
        e.guard("OpenTemplate", [&] { e.files().OpenTemplate("broken.sho"); });
        QCOMPARE(rig_.last_message(), QString("File is corrupt!<br><br>Lets try another one."));
        // A failed opening must leave the editor as it was: same name, and no slides taken in.
        QCOMPARE(e.slideshow_name(), name);
        QCOMPARE(e.savedXML.slide_count(), std::size_t(0));
    }
};

QTEST_MAIN(TestTemplates)
#include "test_templates.moc"
