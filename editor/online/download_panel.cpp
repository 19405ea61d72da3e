// The download page's lists and connecting text, the download panel `downloader_mc` with its two
// bars and texts, and what the actions script's `state` tells of them.
#include <QComboBox>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>

#include "editor/controls.h"
#include "editor/editor_main.h"
#include "editor/online/download_progress.h"

namespace vimbrel::editor {

namespace {

constexpr const char* TEXT_STYLE = "color: #D8E2EA; font-family: Arial; font-size: 15px;";

QLabel* text(QWidget* parent, const char* name, int x, int y, int w, int h) {
    auto* l = place(new QLabel(parent), name, x, y, w, h);
    l->setStyleSheet(TEXT_STYLE);
    l->setTextFormat(Qt::PlainText);  // file names from the service are shown as they are
    return l;
}

QComboBox* chooser(QWidget* parent, const char* name, const QString& label) {
    auto* c = place(new QComboBox(parent), name, 0, 0, 250, 40);
    c->setAccessibleName(label);
    c->setFocusPolicy(Qt::StrongFocus);
    return c;
}

QJsonArray rows(const QComboBox* list) {
    QJsonArray a;
    if (list)
        for (int n = 0; n < list->count(); ++n) a.append(list->itemText(n));
    return a;
}

}  // namespace

void EditorMain::build_download_controls() {
    QWidget* page = pages[DOWNLOAD_PG];
    text(page, "category_label", 20, 60, 130, 40)->setText("Category");
    auto* categories = place(new QWidget(page), "category_holder", 150, 60, 250, 40);
    chooser(categories, "category_cp", "category");
    text(page, "item_label", 20, 120, 130, 40)->setText("File");
    auto* items = place(new QWidget(page), "item_combo_cp", 150, 120, 250, 40);
    chooser(items, "item_cp", "file");
    auto* connecting = text(page, "connecting", 20, 190, 380, 40);
    connecting->setAlignment(Qt::AlignCenter);
    connecting->hide();

    QWidget* panel = control("downloader_mc");
    text(panel, "filename", 12, 8, 330, 30);
    // Each bar runs from width 0 to 400 over the panel's width, its text under it.
    for (auto [bar, label, y] :
         {std::tuple{"single_file_progress", "single_file_progress_text", 44},
          {"all_files_progress", "all_files_progress_text", 82}}) {
        auto* b = place(new Panel(panel, QColor(247, 158, 0, 255), 2), bar, 0, y, 0, 8);
        b->setAccessibleName(bar);
        text(panel, label, 12, y + 10, 376, 26);
    }
    connect(ctl<QComboBox>("download_pg_mc.category_cp"), &QComboBox::activated, this, [this] {
        guard("download_category_changed", [this] { download_category_changed(); });
    });
}

void EditorMain::show_download_figures(const online::DownloadFigures& f) {
    auto bar = [this](const char* name, int width) {
        if (QWidget* b = control(QString("downloader_mc.") + name)) b->resize(width, b->height());
    };
    auto label = [this](const char* name, const QString& t) {
        if (auto* l = ctl<QLabel>(QString("downloader_mc.") + name)) l->setText(t);
    };
    bar("single_file_progress", f.single_width);
    bar("all_files_progress", f.all_width);
    label("single_file_progress_text", f.single_text);
    label("all_files_progress_text", f.all_text);
}

void EditorMain::download_state(QJsonObject& o) const {
    auto label = [this](const char* name) {
        auto* l = ctl<QLabel>(QString("downloader_mc.") + name);
        return l ? l->text() : QString();
    };
    auto width = [this](const char* name) {
        QWidget* b = control(QString("downloader_mc.") + name);
        return b ? b->width() : 0;
    };
    QWidget* panel = control("downloader_mc");
    o["download"] = QJsonObject{{"visible", panel && seen(panel)},
                                {"filename", label("filename")},
                                {"single_width", width("single_file_progress")},
                                {"all_width", width("all_files_progress")},
                                {"single_text", label("single_file_progress_text")},
                                {"all_text", label("all_files_progress_text")}};
    o["download_enabled"] = download_enabled;
    o["download_categories"] = rows(ctl<QComboBox>("download_pg_mc.category_cp"));
    o["download_items"] = rows(ctl<QComboBox>("download_pg_mc.item_cp"));
}

}  // namespace vimbrel::editor
