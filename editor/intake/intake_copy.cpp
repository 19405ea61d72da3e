// Copies of picked files into private storage: checked at once (a regular file, within the limit
// of its kind), then copied in pieces on a worker thread, so a FIFO never hangs the editor and a
// large file never sits in memory.
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QRunnable>
#include <QThreadPool>
#include <stdexcept>

#include "document/media_kinds.h"
#include "editor/atomic_file.h"
#include "editor/file_names.h"
#include "editor/intake/media_intake.h"
#include "editor/message_box.h"
#include "editor/slide/current_slide.h"

namespace vimbrel::editor {

namespace {

const char* const RSC = "vimbrel/rsc/";
constexpr int ERROR = -1;

qint64 limit_of(const QString& picked, qint64 max_bytes) {
    if (max_bytes > 0) return max_bytes;
    return vimbrel::media_kind(QFileInfo(picked).fileName().toStdString()) ==
                   vimbrel::MediaKind::Video
               ? MediaIntake::MAX_VIDEO_BYTES
               : MediaIntake::MAX_PICTURE_BYTES;
}

}  // namespace

void MediaIntake::check_picked(const QString& picked, qint64 max_bytes) {
    max_bytes = limit_of(picked, max_bytes);
    qint64 size = 0;
    QString error;
    const int fd = open_regular_file(picked, &size, &error);
    if (fd >= 0) ::close(fd);
    const QString name = escape_markup(QFileInfo(picked).fileName());
    if (fd < 0) {
        hooks_.message("Only pictures, videos and music can be used:<br><br>" + name, ERROR);
        throw std::runtime_error(error.toStdString());
    }
    if (size > max_bytes) {
        hooks_.message(QString("This file is too large: at most %1 MB can be used.<br><br>")
                               .arg(max_bytes >> 20) +
                           name,
                       ERROR);
        throw std::runtime_error(picked.toStdString() + ": larger than " +
                                 std::to_string(max_bytes >> 20) + " MB");
    }
}

QString MediaIntake::copy_to_storage(const QString& picked, qint64 max_bytes) {
    const qint64 limit = limit_of(picked, max_bytes);
    check_picked(picked, limit);
    const QString good = clean_file_name(QFileInfo(picked).fileName());
    CopyOptions options;
    options.max_bytes = limit;
    const QString target = storage_.path(Storage::Root::Private, RSC + good);
    QString error;
    // A file picked from storage under its clean name is its own copy.
    if (!same_file(picked, target) && !copy_file_atomically(picked, target, options, &error))
        throw std::runtime_error(error.toStdString());
    return "vimbrel-storage:/" + QString(RSC) + good;
}

void MediaIntake::copy_in_background(const QString& picked, qint64 max_bytes, bool read_back,
                                     std::function<void(const Copy&)> done) {
    const qint64 limit = limit_of(picked, max_bytes);
    check_picked(picked, limit);
    if (!pool_) {
        pool_ = std::make_unique<QThreadPool>();
        pool_->setMaxThreadCount(1);
        cancel_ = std::make_shared<std::atomic<bool>>(false);
    }
    const QString good = clean_file_name(QFileInfo(picked).fileName());
    const QString target = storage_.path(Storage::Root::Private, RSC + good);
    const QString address = "vimbrel-storage:/" + QString(RSC) + good;
    const int id = ++copy_count_;
    copy_marks_.emplace(id, tavik::qt::QtHost::PendingMark(&host_));
    CopyOptions options;
    options.max_bytes = limit;
    options.cancel = cancel_.get();
    pool_->start(QRunnable::create([this, id, picked, target, address, options, read_back,
                                    cancel = cancel_, done = std::move(done)] {
        auto copy = std::make_shared<Copy>();
        QString error;
        // A file picked from storage under its clean name is its own copy.
        if (!same_file(picked, target) && !copy_file_atomically(picked, target, options, &error)) {
            copy->error = error;
        } else {
            copy->address = address;
            if (read_back) {
                QFile f(target);
                if (f.open(QIODevice::ReadOnly)) copy->bytes = f.readAll();
            }
        }
        if (cancel->load()) return;  // the editor is going
        QMetaObject::invokeMethod(
            this,
            [this, id, copy, done] {
                // Released after `done`: what it starts holds marks of its own.
                done(*copy);
                copy_marks_.erase(id);
            },
            Qt::QueuedConnection);
    }));
}

void MediaIntake::take_music_in_background(const QString& picked) {
    const int request = ++music_request_;
    // A refused file changes nothing: the check comes first.
    copy_in_background(picked, MAX_MUSIC_BYTES, false, [this, request](const Copy& copy) {
        if (request != music_request_) return;  // a newer pick
        hooks_.guard("OnMusicSelected", [&] {
            if (!copy.error.isEmpty()) throw std::runtime_error(copy.error.toStdString());
            slide_.set_music_file(copy.address);
        });
    });
    slide_.choose_music(QFileInfo(picked).fileName(), picked);
}

}  // namespace vimbrel::editor
