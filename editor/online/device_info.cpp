#include "editor/online/device_info.h"

#include <QFile>
#include <QFutureWatcher>
#include <QPromise>
#include <QSysInfo>
#include <QThreadPool>
#include <memory>

namespace vimbrel::editor {

namespace {

// One firmware value: its first line, control characters dropped (each value is one line of
// the description), at most 200 characters; "unknown" when there is none.
QString firmware_value(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return DeviceInfo::UNKNOWN;
    QString text = QString::fromUtf8(f.read(4096));
    text = text.section('\n', 0, 0);
    QString clean;
    for (QChar c : text)
        if (!c.isNonCharacter() && c.category() != QChar::Other_Control) clean += c;
    clean = clean.trimmed().left(200);
    return clean.isEmpty() ? QString(DeviceInfo::UNKNOWN) : clean;
}

}  // namespace

QString DeviceInfo::report() const {
    return os + '\n' + manufacturer + '\n' + product_name + '\n' + model;
}

DeviceInfo read_device_info(const QString& dmi_dir) {
    DeviceInfo info;
    const QString os = QSysInfo::prettyProductName();
    const QString kernel = QSysInfo::kernelType() + ' ' + QSysInfo::kernelVersion();
    if (!os.isEmpty()) info.os = os.contains(QSysInfo::kernelVersion()) ? os : os + ", " + kernel;
#ifdef Q_OS_LINUX
    info.manufacturer = firmware_value(dmi_dir + "/sys_vendor");
    info.product_name = firmware_value(dmi_dir + "/product_name");
    info.model = firmware_value(dmi_dir + "/product_version");
#else
    Q_UNUSED(dmi_dir);
#endif
    return info;
}

void DeviceInfoReader::start(const QString& dmi_dir) {
    // The worker only fulfils a promise; the watcher, a child of the reader, reports it here, so
    // nothing reaches a reader that has gone.
    auto promise = std::make_shared<QPromise<DeviceInfo>>();
    auto* watcher = new QFutureWatcher<DeviceInfo>(this);
    connect(watcher, &QFutureWatcher<DeviceInfo>::finished, this, [this, watcher] {
        if (watcher->future().resultCount() > 0) emit parsed(watcher->future().result());
        watcher->deleteLater();
    });
    watcher->setFuture(promise->future());
    promise->start();
    QThreadPool::globalInstance()->start([promise, dmi_dir] {
        promise->addResult(read_device_info(dmi_dir));
        promise->finish();
    });
}

}  // namespace vimbrel::editor
