// The committed sample show: its document is what the editor would write for its media, and it
// plays to its end both as an exported package and from private storage.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>

#include "e2e_support.h"

using namespace e2e;

namespace {

const QString SAMPLE_RSC = QStringLiteral(VIMBREL_SOURCE_DIR "/helpers/sample_rsc/");
const QString SAMPLE_SHO =
    QStringLiteral(VIMBREL_SOURCE_DIR "/helpers/sample_sho/sample_slideshow.sho");

// Loads the file afresh on each call. The play tests take only the slide count from it, so the
// number of animations they expect follows the .sho file and not a constant here.
vimbrel::Document sample() {
    return vimbrel::Document::load_file(SAMPLE_SHO.toStdString());
}

// Copies every media file of the sample into `folder` under its name.
void copy_media(const QString& folder) {
    QDir().mkpath(folder);
    for (const QString& f : QDir(SAMPLE_RSC).entryList(QDir::Files))
        QFile::copy(SAMPLE_RSC + f, folder + "/" + f);
}

// Slides count from zero: for 5 slides the trace must hold slide::0 to slide::4 exactly once each,
// so a skipped slide and a replayed one both fail. A failed check returns from this helper only;
// the calling test function runs on.
void plays_every_slide(const Run& r, std::size_t slides) {
    QVERIFY2(r.finished && r.exit_code == 0, qPrintable(r.err));
    const auto trace = parse_trace(r.out_lines());
    for (std::size_t n = 0; n < slides; ++n)
        QCOMPARE(count_of(trace, QString("startEntryAnimation slide::%1").arg(n)), 1);
    // Exit code 0 is not enough: a run that ends normally but printed this message must fail too.
    QVERIFY2(!r.out.contains("cannot load"), qPrintable(r.out));
    QCOMPARE(count_of(trace, "inside ClosePreview"), 1);
}

}  // namespace

class SampleShow : public QObject {
    Q_OBJECT
  private slots:
    void document_matches_its_media();
    void plays_as_a_package();
    void plays_from_private_storage();
};

void SampleShow::document_matches_its_media() {
    QFile f(SAMPLE_SHO);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const std::string text = f.readAll().toStdString();
    // Parses the very text that is compared below, so writing the document back must reproduce it;
    // only white space at either end is ignored.
    const auto doc = vimbrel::Document::parse(text);
    // Written exactly as the editor's writer writes.
    QCOMPARE(QString::fromStdString(doc.to_string()).trimmed(),
             QString::fromStdString(text).trimmed());
    QVERIFY(doc.slide_count() >= 5);
    // Gathered over all slides: each feature must occur somewhere in the show, but no single slide
    // needs to have them all.
    bool video = false, fit = false, fill = false, theme = false, fade_in = false;
    for (std::size_t n = 0; n < doc.slide_count(); ++n) {
        const auto& item = doc.slide(n);
        const QString name = QString::fromStdString(item.child_attr("path", "name"));
        QCOMPARE(QString::fromStdString(item.child_text("path")),
                 "vimbrel-storage:/vimbrel/rsc/" + name);
        QFileInfo media(SAMPLE_RSC + name);
        QVERIFY2(media.exists(), qPrintable(name));
        QCOMPARE(QString::fromStdString(item.child_attr("path", "size")),
                 QString::number(media.size()));
        qint64 music_bytes = 0;
        const std::string music = item.child_text("music");
        // These two values stand in place of a music path, so there is no file to check and
        // music_bytes stays 0 in the sum below.
        if (music != vimbrel::NO_MUSIC && music != vimbrel::CONT_MUSIC) {
            QFileInfo m(SAMPLE_RSC + QString::fromStdString(item.child_attr("music", "name")));
            QVERIFY(m.exists());
            music_bytes = m.size();
            QCOMPARE(QString::fromStdString(item.child_attr("music", "size")),
                     QString::number(music_bytes));
            fade_in |= item.child_attr("music", "fadein") == "Yes";
        }
        // The byte counts are added before rounding: 1,572,864 for the slide's file and 524,288
        // for its music make 2,097,152, which is 2.0 here. The floating divisor keeps the
        // fraction.
        const double mb = vimbrel::Helper::roundoff((media.size() + music_bytes) / 1048576.0);
        QCOMPARE(vimbrel::parse_number(item.child_attr("indices", "size_mb_idx")), mb);
        video |= item.child_text("reserved1") == "Yes";
        fit |= item.child_attr("slide_effect", "crop") == "No";
        fill |= item.child_attr("slide_effect", "crop") == "Yes";
        theme |= item.child_text("theme_style") != "None";
    }
    QVERIFY(video && fit && fill && theme && fade_in);
    // Small enough to ship.
    qint64 total = 0;
    for (const QFileInfo& i : QDir(SAMPLE_RSC).entryInfoList(QDir::Files)) total += i.size();
    QVERIFY2(total < 2 * 1024 * 1024, qPrintable(QString::number(total)));
}

void SampleShow::plays_as_a_package() {
    QTemporaryDir dir;
    copy_media(dir.filePath("pkg/rsc"));
    // In the package the show lies beside its media under a fixed name, and render() is given the
    // folder instead of the .sho file.
    QVERIFY(QFile::copy(SAMPLE_SHO, dir.filePath("pkg/rsc/vimbrel.sho")));
    const auto first = render({dir.filePath("pkg"), "--trace"});
    plays_every_slide(first, sample().slide_count());
    // Pictures, music and a real video stream: still the same trace on a second run.
    QCOMPARE(render({dir.filePath("pkg"), "--trace"}).out, first.out);
}

void SampleShow::plays_from_private_storage() {
    QTemporaryDir dir;
    // The folders below the storage root repeat the path in the slides,
    // vimbrel-storage:/vimbrel/rsc/. The .sho itself is passed from the source tree, so only the
    // media are copied.
    copy_media(dir.filePath("storage/vimbrel/rsc"));
    plays_every_slide(render({SAMPLE_SHO, "--trace", "--storage", dir.filePath("storage")}),
                      sample().slide_count());
}

QTEST_GUILESS_MAIN(SampleShow)
#include "test_sample_show.moc"
