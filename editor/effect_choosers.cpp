// The effect pages' start-up and handlers, kept under their product names: the work is the
// current slide's (editor/slide/current_slide.h). The text formats of other areas' controls
// are set here too.
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include "editor/editor_main.h"
#include "editor/files/files_side.h"
#include "editor/message_box.h"
#include "editor/slide/current_slide.h"

namespace vimbrel::editor {

namespace {

QFont arial16() {
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(16);
    return f;
}

}  // namespace

void EditorMain::InitFontFormats() {
    guard("InitFontFormats", [this] {
        current_slide_->init_fonts();
        // labelFormat on the message box's buttons and input, and the file name field.
        for (QWidget* w :
             std::initializer_list<QWidget*>{msg_->ok_btn(), msg_->cancel_btn(), msg_->alt_btn(),
                                             msg_->text_input(), files_->name_field()})
            w->setFont(arial16());
    });
}

void EditorMain::InitColorComponent() {
    guard("InitColorComponent", [this] { current_slide_->init_colours(); });
}

void EditorMain::InitDirections() {
    guard("InitDirections", [this] { current_slide_->init_directions(); });
}

void EditorMain::ShowDirBtn(int page) {
    current_slide_->ShowDirBtn(page);
}

void EditorMain::ShowOrHideDirBtn(const QString& value, int page) {
    current_slide_->ShowOrHideDirBtn(value, page);
}

void EditorMain::ShowDirOptions(int page) {
    current_slide_->ShowDirOptions(page);
}

void EditorMain::ChooseDir(int page, const QString& direction) {
    current_slide_->ChooseDir(page, direction);
}

void EditorMain::InitPatterns() {
    guard("InitPatterns", [this] { current_slide_->init_patterns(); });
}

int EditorMain::GetPatternId(const QString& name) {
    return CurrentSlide::GetPatternId(name);
}

void EditorMain::ShowPattern() {
    current_slide_->ShowPattern();
}

void EditorMain::ChoosePattern(const QString& swatch_name) {
    current_slide_->ChoosePattern(swatch_name);
}

void EditorMain::PatternCheckChanged() {
    current_slide_->PatternCheckChanged();
}

void EditorMain::apply_caption_pattern(int pattern) {
    current_slide_->apply_caption_pattern(pattern);
}

void EditorMain::MusicCheckChanged() {
    current_slide_->MusicCheckChanged();
}

}  // namespace vimbrel::editor
