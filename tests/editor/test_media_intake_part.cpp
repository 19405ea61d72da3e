// Media intake as a part, without the editor: a picked picture is copied into private storage
// under its cleaned name, decoded and placed in the holder, moved and scaled by the gestures;
// a file of no media kind is refused; a reset empties the holder.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "editor/intake/media_intake.h"
#include "editor/slide/current_slide.h"

using vimbrel::editor::CurrentSlide;
using vimbrel::editor::MediaIntake;
using vimbrel::editor::Storage;

// Drives a MediaIntake over a real CurrentSlide, Storage, clock and host, with a bare widget in
// place of the editor's holder. The hooks given to the intake write into `messages_` and
// `events_`, and the tests read back the order of those lines together with the slide's address
// and the thumb's rectangle. A picked file goes in through `take_picked` and its picture turns up
// later, so results are polled for while the event loop runs. `init` builds the whole set anew for
// each test and `cleanup` takes it down from the intake outwards; only the temporary folder is
// shared between tests.
class TestMediaIntakePart : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    std::unique_ptr<QWidget> stage_;
    std::unique_ptr<tavik::qt::QtHost> host_;
    std::unique_ptr<tavik::Clock> clock_;
    std::unique_ptr<Storage> storage_;
    std::unique_ptr<CurrentSlide> slide_;
    std::unique_ptr<MediaIntake> intake_;
    QStringList messages_, events_;

  private slots:
    void init() {
        QVERIFY(dir_.isValid());
        stage_ = std::make_unique<QWidget>();
        host_ = std::make_unique<tavik::qt::QtHost>();
        clock_ = std::make_unique<tavik::Clock>();
        // The private and documents roots lie in `dir_`, which lives as long as the test object,
        // so a file stored by one test is still there in the next. Tests therefore pick files of
        // different names.
        storage_ = std::make_unique<Storage>(VIMBREL_SOURCE_DIR, dir_.filePath("private"),
                                             dir_.filePath("documents"));
        CurrentSlide::Hooks pages;
        pages.make_page = [this](int, const char* name, const QString&) {
            // Parented to the stage, so the page is freed with it in `cleanup` and needs no owner
            // here.
            auto* page = new QWidget(stage_.get());
            page->setObjectName(name);
            return page;
        };
        pages.guard = [](const char*, const std::function<void()>& fn) { fn(); };
        pages.active_page = [] { return -1; };
        slide_ = std::make_unique<CurrentSlide>(stage_.get(), std::move(pages));
        slide_->set_crop(true);
        auto* holder = new QWidget(stage_.get());
        holder->resize(MediaIntake::HOLDER_WIDTH, MediaIntake::HOLDER_HEIGHT);
        MediaIntake::Hooks hooks;
        // A failure inside a guarded handler becomes a line in `events_` instead of leaving the
        // event loop as an exception, so it also breaks the exact list that the picture test
        // compares.
        hooks.guard = [this](const char* name, const std::function<void()>& fn) {
            try {
                fn();
            } catch (const std::exception& e) {
                events_ << QString("%1 failed: %2").arg(name, e.what());
            }
        };
        hooks.message = [this](const QString& text, int) { messages_ << text; };
        hooks.log = [](const QString&) {};
        hooks.close_media_page = [this] { events_ << "close_media_page"; };
        hooks.show_scale_hint = hooks.show_video_hint = hooks.hide_video_hint = [] {};
        hooks.media_shown = [this] { events_ << "shown"; };
        // The flag tells the two ways of losing the media apart: true for a reset through `clear`,
        // false when other media takes its place.
        hooks.media_removed = [this](bool reset) { events_ << (reset ? "reset" : "replaced"); };
        hooks.media_kind_changed = [] {};
        hooks.close_slideshow = [this] { events_ << "close_slideshow"; };
        intake_ = std::make_unique<MediaIntake>(*slide_, *host_, *clock_, *storage_, holder,
                                                std::move(hooks));
        // Emptied after the intake is built, so that the lists hold only what the test itself sets
        // off.
        messages_.clear();
        events_.clear();
    }
    void cleanup() {
        // The intake goes first because it was built on the slide, the host, the clock and the
        // storage, and draws into a holder that the stage owns. The next `init` replaces the host,
        // clock and storage by assignment, which destroys the old ones, so no intake may be left
        // using them by then.
        intake_.reset();
        slide_.reset();
        stage_.reset();
    }

    void a_picked_picture_is_copied_shown_and_moved() {
        QImage picture(800, 600, QImage::Format_RGB32);
        picture.fill(Qt::red);
        const QString picked = dir_.filePath("My Photo (1).png");
        QVERIFY(picture.save(picked));
        intake_->take_picked(picked);
        QTRY_COMPARE(intake_->content(), int(MediaIntake::IMAGE_CONTENT));
        // The space, the brackets and the space before the bracket each become an underscore,
        // hence two in a row before the 1 and one after it.
        QCOMPARE(slide_->file(), QString("vimbrel-storage:/vimbrel/rsc/My_Photo__1_.png"));
        QVERIFY(
            QFile::exists(storage_->path(Storage::Root::Private, "vimbrel/rsc/My_Photo__1_.png")));
        // The exact list also shows that a first picture reports neither "replaced" nor "reset",
        // and that the media page closes before the picture is shown.
        QCOMPARE(events_, QStringList({"close_media_page", "shown"}));
        // Cropped: it covers the 400x240 window, centred.
        QCOMPARE(intake_->thumb_place(), QRectF(0, -30, 400, 300));
        intake_->SwipeHandler(0, 1);  // down: the top edge shows
        // The picture is 300 high in a window of 240, so centring hides 30 above and 30 below. An
        // alignment of -1 moves the top from -30 to 0 and hides all 60 below.
        QCOMPARE(slide_->align_y(), -1.0);
        QCOMPARE(intake_->thumb_place(), QRectF(0, 0, 400, 300));
        // A factor below 1 leaves the cropped state. Fitting 800x600 into 400x240 takes the
        // smaller scale, 240/600 = 0.4, which gives 320x240 with (400 - 320) / 2 = 40 free on each
        // side.
        intake_->ZoomHandler(0.8);  // pinched in: fitted, centred again
        QVERIFY(!slide_->crop());
        QCOMPARE(intake_->thumb_place(), QRectF(40, 0, 320, 240));

        // A file of no media kind changes nothing; a reset empties the holder.
        QFile notes(dir_.filePath("notes.txt"));
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.write("a shopping list");
        notes.close();
        intake_->take_picked(notes.fileName());
        // Compared as a whole list, so it also shows that the picture before it was taken without
        // a message.
        QCOMPARE(messages_, QStringList({QString(MediaIntake::ONLY_MEDIA) + ":<br><br>notes.txt"}));
        QCOMPARE(intake_->content(), int(MediaIntake::IMAGE_CONTENT));
        intake_->clear();
        QCOMPARE(intake_->content(), int(MediaIntake::NO_CONTENT));
        QCOMPARE(intake_->thumb_place(), QRectF());
        QCOMPARE(events_.last(), QString("reset"));
    }

    void a_picture_that_does_not_decode_closes_the_slideshow() {
        const QString picked = dir_.filePath("broken.jpg");
        QFile bad(picked);
        QVERIFY(bad.open(QIODevice::WriteOnly));
        // The name ends in .jpg, so the file is not turned away by its kind as notes.txt is; only
        // decoding finds that it holds no picture.
        bad.write("not a picture at all");
        bad.close();
        intake_->take_picked(picked);
        QTRY_VERIFY(events_.contains("close_slideshow"));
        QCOMPARE(intake_->content(), int(MediaIntake::NO_CONTENT));
        // One message for the one failure, although both the copy and the decoding have run by
        // now.
        QCOMPARE(messages_.size(), 1);
        QVERIFY(messages_.first().startsWith("This Slideshow is corrupt."));
    }
};

QTEST_MAIN(TestMediaIntakePart)
#include "test_media_intake_part.moc"
