/*
 * Composes the text and form fields of a problem report; while the device description is still
 * empty, a default-constructed DeviceInfo supplies the lines after the heading, so that part is
 * filled either way.
 */
#include "editor/online/report.h"

#include "editor/online/device_info.h"

namespace vimbrel::editor {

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

}  // namespace vimbrel::editor
