/*
 * Takes one still picture at a time into a temporary folder of its own and reports a path or an
 * error through a callback. Camera::start hands the device a target file and starts a time limit;
 * whichever answers first reaches finish, which ends the capture and calls the caller's Done.
 * Folders no longer current wait in a list until `in_use_` lets them be deleted.
 */
#include "editor/shell/camera.h"

#include <QCamera>
#include <QDir>
#include <QImageCapture>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QTemporaryDir>
#include <QUuid>

namespace vimbrel::editor {

namespace {

// QtMultimedia's camera and still-image capture, made for each capture and dropped after it.
class MachineCamera : public Camera::Device {
  public:
    // The signal links capture `this`, so they must be cut before the object goes; the Qt objects
    // themselves live on until deleteLater acts.
    ~MachineCamera() override { stop(); }

    void capture(const QString& target, Done done) override {
        stop();
        session_ = new QMediaCaptureSession;
        camera_ = new QCamera(QMediaDevices::defaultVideoInput());
        capture_ = new QImageCapture;
        session_->setCamera(camera_);
        session_->setImageCapture(capture_);
        done_ = std::move(done);
        target_ = target;
        // Readiness can arrive by signal or already hold after start(), so both paths call ask()
        // and this flag lets one request through.
        asked_ = false;
        links_ = {QObject::connect(capture_, &QImageCapture::imageSaved, capture_,
                                   [this](int, const QString& path) { report(path, {}); }),
                  QObject::connect(capture_, &QImageCapture::errorOccurred, capture_,
                                   [this](int, QImageCapture::Error, const QString& why) {
                                       report({}, "the camera's capture failed: " + why);
                                   }),
                  QObject::connect(camera_, &QCamera::errorOccurred, camera_,
                                   [this](QCamera::Error, const QString& why) {
                                       report({}, "the camera failed: " + why);
                                   }),
                  QObject::connect(capture_, &QImageCapture::readyForCaptureChanged, capture_,
                                   [this](bool ready) {
                                       if (ready) ask();
                                   })};
        camera_->start();
        if (capture_->isReadyForCapture()) ask();
    }

    // Drops the capture without calling its Done. With nothing running it does nothing, so
    // capture(), report() and Camera::finish can each call it freely.
    void stop() override {
        done_ = nullptr;
        for (const QMetaObject::Connection& link : links_) QObject::disconnect(link);
        links_.clear();
        if (camera_) camera_->stop();
        // The objects may be inside one of their own signals: they go once it has returned, the
        // session that holds the other two first.
        for (QObject* o : std::initializer_list<QObject*>{session_, capture_, camera_})
            if (o) o->deleteLater();
        session_ = nullptr;
        camera_ = nullptr;
        capture_ = nullptr;
    }

  private:
    void ask() {
        if (asked_) return;
        asked_ = true;
        capture_->captureToFile(target_);
    }

    void report(const QString& path, const QString& error) {
        // Moved out first because stop() clears `done_`. It is called last, when the members are
        // reset, so the callback may begin another capture.
        Done done = std::move(done_);
        stop();
        if (done) done(path, error);
    }

    QMediaCaptureSession* session_ = nullptr;
    QCamera* camera_ = nullptr;
    QImageCapture* capture_ = nullptr;
    Done done_;
    QString target_;
    bool asked_ = false;
    std::vector<QMetaObject::Connection> links_;
};

}  // namespace

bool Camera::machine_has_one() {
    return !QMediaDevices::videoInputs().isEmpty();
}

std::unique_ptr<Camera::Device> Camera::machine_device() {
    return std::make_unique<MachineCamera>();
}

Camera::Camera(std::unique_ptr<Device> device, QObject* parent)
    : QObject(parent), device_(std::move(device)) {
    limit_.setSingleShot(true);
    limit_.setInterval(TIME_LIMIT_MS);
    // Reads `serial_` when the time runs out, which is the running capture's, since finish stops
    // the timer.
    connect(&limit_, &QTimer::timeout, this, [this] {
        finish(serial_,
               {{}, QString("the camera gave no picture within %1 ms").arg(limit_.interval())});
    });
}

// A capture cut off here never calls its Done. The temporary folders are deleted with their
// owners, pictures included.
Camera::~Camera() {
    if (busy_) device_->stop();
}

// During a capture the new device is discarded and the old one kept, without notice to the caller.
void Camera::set_device(std::unique_ptr<Device> device) {
    if (busy_) return;
    device_ = std::move(device);
}

// Empty before the first start and after a failed capture; after a success it stays valid until
// the next start.
QString Camera::folder() const {
    return folder_ ? folder_->path() : QString();
}

// False means a capture is running and `done` was not taken. True means only that an answer will
// follow, which may be an error.
bool Camera::start(Done done) {
    if (busy_) return false;
    if (folder_) old_folders_.push_back(std::move(folder_));
    remove_old_folders();
    busy_ = true;
    done_ = std::move(done);
    // Ties answers to their capture: if capture 3 times out and 4 begins, a late report carrying 3
    // no longer matches and cannot end 4.
    const int serial = ++serial_;
    folder_ = std::make_unique<QTemporaryDir>(QDir::temp().filePath("vimbrel-camera-XXXXXX"));
    if (!folder_->isValid()) {
        const Shot failed{{}, "no temporary folder for the camera: " + folder_->errorString()};
        // Queued, so that even this early failure reaches the caller after start() has returned.
        QMetaObject::invokeMethod(
            this, [this, serial, failed] { finish(serial, failed); }, Qt::QueuedConnection);
        return true;
    }
    // A name of its own: the copy in storage is named after it, and pictures must not meet.
    const QString target =
        folder_->filePath("camera_" + QUuid::createUuid().toString(QUuid::Id128) + ".jpg");
    // Started before the device is asked: if the device answered at once, finish would already
    // have stopped the limit, and starting it afterwards would leave it running.
    limit_.start();
    device_->capture(target, [this, serial](const QString& path, const QString& error) {
        finish(serial,
               {path, path.isEmpty() && error.isEmpty() ? "the camera gave no picture" : error});
    });
    return true;
}

void Camera::finish(int serial, const Shot& shot) {
    // A late report of a capture already ended (by the time limit) is dropped.
    if (serial != serial_ || !busy_) return;
    limit_.stop();
    busy_ = false;
    if (!shot.error.isEmpty()) {
        device_->stop();
        if (folder_) old_folders_.push_back(std::move(folder_));
        remove_old_folders();
    }
    // `busy_` is already false and `done_` is emptied before the call, so the callback may call
    // start() again without its new Done being overwritten. An error clears the path, so a shot
    // never carries both.
    Done done = std::move(done_);
    if (done) done(shot.error.isEmpty() ? shot : Shot{{}, shot.error});
}

// One answer from `in_use_` covers all the old folders; while it is true they pile up and the next
// start or failure tries again. With no `in_use_` set they go at once. The current folder is not
// in this list.
void Camera::remove_old_folders() {
    if (in_use_ && in_use_()) return;
    old_folders_.clear();
}

}  // namespace vimbrel::editor
