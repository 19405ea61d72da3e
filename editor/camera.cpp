// The machine's camera: QtMultimedia's camera and still-image capture, taking one picture into a
// temporary file. Used when the machine has a camera; otherwise the camera button reports
// "Camera Error".
#include <QCamera>
#include <QDir>
#include <QEventLoop>
#include <QImageCapture>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QTimer>
#include <QUuid>

#include "editor/editor_main.h"

namespace vimbrel::editor {

bool EditorMain::machine_has_camera() {
    return !QMediaDevices::videoInputs().isEmpty();
}

std::optional<QStringList> EditorMain::take_camera_picture() {
    QMediaCaptureSession session;
    QCamera camera(QMediaDevices::defaultVideoInput());
    QImageCapture capture;
    session.setCamera(&camera);
    session.setImageCapture(&capture);
    const QString target = QDir::temp().filePath(
        "vimbrel-camera-" + QUuid::createUuid().toString(QUuid::Id128) + ".jpg");
    QString saved;
    QEventLoop loop;
    QObject::connect(&capture, &QImageCapture::imageSaved, &loop, [&](int, const QString& path) {
        saved = path;
        loop.quit();
    });
    QObject::connect(&capture, &QImageCapture::errorOccurred, &loop, [&] { loop.quit(); });
    QObject::connect(&camera, &QCamera::errorOccurred, &loop, [&] { loop.quit(); });
    QObject::connect(&capture, &QImageCapture::readyForCaptureChanged, &loop, [&](bool ready) {
        if (ready) capture.captureToFile(target);
    });
    // A camera that gives no picture within 10 s counts as failed.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    camera.start();
    if (capture.isReadyForCapture()) capture.captureToFile(target);
    loop.exec();
    camera.stop();
    // No picture: an empty answer, which the camera button reports as the camera's error.
    return saved.isEmpty() ? QStringList() : QStringList{saved};
}

}  // namespace vimbrel::editor
