// Live video's frames made into pictures on a thread of their own: the newest frame offered is
// the one that shows, with Qt's own pixels for it, and nothing shows after a clear, not even a
// frame whose conversion was under way.
#include <QGuiApplication>
#include <QTest>
#include <QThread>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <cstring>

#include "tavik/qt/media/live_frames.h"

namespace {

// A 1080p YUV 4:2:0 frame of one grey.
QVideoFrame grey_frame(int luma, QSize size = QSize(1920, 1080)) {
    QVideoFrame f(QVideoFrameFormat(size, QVideoFrameFormat::Format_YUV420P));
    if (!f.map(QVideoFrame::WriteOnly)) return {};
    for (int plane = 0; plane < 3; ++plane)
        std::memset(f.bits(plane), plane == 0 ? luma : 128, f.mappedBytes(plane));
    f.unmap();
    return f;
}

}  // namespace

class TestLiveFrames : public QObject {
    Q_OBJECT

  private slots:
    void the_newest_frame_offered_shows() {
        tavik::qt::LiveFrames frames;
        QVERIFY(frames.latest().isNull());
        QVideoFrame last;
        for (int luma : {40, 80, 120, 160, 200}) frames.offer(last = grey_frame(luma));
        const QImage want = last.toImage();
        QVERIFY(!want.isNull());
        QTRY_VERIFY_WITH_TIMEOUT(frames.latest() == want, 5000);
        // Nothing more arrives: it stays.
        QTest::qWait(200);
        QVERIFY(frames.latest() == want);
    }

    void nothing_shows_after_a_clear() {
        tavik::qt::LiveFrames frames;
        frames.offer(grey_frame(90));
        QTRY_VERIFY_WITH_TIMEOUT(!frames.latest().isNull(), 5000);
        // A 4K frame's conversion not yet begun, under way, or done (it takes tens of
        // milliseconds) when the frames are cleared: nothing shows after.
        for (int ms : {0, 2, 5, 10, 20}) {
            frames.offer(grey_frame(150, QSize(3840, 2160)));
            QThread::msleep(ms);
            frames.clear();
            QVERIFY(frames.latest().isNull());
            QTest::qWait(100);
            QVERIFY2(frames.latest().isNull(), qPrintable(QString("cleared after %1 ms").arg(ms)));
        }
        // And the frames that come after show again.
        const QVideoFrame next = grey_frame(210);
        frames.offer(next);
        QTRY_VERIFY_WITH_TIMEOUT(frames.latest() == next.toImage(), 5000);
    }

    // A stream that goes while its frame is converted leaves nothing behind that the conversion
    // still writes to.
    void a_stream_gone_during_a_conversion() {
        for (int i = 0; i < 5; ++i) {
            auto frames = std::make_unique<tavik::qt::LiveFrames>();
            frames->offer(grey_frame(60 + i, QSize(3840, 2160)));
            frames.reset();
        }
        tavik::qt::LiveFrames after;
        const QVideoFrame f = grey_frame(30);
        after.offer(f);
        QTRY_VERIFY_WITH_TIMEOUT(after.latest() == f.toImage(), 10000);
    }
};

QTEST_MAIN(TestLiveFrames)
#include "test_live_frames.moc"
