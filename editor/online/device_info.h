// The description of the machine the editor runs on, for problem reports: the operating system
// as Qt reports it, and the maker, product name and model from the firmware's tables where the
// system shows them (Linux: /sys/class/dmi/id). Read once at start-up, off the event thread.
#pragma once

#include <QObject>
#include <QString>

namespace vimbrel::editor {

struct DeviceInfo {
    static constexpr const char* UNKNOWN = "unknown";
    QString os = UNKNOWN, manufacturer = UNKNOWN, product_name = UNKNOWN, model = UNKNOWN;

    // The four lines of the report's device description, without a final line break.
    QString report() const;
};

// Reads the description now. `dmi_dir` holds the files sys_vendor, product_name and
// product_version; one that is missing, unreadable or blank gives "unknown".
DeviceInfo read_device_info(const QString& dmi_dir = QStringLiteral("/sys/class/dmi/id"));

// Reads the description on a worker thread and reports it once with `parsed`, on the thread
// that owns the reader.
class DeviceInfoReader : public QObject {
    Q_OBJECT
  public:
    explicit DeviceInfoReader(QObject* parent = nullptr) : QObject(parent) {}
    void start(const QString& dmi_dir = QStringLiteral("/sys/class/dmi/id"));

  signals:
    void parsed(const vimbrel::editor::DeviceInfo& info);
};

}  // namespace vimbrel::editor
