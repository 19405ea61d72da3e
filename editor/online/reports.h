// The BUG page and problem reports: the page's text area, the device's description (read once at
// start-up), sending a report to the service and the retry question after a failure.
#pragma once

#include <QObject>
#include <QString>
#include <functional>

#include "editor/online/context.h"

class QPlainTextEdit;
class QPushButton;

namespace vimbrel::editor {
struct DeviceInfo;
}

namespace vimbrel::editor::online {

class Reports : public QObject {
    Q_OBJECT
  public:
    // `profile` gives the sender's name and e-mail address at each sending.
    Reports(Context context, std::function<User()> profile, QObject* parent = nullptr);

    // Puts the text area `bug_txt` and CANCEL on the BUG page (its DONE reads SEND).
    void build_page(QWidget* page);

    // Starts reading the device's description; it arrives later (handleDevicePropertiesParsed).
    void InitCapabilities();
    void handleDevicePropertiesParsed(const DeviceInfo& info);
    // The report of what the page holds now.
    QString report_of_page() const;
    void SubmitBug();
    void SubmitReport(const QString& text);
    void BugSubmitted();
    void BugNotSubmitted();
    void RetrySubmitBug();

    // The device's four lines; empty until they have arrived.
    const QString& deviceinforeport() const { return deviceinforeport_; }
    QPlainTextEdit* bug_txt() const { return bug_txt_; }

  private:
    Context c_;
    std::function<User()> profile_;
    QPlainTextEdit* bug_txt_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QString deviceinforeport_;
};

}  // namespace vimbrel::editor::online
