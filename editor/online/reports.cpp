/*
 * Sends what the user typed on a page, together with a device description, to the service and
 * tells the outcome in a message box. The description comes through a signal some time after
 * InitCapabilities and is kept in deviceinforeport_; a report made before that carries the
 * fallback text. Sending ends in BugSubmitted or BugNotSubmitted, and the second offers a retry
 * that builds the report anew.
 */
#include "editor/online/reports.h"

#include <QDateTime>
#include <QPlainTextEdit>

#include "editor/controls.h"
#include "editor/online/device_info.h"
#include "editor/online/network_client.h"
#include "editor/online/page_controls.h"
#include "editor/online/report.h"

namespace vimbrel::editor::online {

namespace {

const char* const REPORT_PATH = "/vimbrel/users/report.php";
const char* const SUBMITTED =
    "Bug Submitted Successfully.<br>Please visit our website to check the status "
    "soon.<br><br>Thank You for your support.";
const char* const NOT_SUBMITTED = "Bug Could Not Be Submitted.<br><br>Do you wish to Retry?";

}  // namespace

Reports::Reports(Context context, std::function<User()> profile, QObject* parent)
    : QObject(parent), c_(std::move(context)), profile_(std::move(profile)) {}

void Reports::build_page(QWidget* page) {
    bug_txt_ = place(new QPlainTextEdit(page), "bug_txt", 20, 50, 380, 300);
    bug_txt_->setAccessibleName("problem");
    relabel_done(page, "SEND");
    cancel_ = page_button(page, "cancel", "CANCEL", 170, 396, 110);
    connect(cancel_, &QPushButton::clicked, this,
            [this] { c_.guard("CancelExtraPage", c_.close_page); });
}

void Reports::InitCapabilities() {
    c_.guard("InitCapabilities", [this] {
        // The reader must outlive this call, since its result comes by signal. As a child of this
        // object it is deleted with it even if no result ever arrives.
        auto* reader = new DeviceInfoReader(this);
        connect(reader, &DeviceInfoReader::parsed, this, [this, reader](const DeviceInfo& info) {
            reader->deleteLater();  // one report only
            c_.guard("handleDevicePropertiesParsed", [&] { handleDevicePropertiesParsed(info); });
        });
        reader->start();
    });
}

void Reports::handleDevicePropertiesParsed(const DeviceInfo& info) {
    deviceinforeport_ = info.report();
    c_.log("Model - " + info.model);
    c_.log("Product Name - " + info.product_name);
    c_.log("Manufacturer - " + info.manufacturer);
}

// Before build_page there is no text area; the typed part is then empty and the device lines still
// follow.
QString Reports::report_of_page() const {
    return report_text(bug_txt_ ? bug_txt_->toPlainText() : QString(), deviceinforeport_);
}

void Reports::SubmitBug() {
    SubmitReport(report_of_page());
}

void Reports::SubmitReport(const QString& text) {
    const User who = profile_();
    c_.network.post_form(
        QUrl(c_.settings.service_base + REPORT_PATH),
        report_fields(QDateTime::currentDateTime().toString(), who.name, who.email, text),
        [this](const Reply& r) {
            if (r.ok) {
                c_.guard("BugSubmitted", [this] { BugSubmitted(); });
            } else {
                c_.guard("BugNotSubmitted", [&] {
                    // The reason goes to the log alone, because the message box shows a fixed
                    // text.
                    c_.log("Report not sent: " + r.error_text);
                    BugNotSubmitted();
                });
            }
        });
}

void Reports::BugSubmitted() {
    c_.Msgbox(SUBMITTED, MessageBox::NOTIFY);
}

void Reports::BugNotSubmitted() {
    c_.Msgbox(NOT_SUBMITTED, MessageBox::QUESTION, "Yes", "No");
    // "No" closes the box and drops the report: the cancel button hides the box by itself.
    c_.msg.on_ok([this] { c_.guard("RetrySubmitBug", [this] { RetrySubmitBug(); }); });
}

void Reports::RetrySubmitBug() {
    c_.hideMsgbox();
    // The page is read again, so what the user changed after the failed attempt is part of the
    // retry.
    SubmitReport(report_of_page());
}

}  // namespace vimbrel::editor::online
