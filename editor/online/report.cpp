#include "editor/online/report.h"

#include <QDateTime>
#include <QPlainTextEdit>

#include "editor/editor_main.h"
#include "editor/message_box.h"
#include "editor/online/device_info.h"

namespace vimbrel::editor {

namespace {

const char* const REPORT_PATH = "/vimbrel/users/report.php";
const char* const SUBMITTED =
    "Bug Submitted Successfully.<br>Please visit our website to check the status "
    "soon.<br><br>Thank You for your support.";
const char* const NOT_SUBMITTED = "Bug Could Not Be Submitted.<br><br>Do you wish to Retry?";

}  // namespace

QString unknown_device_report() {
    return DeviceInfo().report();
}

QString report_text(const QString& bug_txt, const QString& deviceinforeport) {
    return bug_txt + "\nDEVICE INFO:\n" +
           (deviceinforeport.isEmpty() ? unknown_device_report() : deviceinforeport);
}

online::Fields report_fields(const QString& today, const QString& name, const QString& email,
                             const QString& bug) {
    return {{"todayDate", today}, {"Name", name}, {"Email", email}, {"Bug", bug}};
}

void EditorMain::InitCapabilities() {
    guard("InitCapabilities", [this] {
        auto* reader = new DeviceInfoReader(this);
        connect(reader, &DeviceInfoReader::parsed, this, [this, reader](const DeviceInfo& info) {
            reader->deleteLater();  // one report only
            guard("handleDevicePropertiesParsed", [&] { handleDevicePropertiesParsed(info); });
        });
        reader->start();
    });
}

void EditorMain::handleDevicePropertiesParsed(const DeviceInfo& info) {
    deviceinforeport = info.report();
    log("Model - " + info.model);
    log("Product Name - " + info.product_name);
    log("Manufacturer - " + info.manufacturer);
}

QString EditorMain::report_of_page() const {
    auto* bug = ctl<QPlainTextEdit>("bug_pg_mc.bug_txt");
    return report_text(bug ? bug->toPlainText() : QString(), deviceinforeport);
}

void EditorMain::SubmitBug() {
    SubmitReport(report_of_page());
}

void EditorMain::SubmitReport(const QString& text) {
    const auto& user = user_xml();
    network().post_form(
        QUrl(settings_.service_base + REPORT_PATH),
        report_fields(QDateTime::currentDateTime().toString(), user.name, user.email, text),
        [this](const online::Reply& r) {
            if (r.ok) {
                guard("BugSubmitted", [this] { BugSubmitted(); });
            } else {
                guard("BugNotSubmitted", [&] {
                    log("Report not sent: " + r.error_text);
                    BugNotSubmitted();
                });
            }
        });
}

void EditorMain::BugSubmitted() {
    Msgbox(SUBMITTED, NOTIFY);
}

void EditorMain::BugNotSubmitted() {
    Msgbox(NOT_SUBMITTED, QUESTION, "Yes", "No");
    // "No" closes the box and drops the report: the cancel button hides the box by itself.
    msg().on_ok([this] { guard("RetrySubmitBug", [this] { RetrySubmitBug(); }); });
}

void EditorMain::RetrySubmitBug() {
    hideMsgbox();
    SubmitReport(report_of_page());
}

}  // namespace vimbrel::editor
