// Files dropped on the window, and the desktop's stand-ins for the phone's gestures on the thumb
// holder: arrow keys or a mouse drag for the swipe, Ctrl+wheel or a touchpad pinch for the pinch.
#include <QCheckBox>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QWheelEvent>
#include <algorithm>

#include "document/media_kinds.h"
#include "editor/editor_main.h"
#include "editor/message_box.h"
#include "editor/slide/current_slide.h"
#include "tavik/qt/media/heif_image.h"
#include "tavik/qt/media/video_frames.h"

namespace vimbrel::editor {

namespace {

using vimbrel::MediaKind;

// Whether a dropped picture's header is one the decoders read (a batch decodes no picture, so
// a broken one is caught here rather than when its slide is shown).
bool readable_picture(const QString& path) {
    if (QImageReader(path).canRead()) return true;
    QFile f(path);
    return f.open(QIODevice::ReadOnly) && tavik::qt::is_heif(f.read(64));
}

// Passes the window's drops and the holder's gestures to the editor.
class DropAndGestures : public QObject {
  public:
    DropAndGestures(EditorMain& editor, QWidget* stage, QWidget* holder)
        : QObject(stage), editor_(editor), stage_(stage), holder_(holder) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        switch (e->type()) {
            case QEvent::DragEnter:
            case QEvent::DragMove: {
                auto* d = static_cast<QDropEvent*>(e);
                if (watched != stage_ || !d->mimeData()->hasUrls()) return false;
                d->acceptProposedAction();
                return true;
            }
            case QEvent::Drop: {
                auto* d = static_cast<QDropEvent*>(e);
                if (watched != stage_) return false;
                QStringList files;
                for (const QUrl& url : d->mimeData()->urls())
                    if (url.isLocalFile()) files << url.toLocalFile();
                d->acceptProposedAction();
                editor_.guard("drop_files", [&] { editor_.drop_files(files); });
                return true;
            }
            case QEvent::KeyPress: {
                // Only while no control has the keys: lists and fields keep their arrows.
                auto* k = static_cast<QKeyEvent*>(e);
                const QWidget* focus = stage_->focusWidget();
                if (watched != stage_ || (focus && focus != stage_)) return false;
                const int key = k->key();
                const double dx = key == Qt::Key_Right ? 1 : key == Qt::Key_Left ? -1 : 0;
                const double dy = key == Qt::Key_Down ? 1 : key == Qt::Key_Up ? -1 : 0;
                if (dx == 0 && dy == 0) return false;
                swipe(dx, dy);
                return true;
            }
            case QEvent::MouseButtonPress:
                if (watched != holder_) return false;
                press_ = static_cast<QMouseEvent*>(e)->position();
                return true;
            case QEvent::MouseButtonRelease: {
                if (watched != holder_) return false;
                const QPointF d = static_cast<QMouseEvent*>(e)->position() - press_;
                // A drag of at least 30 units, along its main axis.
                if (std::max(std::abs(d.x()), std::abs(d.y())) < 30) return false;
                if (std::abs(d.x()) >= std::abs(d.y()))
                    swipe(d.x() > 0 ? 1 : -1, 0);
                else
                    swipe(0, d.y() > 0 ? 1 : -1);
                return true;
            }
            case QEvent::Wheel: {
                auto* w = static_cast<QWheelEvent*>(e);
                if (watched != holder_ || !(w->modifiers() & Qt::ControlModifier)) return false;
                const int delta = w->angleDelta().y();
                if (delta != 0) pinch(delta > 0 ? 1.25 : 0.8);
                return true;
            }
            case QEvent::NativeGesture: {
                auto* g = static_cast<QNativeGestureEvent*>(e);
                if (g->gestureType() != Qt::ZoomNativeGesture || g->value() == 0) return false;
                pinch(1 + g->value());
                return true;
            }
            default:
                return false;
        }
    }

  private:
    void swipe(double dx, double dy) {
        editor_.guard("SwipeHandler", [&] { editor_.SwipeHandler(dx, dy); });
    }
    void pinch(double scale) {
        editor_.guard("ZoomHandler", [&] { editor_.ZoomHandler(scale); });
    }

    EditorMain& editor_;
    QWidget* stage_;
    QWidget* holder_;
    QPointF press_;
};

}  // namespace

void EditorMain::InitSwipeToAlign() {
    guard("InitSwipeToAlign", [this] {
        QWidget* holder = media_intake_->holder();
        auto* filter = new DropAndGestures(*this, stage_widget_, holder);
        stage_widget_->setAcceptDrops(true);
        stage_widget_->installEventFilter(filter);
        holder->installEventFilter(filter);
    });
}

void EditorMain::drop_files(const QStringList& files) {
    QStringList media, refused;
    QString tune;
    for (const QString& f : files) {
        const MediaKind kind = vimbrel::media_kind(f.toStdString());
        if (kind == MediaKind::Other || !QFileInfo(f).isFile() ||
            (kind == MediaKind::Picture && !readable_picture(f)))
            refused << QFileInfo(f).fileName();
        else if (kind == MediaKind::Music)
            tune = f;
        else
            media << f;
    }
    if (!tune.isEmpty()) take_music(tune);
    std::sort(media.begin(), media.end(), [](const QString& a, const QString& b) {
        return QFileInfo(a).fileName() < QFileInfo(b).fileName();
    });
    if (media.size() == 1) {
        current_slide_->set_file(media.first());
        onFileSelected(true);
    } else if (media.size() > 1) {
        // One stored slide per file, with the settings shown now; no picture is decoded.
        saveXML(true);
        for (const QString& m : media) {
            current_slide_->set_file(m);
            current_slide_->set_file(copy_to_storage(m));
            // No stream is opened for a batch: the length is read from the file's header.
            if (IsVideo(current_slide_->file())) {
                tavik::qt::VideoFrames frames;
                QString why;
                current_slide_->set_video_seconds(frames.open(m, why) ? frames.duration_seconds()
                                                                      : 0);
            }
            const vimbrel::SlideSettings stored = current_slide_->value();
            savedXML.store_slide(savedXML.slide_count(), vimbrel::build_item_children(stored));
            // The music starts on the first slide that has it; the later ones carry it on, as
            // the continue box does, instead of starting the song again on every slide.
            if (!stored.music_name.empty()) {
                current_slide_->music_check()->setChecked(true);
                MusicCheckChanged();
            }
        }
        current_slide_->show_music_check();
        item_id = int(savedXML.slide_count());
        OnItemChanged();
    }
    if (!refused.isEmpty())
        Msgbox(QString(ONLY_MEDIA) + ":<br><br>" + escape_markup(refused.join(", ")), ERROR);
}

}  // namespace vimbrel::editor
