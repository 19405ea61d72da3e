// The camera button: a picture from the machine's camera (Camera, shell/camera.h), taken on the
// event loop, or an answer given for the camera through the picker hook.
#include "editor/shell/camera.h"
#include "editor/editor_main.h"
#include "editor/message_box.h"

namespace vimbrel::editor {

void EditorMain::CaptureImage() {
    // One capture at a time: a press while one runs is ignored.
    if (camera_->busy()) return;
    // The picture comes back through the same picker hook, asked for the camera; the machine's
    // camera answers nothing at once and brings its picture later (take_camera_picture).
    const auto taken = has_camera() ? pick_files("camera") : std::nullopt;
    if (!has_camera() || (taken && taken->isEmpty())) {
        Msgbox("Camera Error", ERROR);
        return;
    }
    if (!taken) return;  // cancelled, or the machine's camera is at work
    guard("onMediaSelected", [&] { onMediaSelected(taken->first()); });
}

void EditorMain::take_camera_picture() {
    camera_->start([this](const Camera::Shot& shot) {
        if (!shot.error.isEmpty()) {
            log(shot.error);
            Msgbox("Camera Error", ERROR);
            return;
        }
        guard("onMediaSelected", [&] { onMediaSelected(shot.path); });
    });
}

}  // namespace vimbrel::editor
