// The editor killed (SIGKILL) at random moments of a loop of saves, over and over on the same
// storage: after every kill the slideshow list reads whole with every entry a finished save
// added, every listed slideshow reads, no temporary file is listed, and every thumbnail decodes.
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>
#include <thread>

#include "editor_roots.h"

using namespace e2e;

namespace {

// 4 lanes of 55 runs make 220 runs, while the test asks for 200 kills, so up to 20 runs may end
// before their kill.
constexpr int LANES = 4, KILLS_PER_LANE = 55, SAVES_PER_RUN = 60;

// Used by one thread at a time. `finished` grows over all runs on the same storage, so a save from
// the first run is still looked for after the last kill.
struct Lane {
    EditorRoots roots;
    QSet<QString> finished;  // slideshows whose save returned before a kill
    QStringList problems;
    int kills = 0;
};

// Run 3 types r3_0 to r3_59, so no name repeats within a lane and a listed name points to one
// save. The "show" before each save prints the name that note_finished() pairs with the save's
// notice.
QStringList save_loop(int run) {
    QStringList actions{"click all_icons_mc.open_btn", "tile roadtrip.sho"};
    for (int i = 0; i < SAVES_PER_RUN; ++i)
        actions << QString("type filename_txt r%1_%2").arg(run).arg(i)
                << "show filename_mc.filename_txt"
                << "click all_icons_mc.save_btn"
                << "wait 0.05";
    return actions;
}

// What a killed run's output tells: each save that reported itself after its list update.
void note_finished(Lane& lane, const QString& out) {
    const QString named = "filename_mc.filename_txt visible enabled ";
    QString current;
    for (const QString& line : out.split('\n')) {
        // The name holds until the next one is shown: after "... enabled r3_7" a notice adds
        // r3_7.sho. A name cut short by the kill adds nothing, because no notice follows it.
        if (line.startsWith(named)) current = line.mid(named.size());
        if (line.startsWith("msg NOTIFY Processing") && !current.isEmpty())
            lane.finished.insert(current + ".sho");
    }
}

// Runs on the lane's thread once the editor has ended. Findings are kept as text, and the test
// function asserts on them after joining the threads.
void check(Lane& lane, int run) {
    long long next = 0;
    QStringList entries;
    if (!lane.roots.read_list(next, entries)) {
        lane.problems << QString("run %1: the list cannot be read").arg(run);
        return;
    }
    static const QRegularExpression slideshow("^(roadtrip|r\\d+_\\d+)\\.sho$");
    for (const QString& e : entries) {
        if (!slideshow.match(e).hasMatch()) lane.problems << "listed: " + e;
        // Caught for each entry, so one unreadable slideshow does not hide the others; an
        // exception leaving the thread's function would end the whole test program.
        try {
            vimbrel::Document::load_file(lane.roots.vimbrel_file(e).toStdString());
        } catch (const std::exception& error) {
            lane.problems << QString("run %1: %2").arg(run).arg(error.what());
        }
    }
    // Checked in this direction only: a kill may fall after the list update but before the notice
    // is printed, which leaves a listed slideshow that is not in `finished`.
    for (const QString& f : lane.finished)
        if (!entries.contains(f)) lane.problems << QString("run %1: %2 not listed").arg(run).arg(f);
    const QDir vimbrel(lane.roots.vimbrel_file(""));
    for (const QString& thumb : vimbrel.entryList({"*__thumb.jpg"}, QDir::Files))
        if (QImage(vimbrel.filePath(thumb)).isNull()) lane.problems << "unreadable " + thumb;
    if (!vimbrel.entryList({"slidelist.xml.unreadable*"}).isEmpty())
        lane.problems << QString("run %1: the list was found unreadable").arg(run);
}

// The seed fixes the sequence of delays for a lane, though where in a save each kill lands still
// depends on the machine. Nothing is reset between runs: each editor starts on what the last one
// left.
void run_lane(Lane& lane, int seed) {
    QRandomGenerator random{quint32(seed)};
    const QString script = lane.roots.dir.filePath("loop.txt");
    for (int run = 0; run < KILLS_PER_LANE; ++run) {
        QFile f(script);
        if (!f.open(QIODevice::WriteOnly)) return;
        f.write((save_loop(run).join('\n') + '\n').toUtf8());
        f.close();
        QProcess editor;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        editor.setProcessEnvironment(env);
        editor.start(QStringLiteral(VIMBREL_EDITOR),
                     {"--storage", lane.roots.private_root(), "--documents",
                      lane.roots.documents_root(), "--actions", script});
        if (!editor.waitForStarted(30000)) {
            lane.problems << "cannot start the editor";
            return;
        }
        // One kill in four falls in the start-up (which writes the name counter); the others
        // fall in the loop of saves, timed from its first save whatever the machine's speed.
        QByteArray out;
        // Runs 0, 4, 8 and so on, 14 of the 55, skip this wait. The others read until the first
        // name is shown, just before the first save click, or until 30 seconds pass without
        // output.
        if (run % 4 != 0)
            while (!out.contains("filename_mc.filename_txt visible") &&
                   editor.waitForReadyRead(30000))
                out += editor.readAllStandardOutput();
        // The upper bound is exclusive: 0 to 149 ms after the start, or 0 to 299 ms after the
        // first name was seen.
        const int at = run % 4 == 0 ? int(random.bounded(150)) : int(random.bounded(300));
        if (!editor.waitForFinished(at)) {
            editor.kill();
            // The process must be gone before check() reads the storage.
            editor.waitForFinished(10000);
            ++lane.kills;
        }
        // The wait above has already taken part of the output, so both parts are joined before
        // they are split into lines.
        note_finished(lane, QString::fromUtf8(out + editor.readAllStandardOutput()));
        check(lane, run);
    }
}

}  // namespace

class SaveCrash : public QObject {
    Q_OBJECT
  private slots:
    void killed_saves_lose_nothing() {
        std::vector<std::unique_ptr<Lane>> lanes;
        for (int n = 0; n < LANES; ++n) {
            auto lane = std::make_unique<Lane>();
            lane->roots.write_slideshow("roadtrip",
                                        {lane->roots.picture_slide("wide.png", 1000, 333)});
            lane->roots.write_list({"roadtrip.sho"});
            lanes.push_back(std::move(lane));
        }
        std::vector<std::thread> threads;
        // `n` is captured by value because the loop goes on changing it. Each thread touches only
        // its own Lane, and the vector stays unchanged until all are joined.
        for (int n = 0; n < LANES; ++n)
            threads.emplace_back([&lanes, n] { run_lane(*lanes[std::size_t(n)], 1000 + n); });
        for (auto& t : threads) t.join();

        int kills = 0, finished = 0;
        QStringList problems;
        for (const auto& lane : lanes) {
            kills += lane->kills;
            finished += int(lane->finished.size());
            problems << lane->problems;
        }
        QVERIFY2(problems.isEmpty(), qPrintable(problems.mid(0, 20).join('\n')));
        qInfo("%d kills, %d finished saves", kills, finished);
        // Guards against an empty success: with few kills, or no finished save, the checks above
        // would have had little to find.
        QVERIFY(kills >= 200);
        QVERIFY(finished > 0);
    }
};

QTEST_GUILESS_MAIN(SaveCrash)
#include "test_save_crash.moc"
