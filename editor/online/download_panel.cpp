// The download page's buttons, lists and connecting text, the download panel `downloader_mc` with
// its two bars and texts, and what the actions script's `state` tells of them.
#include <QComboBox>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>

#include "editor/controls.h"
#include "editor/online/download_progress.h"
#include "editor/online/download_state.h"
#include "editor/online/downloads.h"
#include "editor/online/page_controls.h"

namespace vimbrel::editor::online {

namespace {

constexpr const char* TEXT_STYLE = "color: #D8E2EA; font-family: Arial; font-size: 15px;";

QLabel* text(QWidget* parent, const char* name, int x, int y, int w, int h) {
    auto* l = place(new QLabel(parent), name, x, y, w, h);
    l->setStyleSheet(TEXT_STYLE);
    l->setTextFormat(Qt::PlainText);  // file names from the service are shown as they are
    return l;
}

// The list sits at the corner of its parent, so callers pass a holder of the same 250 by 40 size
// that carries the position on the page.
QComboBox* chooser(QWidget* parent, const char* name, const QString& label) {
    auto* c = place(new QComboBox(parent), name, 0, 0, 250, 40);
    c->setAccessibleName(label);
    c->setFocusPolicy(Qt::StrongFocus);
    return c;
}

// A list not built yet gives an empty array.
QJsonArray rows(const QComboBox* list) {
    QJsonArray a;
    if (list)
        for (int n = 0; n < list->count(); ++n) a.append(list->itemText(n));
    return a;
}

}  // namespace

// `storage` is kept by reference and must outlive this object. The download's state exists from
// here on, so other methods use download_ without a null check.
Downloads::Downloads(Context context, const Storage& storage, Needs needs, QObject* parent)
    : QObject(parent),
      c_(std::move(context)),
      storage_(storage),
      needs_(std::move(needs)),
      download_(std::make_unique<DownloadState>()) {}

// Defined here and not in the header, which only declares DownloadState: unique_ptr needs the
// complete type to delete it.
Downloads::~Downloads() = default;

// Must run before build_controls(), which places its labels and lists on the page_ stored here.
void Downloads::build_page(QWidget* page) {
    page_ = page;
    done_ = relabel_done(page, "DOWNLOAD");
    cancel_ = page_button(page, "cancel", "CANCEL", 170, 396, 110);
    connect(cancel_, &QPushButton::clicked, this,
            [this] { c_.guard("CancelExtraPage", c_.close_page); });
}

void Downloads::build_controls(QWidget* panel) {
    QWidget* page = page_;
    text(page, "category_label", 20, 60, 130, 40)->setText("Category");
    auto* categories = place(new QWidget(page), "category_holder", 150, 60, 250, 40);
    category_cp_ = chooser(categories, "category_cp", "category");
    text(page, "item_label", 20, 120, 130, 40)->setText("File");
    auto* items = place(new QWidget(page), "item_combo_cp", 150, 120, 250, 40);
    item_cp_ = chooser(items, "item_cp", "file");
    connecting_ = text(page, "connecting", 20, 190, 380, 40);
    connecting_->setAlignment(Qt::AlignCenter);
    connecting_->hide();

    panel_ = panel;
    filename_ = text(panel, "filename", 12, 8, 330, 30);
    // Each bar runs from width 0 to 400 over the panel's width, its text under it.
    auto bar = [panel](const char* name, int y) {
        // Made with width 0 and height 8, and only the width changes later. The bar at 44 ends at
        // 52, just above its text at 54; the one at 82 ends at 90, above its text at 92.
        auto* b = place(new Panel(panel, QColor(247, 158, 0, 255), 2), name, 0, y, 0, 8);
        b->setAccessibleName(name);
        return b;
    };
    single_bar_ = bar("single_file_progress", 44);
    single_text_ = text(panel, "single_file_progress_text", 12, 54, 376, 26);
    all_bar_ = bar("all_files_progress", 82);
    all_text_ = text(panel, "all_files_progress_text", 12, 92, 376, 26);
    // activated is sent only for a choice made by the user, even of the same row. Filling the list
    // or setting its index from code does not run this handler, so such code has to call
    // download_category_changed() itself when it needs the effect.
    connect(category_cp_, &QComboBox::activated, this, [this] {
        c_.guard("download_category_changed", [this] { download_category_changed(); });
    });
}

// Needs build_controls() to have run, as the bars and texts are used without a null check. Each
// bar keeps its height and its left edge, so it grows to the right.
void Downloads::show_download_figures(const DownloadFigures& f) {
    single_bar_->resize(f.single_width, single_bar_->height());
    all_bar_->resize(f.all_width, all_bar_->height());
    single_text_->setText(f.single_text);
    all_text_->setText(f.all_text);
}

// Can be called before the controls are built: missing labels give empty strings, missing bars 0,
// missing lists empty arrays, and a missing panel counts as not visible without being passed to
// seen().
void Downloads::state(QJsonObject& o) const {
    auto label = [](const QLabel* l) { return l ? l->text() : QString(); };
    auto width = [](const QWidget* b) { return b ? b->width() : 0; };
    o["download"] =
        QJsonObject{{"visible", panel_ && c_.seen(panel_)}, {"filename", label(filename_)},
                    {"single_width", width(single_bar_)},   {"all_width", width(all_bar_)},
                    {"single_text", label(single_text_)},   {"all_text", label(all_text_)}};
    o["download_enabled"] = download_enabled_;
    o["download_categories"] = rows(category_cp_);
    o["download_items"] = rows(item_cp_);
}

}  // namespace vimbrel::editor::online
