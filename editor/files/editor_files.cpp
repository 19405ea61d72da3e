// EditorMain's files handlers: thin forwards into FilesSide, which does the work, and what the
// files side is given of the editor.
#include <string_view>

#include "editor/editor_main.h"
#include "editor/files/files_side.h"
#include "editor/slide/current_slide.h"
#include "editor/slide_list.h"
#include "editor/video_export.h"

namespace vimbrel::editor {

// Gives EditorMain's file handlers their bodies by passing the calls on to the FilesSide held in
// files_. Calls the other way go through the hooks that make_files_side fills in; it must run
// before the forwards, which use files_ without a null check. The open document stays the
// editor's: FilesSide reads savedXML by reference and replaces it through a hook. The assertion
// compares the two labels as text, not as pointers.
static_assert(std::string_view(EditorMain::PLAYER_FILE_TYPE) == FilesSide::PLAYER_FILE_TYPE);

void EditorMain::make_files_side() {
    FilesSide::Hooks hooks;
    hooks.guard = [this](const char* name, const std::function<void()>& fn) { guard(name, fn); };
    hooks.log = [this](const QString& text) { log(text); };
    hooks.store_slide = [this] { return saveXML(true); };
    // The new document is assigned into the same savedXML object, so the reference FilesSide holds
    // stays valid and sees it. The index goes back to 0 because an old one, say 7, could lie past
    // the end of a shorter show.
    hooks.replace_document = [this](vimbrel::Document doc) {
        savedXML = std::move(doc);
        item_id = 0;
    };
    hooks.show_slide = [this] { OnItemChanged(); };
    // OnMusicSelected is given no address, so the slide must hold the new one before it runs.
    hooks.set_music = [this](const QString& address) {
        current_slide_->set_music_file(address);
        OnMusicSelected();
    };
    hooks.copy_test_url = [this] { OnCopyTestURL(); };
    hooks.focus_stage = [this] { stage_widget_->setFocus(); };
    // msg_ is dereferenced here, so the message box must exist by now; the hooks capture only this
    // and look up current_slide_ and stage_widget_ when they run.
    files_ = std::make_unique<FilesSide>(storage_, host_, *msg_, savedXML, std::move(hooks));
}

SlideList& EditorMain::slide_list() const {
    return files_->slide_list();
}

QString EditorMain::slideshow_name() const {
    return files_->slideshow_name();
}

void EditorMain::set_slideshow_name(const QString& name) {
    files_->set_slideshow_name(name);
}

bool EditorMain::saveXMLFile(const QString& userpath, bool preview, bool autosave) {
    return files_->saveXMLFile(userpath, preview, autosave);
}

QString EditorMain::GetNewFileName() {
    return files_->GetNewFileName();
}

void EditorMain::save_slideshow() {
    files_->save_slideshow();
}

void EditorMain::install_sample() {
    files_->install_sample();
}

void EditorMain::copyInto(Storage::Root from, const QString& directoryToCopy, Storage::Root to,
                          const QString& locationCopyingTo) {
    files_->copyInto(from, directoryToCopy, to, locationCopyingTo);
}

void EditorMain::open_slideshow() {
    files_->ShowTileList();
}

void EditorMain::ShowTileList() {
    files_->ShowTileList();
}

void EditorMain::HideTileList() {
    files_->HideTileList();
}

void EditorMain::CloseTiles() {
    files_->HideTileList();
}

void EditorMain::next_tiles() {
    files_->next_tiles();
}

void EditorMain::prev_tiles() {
    files_->prev_tiles();
}

void EditorMain::OnSlideshowSelected(const QString& label) {
    files_->OnSlideshowSelected(label);
}

void EditorMain::OpenNewFile() {
    files_->OpenNewFile();
}

void EditorMain::StartDeleteFile() {
    files_->StartDeleteMode();
}

void EditorMain::CancelDeleteMode() {
    files_->EndDeleteMode();
}

void EditorMain::BrowseMusicLib() {
    files_->ShowLibrary();
}

QWidget* EditorMain::tile_list() const {
    return files_->tile_list();
}

void EditorMain::tap_tile(const QString& label) {
    files_->tap_tile(label);
}

void EditorMain::install_template_file(const QString& file, vimbrel::Document doc) {
    files_->install_template_file(file, std::move(doc));
}

void EditorMain::OpenTemplate() {
    files_->OpenTemplate();
}

void EditorMain::export_package() {
    files_->export_package();
}

// The menu closes even when a render is already running and FilesSide returns at once.
void EditorMain::export_video() {
    hide_menu();
    files_->export_video();
}

// Also true during a package export's render, which uses the same VideoExport; build_video_export
// must have run first.
bool EditorMain::video_export_running() const {
    return files_->video_export().running();
}

void EditorMain::finish_video_export() {
    files_->video_export().finish();
}

}  // namespace vimbrel::editor
