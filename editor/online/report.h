// Problem reports: the text typed on the report page with the device's description, posted to
// the service's "/vimbrel/users/report.php" as a URL-encoded form.
#pragma once

#include <QByteArray>
#include <QString>

#include "editor/online/network_client.h"

namespace vimbrel::editor {

// What a report carries after its heading while the device's description has not arrived.
QString unknown_device_report();

// The report text: what the user typed, a line break, "DEVICE INFO:", a line break and the
// device's description.
QString report_text(const QString& bug_txt, const QString& deviceinforeport);

// The form's fields: todayDate, Name, Email and Bug, each value as it is (the e-mail address
// keeps its "@"; the client encodes every value).
online::Fields report_fields(const QString& today, const QString& name, const QString& email,
                             const QString& bug);

}  // namespace vimbrel::editor
