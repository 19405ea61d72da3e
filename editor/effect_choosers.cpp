// The controls of the effect pages: the direction chooser of the entry, exit and slide pages,
// the caption's pattern chooser and its sample, the colour pickers, the text formats and the
// music page's continue box.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>

#include "editor/controls.h"
#include "editor/editor_main.h"
#include "tavik/qt/render/scene_painter.h"
#include "tavik/text_anim.h"

namespace vimbrel::editor {

namespace {

const char* const PAGE_NAMES[] = {"entry_pg_mc", "exit_pg_mc", "slide_pg_mc"};
const char* const DIR_PREFIX[] = {"From ", "To ", "Focus "};
const char* const DIR_DEFAULT[] = {"From Left", "To Right", "Focus Center"};

QFont arial16() {
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(16);
    return f;
}

}  // namespace

void EditorMain::InitFontFormats() {
    guard("InitFontFormats", [this] {
        // checkFormat: Arial 16, white; labelFormat: Arial 16.
        for (const char* name : {"music_check", "music_fade_in", "music_fade_out",
                                 "transition_sync", "pattern_check", "crop"})
            if (auto* c = ctl<QCheckBox>(name)) {
                c->setFont(arial16());
                QPalette pal = c->palette();
                pal.setColor(QPalette::WindowText, Qt::white);
                c->setPalette(pal);
            }
        for (const char* name :
             {"theme_style_cp", "wind_speed_cp", "vertical_speed_cp", "density_cp", "music_browse",
              "music_select", "caption_txt", "entry_pg_mc.dir_btn", "exit_pg_mc.dir_btn",
              "slide_pg_mc.dir_btn", "filename_txt", "msg.orange.ok_btn", "msg.orange.cancel_btn",
              "msg.orange.alt_btn", "msg.orange.textinput"})
            if (QWidget* w = control(name)) w->setFont(arial16());
    });
}

void EditorMain::InitColorComponent() {
    guard("InitColorComponent", [this] {
        ctl<ColorPicker>("caption_color")->set_selected(0xFFFFFF);
        ctl<ColorPicker>("flake_color")->set_selected(0xFFFFFF);
    });
}

void EditorMain::InitDirections() {
    guard("InitDirections", [this] {
        for (int page : {ENTRY_PG, EXIT_PG, SLIDE_PG}) {
            QWidget* p = control(PAGE_NAMES[page]);
            p->findChild<QPushButton*>("dir_btn")->setText(DIR_DEFAULT[page]);
            QWidget* grid = p->findChild<QWidget*>("dir_options");
            for (auto* choice :
                 grid->findChildren<QPushButton*>(QString(), Qt::FindDirectChildrenOnly)) {
                if (choice->objectName() == "tv") continue;
                choice->setCursor(Qt::PointingHandCursor);
                const QString direction = choice->objectName();
                connect(choice, &QPushButton::clicked, this, [this, page, direction] {
                    guard("ChooseDir", [&] { ChooseDir(page, direction); });
                });
            }
        }
    });
}

void EditorMain::ShowDirBtn(int page) {
    static const char* const lists[] = {"transition_in_cp", "transition_out_cp", "slide_style_cp"};
    auto* list = ctl<QComboBox>(QString(PAGE_NAMES[page]) + "." + lists[page]);
    ShowOrHideDirBtn(list->currentData().toString(), active_page);
}

void EditorMain::ShowOrHideDirBtn(const QString& value, int page) {
    if (page != ENTRY_PG && page != EXIT_PG && page != SLIDE_PG) return;
    QWidget* p = control(PAGE_NAMES[page]);
    auto* btn = p->findChild<QPushButton*>("dir_btn");
    QWidget* label = p->findChild<QWidget*>("dir_label");
    const bool applies =
        value == "fly-in" || value == "fly-out" || (value == "zoom-in" && page == SLIDE_PG);
    if (!applies) {
        label->hide();
        btn->hide();
        p->findChild<QWidget*>("dir_options")->hide();
        return;
    }
    btn->show();
    label->show();
    btn->setText(DIR_DEFAULT[page]);
}

void EditorMain::ShowDirOptions(int page) {
    QWidget* grid = control(QString(PAGE_NAMES[page]) + ".dir_options");
    grid->raise();
    grid->show();
}

void EditorMain::ChooseDir(int page, const QString& direction) {
    // The open page's prefix; a grid used while its page is parked speaks for its own page.
    const int prefix_page =
        (active_page == ENTRY_PG || active_page == EXIT_PG || active_page == SLIDE_PG) ? active_page
                                                                                       : page;
    QWidget* p = control(PAGE_NAMES[page]);
    p->findChild<QPushButton*>("dir_btn")->setText(DIR_PREFIX[prefix_page] + direction);
    p->findChild<QWidget*>("dir_options")->hide();
}

void EditorMain::InitPatterns() {
    guard("InitPatterns", [this] {
        QWidget* chooser = control("pattern_holder");
        chooser->hide();
        connect(ctl<QCheckBox>("pattern_check"), &QCheckBox::toggled, this,
                [this] { guard("PatternCheckChanged", [this] { PatternCheckChanged(); }); });
        for (auto* child :
             chooser->findChildren<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly)) {
            const QString name = child->objectName();
            child->setCursor(Qt::PointingHandCursor);
            connect(child, &QAbstractButton::clicked, this,
                    [this, name] { guard("ChoosePattern", [&] { ChoosePattern(name); }); });
        }
        wire("pattern_mc.choose_pattern", "ShowPattern", &EditorMain::ShowPattern);
        caption_pattern = 0;
        ctl<QCheckBox>("pattern_check")->setChecked(true);
        control("caption_color")->hide();
        control("pattern_mc")->show();
    });
}

int EditorMain::GetPatternId(const QString& name) {
    return name.mid(1).toInt() - 1;
}

void EditorMain::ShowPattern() {
    QWidget* chooser = control("pattern_holder");
    if (chooser->isHidden()) {
        chooser->raise();
        chooser->show();
    } else {
        chooser->hide();
    }
}

void EditorMain::ChoosePattern(const QString& swatch_name) {
    bool numbered = false;
    const int number = swatch_name.mid(1).toInt(&numbered);
    if (swatch_name.size() < 2 || !swatch_name[0].isLetter() || !numbered || number < 1 ||
        number > 18)
        return;  // not a swatch
    caption_pattern = GetPatternId(swatch_name);
    apply_caption_pattern(caption_pattern);
    control("pattern_holder")->hide();
}

void EditorMain::PatternCheckChanged() {
    const bool checked = ctl<QCheckBox>("pattern_check")->isChecked();
    control("caption_color")->setVisible(!checked);
    control("pattern_mc")->setVisible(checked);
}

void EditorMain::apply_caption_pattern(int pattern) {
    // The sample word laid out by the host and filled by the engine's own pattern fill.
    constexpr int W = 250, H = 60, SCALE = 3;
    tavik::TextContent text;
    text.text = "Caption";
    text.font = "Arial Black";
    text.size = 40;
    text.rgb = 0xFFFFFF;
    tavik::TextLayout layout =
        host_.layout_text(text.text, {text.font, text.size, false}, 0, false);
    text.box = layout.box;
    text.ink = layout.ink;
    auto root = tavik::Node::make("sample");
    auto field = tavik::Node::make("caption_sample", text);
    field->x = (W - layout.box.w) / 2 - layout.box.x;
    field->y = (H - layout.box.h) / 2 - layout.box.y;
    root->add_child(field);
    tavik::TextAnim anim(clock_, field, layout);
    tavik::PlayerHelper::SetPattern(anim, pattern);
    QImage image(W * SCALE, H * SCALE, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        tavik::qt::ScenePainter painter(&host_.art_cache());
        painter.paint(p, *root, QRectF(0, 0, 800 * SCALE, 480 * SCALE));
    }
    image.setDevicePixelRatio(SCALE);
    auto* label = ctl<QLabel>("pattern_mc.caption_sample");
    label->setPixmap(QPixmap::fromImage(image));
    label->setProperty("pattern", pattern);
}

void EditorMain::MusicCheckChanged() {
    const bool cont = ctl<QCheckBox>("music_pg_mc.music_check")->isChecked();
    for (const char* name : {"music_select", "music_browse", "music_fade_in", "music_fade_out"})
        control(QString("music_pg_mc.") + name)->setEnabled(!cont);
    ctl<QLabel>("music_pg_mc.music_text")->setText(cont ? CONT_MUSIC : NO_MUSIC);
}

}  // namespace vimbrel::editor
