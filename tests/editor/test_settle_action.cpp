// The actions script's `settle`: it waits in real time for the editor's network work (a chain of
// requests, work held by another part) while `wait` moves only the virtual clock; and each
// report of a labelled transfer prints a "# " trace line.
#include <QBuffer>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QTimer>

#include "editor/actions.h"
#include "editor/online/network_client.h"
#include "editor_rig.h"
#include "http_fixture.h"

using vimbrel::editor::ActionsRunner;
using vimbrel::editor::online::NetworkClient;
using vimbrel::editor::online::Reply;

namespace {

// What one run of a script left behind: its two outputs and its exit code, which stays -1 until
// the runner has returned.
struct Script {
    QString out, err;
    int code = -1;
};

Script run_script(EditorRig& rig, const QByteArray& lines,
                  const std::function<void()>& before = {}) {
    // The runner is built first, then "before" starts the network work, then the script runs. Work
    // begun in "before" is therefore already under way at the first action, with the runner there
    // to trace it.
    Script s;
    QTextStream out(&s.out), err(&s.err);
    ActionsRunner runner(*rig.editor, out, err);
    if (before) before();
    QBuffer script;
    script.setData(lines);
    script.open(QIODevice::ReadOnly);
    s.code = runner.run(script);
    out.flush();
    err.flush();
    return s;
}

}  // namespace

class TestSettleAction : public QObject {
    Q_OBJECT

  private slots:
    void settle_waits_for_a_chain_of_requests_and_for_held_work() {
        HttpFixture server;
        EditorRig rig;
        rig.write_profile();
        rig.start();
        NetworkClient& net = rig.editor->network();
        // Counts the answers still to come. The first request is made below; its answer lowers
        // this to 2 and asks again, the next to 1 and asks again, and the third reaches 0 and
        // stops, so three requests are made in all.
        int left = 3;
        // The function hands itself on by reference, so it has to outlive the chain. Settling
        // before the test ends sees to that.
        std::function<void(const Reply&)> next = [&](const Reply&) {
            if (--left > 0) net.get(QUrl(server.base() + "/ok"), next);
        };
        // Work another part holds, released in real time 300 ms on.
        auto hold = std::make_shared<NetworkClient::Hold>();
        const Script s = run_script(rig, "settle\n", [&] {
            net.get(QUrl(server.base() + "/ok"), next);
            *hold = net.hold();
            QTimer::singleShot(300, [hold] { hold->release(); });
        });
        QCOMPARE(s.code, 0);
        QVERIFY2(!s.out.contains("not settled"), qPrintable(s.out));
        QCOMPARE(left, 0);
        QCOMPARE(server.received.size(), 3);
        QCOMPARE(net.outstanding(), 0);
    }

    void settle_gives_up_after_its_time_and_says_so() {
        EditorRig rig;
        rig.write_profile();
        rig.start();
        // Declared after the rig and so destroyed before it. Nothing releases it while the script
        // runs, which leaves one piece of work outstanding.
        NetworkClient::Hold hold;
        const Script s =
            run_script(rig, "wait 1\nsettle 0.5\n", [&] { hold = rig.editor->network().hold(); });
        // Running out of time is only reported in the output; the script still ends with code 0.
        QCOMPARE(s.code, 0);
        QVERIFY2(s.out.contains("not settled: 1 outstanding"), qPrintable(s.out));
    }

    void a_labelled_transfer_prints_each_report() {
        HttpFixture server;
        EditorRig rig;
        rig.write_profile();
        rig.start();
        QTemporaryDir dir;
        QFile f(dir.filePath("a.jpg"));
        // The size is checked here because the totals in the trace are compared with it below.
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(QByteArray(5000, 'a')) == 5000);
        f.close();
        const Script s = run_script(rig, "wait 0.5\nsettle\n", [&] {
            rig.editor->network().post_file(
                QUrl(server.base() + "/up"), {}, "Filedata", f.fileName(), "a.jpg",
                [](const Reply&) {}, {}, "upload a.jpg");
        });
        // A trace line holds a time with three decimals, the label, the bytes sent and the total.
        // The multiline option lets the anchors match at every line of the output.
        static const QRegularExpression line(
            "^\\[(\\d+\\.\\d{3})\\] # upload a\\.jpg (\\d+) (\\d+)$",
            QRegularExpression::MultilineOption);
        auto m = line.match(s.out);
        QVERIFY2(m.hasMatch(), qPrintable(s.out));
        qint64 last_sent = 0, total = 0;
        // Each report overwrites the one before, so the last one is left, and it has to show a
        // finished transfer.
        for (auto it = line.globalMatch(s.out); it.hasNext();) {
            const auto one = it.next();
            last_sent = one.captured(2).toLongLong();
            total = one.captured(3).toLongLong();
        }
        QCOMPARE(last_sent, total);
        // The total is the size of the file alone, without the form's own bytes around it.
        QCOMPARE(total, qint64(5000));
    }
};

QTEST_MAIN(TestSettleAction)
#include "test_settle_action.moc"
