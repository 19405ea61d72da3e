// Media intake: pickers, the camera, copies into storage, the thumb holder and its gestures.
// To come; the start-up steps and handlers are wired and do nothing yet.
#include "editor/editor_main.h"

namespace vimbrel::editor {

void EditorMain::InitSwipeToAlign() {
    guard("InitSwipeToAlign", [] {});
}

// No catch of its own: an error here stops the start-up.
void EditorMain::InitCamera() {
    log("InitCamera");
    if (!has_camera()) return;  // no camera is no error
}

void EditorMain::OnMusicSelected() {}
void EditorMain::musicBox() {}
void EditorMain::ImageBrowseBox() {}
void EditorMain::VideoBrowseBox() {}
void EditorMain::CaptureImage() {}
void EditorMain::SwipeHandler(double, double) {}
void EditorMain::ZoomHandler(double) {}

}  // namespace vimbrel::editor
