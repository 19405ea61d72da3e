// The camera: a capture runs on the event loop, one at a time, within its time limit, and the
// picture's temporary folder goes once the picture has been taken in. This machine has no camera:
// a stand-in takes the device's place (it writes a small JPEG where it is told); the editor's
// answers for the camera through the picker hook and its "Camera Error" are checked as well.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTimer>

#include "editor/shell/camera.h"
#include "editor/slide/current_slide.h"
#include "editor_rig.h"

using vimbrel::editor::Camera;
using vimbrel::editor::EditorMain;

namespace {

// Counts captures in the test's own variable, which must outlive the device. A silent one stores
// the callback instead of calling it, so the camera's time limit has to end the run and the test
// can still report afterwards.
struct StandIn : Camera::Device {
    int* captures;
    bool silent;
    Done pending;
    StandIn(int* c, bool s) : captures(c), silent(s) {}
    void capture(const QString& target, Done done) override {
        ++*captures;
        if (silent) {
            pending = std::move(done);
            return;
        }
        // Reports from a later turn of the event loop, so start() returns while the camera is
        // still busy. Both values are captured by copy because capture() has returned by the time
        // this runs.
        QTimer::singleShot(0, [target, done] {
            QImage picture(64, 48, QImage::Format_RGB32);
            picture.fill(Qt::darkCyan);
            picture.save(target, "JPG");
            done(target, {});
        });
    }
    void stop() override {}
};

}  // namespace

class TestCamera : public QObject {
    Q_OBJECT

  private slots:
    // Takes three pictures with one camera and follows their folders. The hook stands for a copy
    // still running: while it gives true, the next start must leave the older folder alone; once
    // it gives false, the next start clears what was held back.
    void a_picture_stays_till_it_has_been_taken_in() {
        int captures = 0;
        auto camera = std::make_unique<Camera>(std::make_unique<StandIn>(&captures, false));
        bool copying = false;
        camera->set_in_use([&] { return copying; });
        std::vector<Camera::Shot> shots;
        auto take = [&] {
            QVERIFY(camera->start([&](const Camera::Shot& s) { shots.push_back(s); }));
            QVERIFY(camera->busy());
            // A start during a capture is refused with false, and its callback must not be called
            // at any time.
            QVERIFY(!camera->start([](const Camera::Shot&) { QFAIL("a second capture ran"); }));
            // The list grows over all the takes, so each one waits for one more entry than it
            // found.
            const std::size_t before = shots.size();
            QTRY_COMPARE(shots.size(), before + 1);
            QVERIFY(!camera->busy());
            QVERIFY2(shots.back().error.isEmpty(), qPrintable(shots.back().error));
            QVERIFY(QFile::exists(shots.back().path));
            QCOMPARE(QFileInfo(shots.back().path).absolutePath(), camera->folder());
        };
        take();
        const QString first = camera->folder();
        copying = true;  // the first picture's copy still runs: its folder stays
        take();
        const QString second = camera->folder();
        QVERIFY(QDir(first).exists());
        // The file names differ too, not just the folders, so two pictures kept under their own
        // names in one place would not collide.
        QVERIFY(QFileInfo(shots[0].path).fileName() != QFileInfo(shots[1].path).fileName());
        copying = false;
        // This start finds the hook false and removes both earlier folders, the one held back as
        // well as the latest.
        take();
        QVERIFY(!QDir(first).exists());
        QVERIFY(!QDir(second).exists());
        const QString third = camera->folder();
        // No start follows the third picture, so its folder has to go with the camera itself.
        camera.reset();
        QVERIFY(!QDir(third).exists());
        // Three takes, three captures: the refused starts never reached the device.
        QCOMPARE(captures, 3);
    }

    void a_camera_that_gives_nothing_fails_in_time() {
        int captures = 0;
        // The camera owns the device; the raw pointer is kept to reach the stored callback and is
        // good only while the camera lives.
        auto* device = new StandIn(&captures, true);
        Camera camera{std::unique_ptr<Camera::Device>(device)};
        camera.set_time_limit(50);
        std::vector<Camera::Shot> shots;
        QVERIFY(camera.start([&](const Camera::Shot& s) { shots.push_back(s); }));
        // Read while the capture still runs, so that the path of the folder that must vanish is
        // known afterwards.
        const QString folder = camera.folder();
        QTRY_COMPARE(shots.size(), std::size_t(1));
        QVERIFY(shots[0].path.isEmpty());
        QVERIFY(shots[0].error.contains("no picture within 50 ms"));
        QVERIFY(!camera.busy());
        QVERIFY(!QDir(folder).exists());
        device->pending(folder + "/late.jpg", {});  // a late report is dropped
        QCOMPARE(shots.size(), std::size_t(1));
    }

    // This machine has no camera: the machine's device fails, within the time limit at most,
    // and leaves no folder behind.
    void the_machine_device_without_a_camera_fails_cleanly() {
        // With a camera present the device could deliver a picture, and the failure expected below
        // would not come.
        if (Camera::machine_has_one()) QSKIP("this machine has a camera");
        Camera camera(Camera::machine_device());
        camera.set_time_limit(1000);
        std::vector<Camera::Shot> shots;
        QVERIFY(camera.start([&](const Camera::Shot& s) { shots.push_back(s); }));
        const QString folder = camera.folder();
        // Waits up to 10 s, well beyond the camera's own limit of 1 s, so that a slow machine does
        // not fail the test first.
        QTRY_COMPARE_WITH_TIMEOUT(shots.size(), std::size_t(1), 10000);
        QVERIFY(shots[0].path.isEmpty());
        QVERIFY(!shots[0].error.isEmpty());
        QVERIFY(!camera.busy());
        QVERIFY(!QDir(folder).exists());
    }

    void the_camera_button_takes_the_devices_picture_in() {
        int captures = 0;
        EditorRig rig;
        rig.write_profile();
        rig.before_init = [&](EditorMain& e) {
            e.has_camera = [] { return true; };
            e.camera().set_device(std::make_unique<StandIn>(&captures, false));
        };
        rig.start();
        QVERIFY(rig.click("all_icons_mc.browse_btn"));
        QVERIFY(rig.click("media_pg_mc.camera_btn"));
        const QString folder = rig.editor->camera().folder();
        // Pressed directly, not through the rig's click(), which takes only a control that a user
        // can see and use. The count of 1 below shows that this press started no second capture.
        rig.as<QAbstractButton>("media_pg_mc.camera_btn")->click();  // ignored: one runs
        QTRY_COMPARE(rig.editor->thumb_holder_content(), int(EditorMain::IMAGE_CONTENT));
        QVERIFY(rig.editor->host().wait_for_loads(5000));
        QCOMPARE(captures, 1);
        // The slide names the stored copy, not the temporary file. The last part of its address is
        // the file name, so "vimbrel-storage:/vimbrel/rsc/camera_1.jpg" would be looked for as
        // rsc/camera_1.jpg under the private folder.
        QVERIFY(
            rig.editor->current_slide().file().startsWith("vimbrel-storage:/vimbrel/rsc/camera_"));
        QVERIFY(QFile::exists(
            rig.vimbrel_file("rsc/" + rig.editor->current_slide().file().section('/', -1))));
        QVERIFY(rig.messages.empty());
        QVERIFY(QDir(folder).exists());
        // Destroys the editor and with it the camera, which takes the last folder along.
        rig.stop();
        QVERIFY(!QDir(folder).exists());
    }

    void an_answer_for_the_camera_data() {
        QTest::addColumn<QString>("answer");  // "cancel", "none" or a file
        QTest::addColumn<int>("content");
        QTest::addColumn<QString>("message");
        QTest::newRow("a picture") << "picture" << int(EditorMain::IMAGE_CONTENT) << "";
        QTest::newRow("no picture") << "none" << int(EditorMain::NO_CONTENT) << "Camera Error";
        QTest::newRow("cancelled") << "cancel" << int(EditorMain::NO_CONTENT) << "";
    }

    void an_answer_for_the_camera() {
        QFETCH(QString, answer);
        QFETCH(int, content);
        QFETCH(QString, message);
        EditorRig rig;
        rig.write_profile();
        const QString picture = rig.dir.filePath("taken.png");
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(Qt::yellow);
        QVERIFY(image.save(picture));
        QStringList asked;
        rig.before_init = [&](EditorMain& e) {
            e.has_camera = [] { return true; };
            // Here the picker hook answers for the camera, with "camera" as its filter, and no
            // device is set. No value means cancelled, which stays silent; an empty list means
            // that no picture came, which is an error.
            e.pick_files = [&](const QString& filter) -> std::optional<QStringList> {
                asked << filter;
                if (answer == "cancel") return std::nullopt;
                return answer == "none" ? QStringList() : QStringList{picture};
            };
        };
        rig.start();
        QVERIFY(rig.click("all_icons_mc.browse_btn"));
        QVERIFY(rig.click("media_pg_mc.camera_btn"));
        QVERIFY(rig.editor->host().wait_for_loads(5000));
        QTRY_COMPARE(rig.editor->thumb_holder_content(), content);
        QCOMPARE(asked, QStringList{"camera"});
        // An empty expected text means that no message was shown, since last_message() is empty
        // then.
        QCOMPARE(rig.last_message(), message);
        QVERIFY(!rig.editor->camera().busy());
    }

    // The missing camera is reported before any picker is asked: the hook would note a call in
    // `asked`, which must stay false.
    void without_a_camera_the_button_reports_its_error() {
        EditorRig rig;
        rig.write_profile();
        bool asked = false;
        rig.before_init = [&](EditorMain& e) {
            e.has_camera = [] { return false; };
            e.pick_files = [&](const QString&) -> std::optional<QStringList> {
                asked = true;
                return std::nullopt;
            };
        };
        rig.start();
        QVERIFY(rig.click("all_icons_mc.browse_btn"));
        QVERIFY(rig.click("media_pg_mc.camera_btn"));
        QCOMPARE(rig.messages.back(),
                 std::make_pair(int(EditorMain::ERROR), QString("Camera Error")));
        QVERIFY(!asked);
    }
};

QTEST_MAIN(TestCamera)
#include "test_camera.moc"
