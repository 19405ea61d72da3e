// The real vimbrel-service on 127.0.0.1, on a free port, with its data in a temporary folder;
// stopped (SIGTERM, then kill) when the object goes.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace e2e {

class ServiceProcess {
  public:
    explicit ServiceProcess(const QStringList& extra_args = {});
    ~ServiceProcess() { stop(); }
    ServiceProcess(const ServiceProcess&) = delete;
    ServiceProcess& operator=(const ServiceProcess&) = delete;

    bool running() const { return !base_.isEmpty(); }
    // "http://127.0.0.1:PORT"
    QString base() const { return base_; }
    QString data_dir() const { return data_.path(); }
    // A stored upload: DATA/users/indexed/C1/C2/USER_DIR/NAME/FILE.
    QString stored(const QString& prefix, const QString& user_dir, const QString& name,
                   const QString& file) const;
    void stop();
    QString output() const { return output_; }

  private:
    QTemporaryDir data_;
    QProcess process_;
    QString base_, output_;
};

}  // namespace e2e
