// The files side's construction and controls: the file name field and the tile panel.
#include "editor/files/files_side.h"

#include <QLineEdit>
#include <QRegularExpressionValidator>

#include "editor/controls.h"
#include "editor/message_box.h"
#include "editor/slide_list.h"
#include "editor/video_export.h"

namespace vimbrel::editor {

// Builds the files side in stages and gives it its name and message helpers. The constructor
// creates none of the controls: it stores the hooks, then makes the slide list from the stored
// hooks_, so hooks_ must stay declared before slide_list_. The three build functions come
// afterwards. The name accessors and the exports use the pointers these set without a null check,
// so each must run before its part is used.
FilesSide::FilesSide(const Storage& storage, tavik::qt::QtHost& host, MessageBox& msg,
                     const vimbrel::Document& document, Hooks hooks, QObject* parent)
    : QObject(parent),
      storage_(storage),
      host_(host),
      msg_(msg),
      document_(document),
      hooks_(std::move(hooks)),
      slide_list_(std::make_unique<SlideList>(storage_, hooks_.log)) {}

// Defined here, where SlideList is a complete type, as unique_ptr needs in order to delete it; the
// header only declares the class.
FilesSide::~FilesSide() = default;

void FilesSide::build_name_field(QWidget* icons) {
    auto* filename_mc =
        place(new Panel(icons, QColor(255, 255, 255, 30), 8), "filename_mc", 250, 10, 300, 40);
    filename_txt_ = place(new QLineEdit(filename_mc), "filename_txt", 6, 4, 288, 32);
    // Typed or pasted text may hold only ASCII letters, digits and underscores, or be empty:
    // "my_show2" fits, "my-show" does not. setText, which set_slideshow_name uses, is not held to
    // this.
    filename_txt_->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[A-Za-z0-9_]*")), filename_txt_));
    filename_txt_->setAccessibleName("slideshow name");
    filename_txt_->setAlignment(Qt::AlignCenter);
    filename_txt_->setFrame(false);
    filename_txt_->setStyleSheet("background: transparent; color: white;");
}

void FilesSide::build_tile_panel(QWidget* stage) {
    auto* tiles =
        place(new Panel(stage, QColor(18, 24, 32, 250), 0), "tile_panel_mc", 0, 0, 800, 480);
    tiles->setAccessibleName("slideshow library");
    tile_panel_ = tiles;
    prev_btn_ = place_icon(tiles, "prev_btn", "ed_prev", "PREV", "previous tiles", 10, 404);
    next_btn_ = place_icon(tiles, "next_btn", "ed_next", "NEXT", "next tiles", 734, 404);
    new_file_btn_ =
        place_icon(tiles, "new_file_btn", "ed_new_file", "NEW", "new slideshow", 300, 404);
    delete_file_btn_ =
        place_icon(tiles, "delete_file_btn", "ed_delete", "DELETE", "delete slideshow", 444, 404);
    delete_mode_mc_ =
        place(new Panel(tiles, QColor(176, 36, 36, 230)), "delete_mode_mc", 250, 8, 300, 52);
    // A child of the delete mode strip, so it shows and hides with it and its position is
    // relative: 250, 4 there is 500, 12 on the tile panel.
    cancel_delete_btn_ = place_icon(delete_mode_mc_, "cancel_delete_btn", "ed_close", "",
                                    "cancel delete mode", 250, 4, 44, 44);
    close_btn_ = place_icon(tiles, "close_btn", "ed_close", "CLOSE", "close library", 734, 8);
}

void FilesSide::build_video_export(QWidget* stage) {
    video_export_ = new VideoExport(stage, msg_, hooks_.guard, hooks_.log, this);
}

QString FilesSide::slideshow_name() const {
    return filename_txt_->text();
}

void FilesSide::set_slideshow_name(const QString& name) {
    filename_txt_->setText(name);
}

// The editor's Msgbox and hideMsgbox: each a guarded handler of its own, as the log shows them.
void FilesSide::Msgbox(const QString& txt, int level, const QString& ok_lbl,
                       const QString& cancel_lbl) {
    // The lambda captures the arguments by reference, so guard has to run it before returning.
    hooks_.guard("Msgbox", [&] { msg_.show_message(txt, level, ok_lbl, cancel_lbl); });
}

void FilesSide::hideMsgbox() {
    hooks_.guard("hideMsgbox", [this] { msg_.hide_message(); });
}

}  // namespace vimbrel::editor
