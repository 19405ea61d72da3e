// The current slide: storing it into the document (saveXML), showing a stored slide in the
// controls (OnItemChanged), clearing for a new slide, the navigation bar, OK, Next and Previous,
// and the preview of the whole slideshow by the engine over the editor's own stage.
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>

#include "editor/controls.h"
#include "editor/editor_main.h"
#include "editor/message_box.h"
#include "editor/thumb_holder.h"
#include "tavik/host_clip.h"
#include "tavik/xml_player.h"

namespace vimbrel::editor {

namespace {

const char* const EMPTY_SLIDE =
    "This slide is empty!<br><br><font color='#F79E00'>HINT: Click on BROWSE IMAGE "
    "button.</font>";

// A widget the engine shows, hides and signals.
class WidgetClip : public tavik::HostClip {
  public:
    WidgetClip(QWidget* w, std::function<void(const std::string&)> on_event = {})
        : w_(w), on_event_(std::move(on_event)) {}
    void set_visible(bool visible) override {
        if (w_) w_->setVisible(visible);
    }
    void dispatch_event(const std::string& type) override {
        if (on_event_) on_event_(type);
    }

  private:
    QPointer<QWidget> w_;
    std::function<void(const std::string&)> on_event_;
};

std::string text_of(const QString& s) {
    return s.toStdString();
}

QString qtext(const std::string& s) {
    return QString::fromStdString(s);
}

// A direction label without its button prefix.
std::string without(const QString& label, const char* prefix) {
    return text_of(label.startsWith(prefix) ? label.mid(qsizetype(strlen(prefix))) : label);
}

}  // namespace

// One preview: the engine and the two clips it shows and signals.
struct PreviewRun {
    WidgetClip screen, icons;
    std::unique_ptr<tavik::XMLPlayer> engine;
};

vimbrel::SlideSettings EditorMain::slide_settings() const {
    auto list = [this](const char* name) { return ctl<QComboBox>(name); };
    auto value = [&](const char* name) { return text_of(list(name)->currentData().toString()); };
    auto number = [&](const char* name) { return list(name)->currentData().toInt(); };
    auto row = [&](const char* name) { return list(name)->currentIndex(); };
    auto checked = [this](const char* name) { return ctl<QCheckBox>(name)->isChecked(); };
    auto label = [this](const char* name) { return ctl<QAbstractButton>(name)->text(); };
    auto bytes_of = [this](const QString& url) -> long long {
        const auto resolved = host_.resolve(text_of(url));
        return resolved.local_file.isEmpty() ? 0 : QFileInfo(resolved.local_file).size();
    };

    vimbrel::SlideSettings s;
    s.media_url = text_of(file);
    s.media_name = text_of(QUrl(file).fileName());
    s.media_bytes = bytes_of(file);
    s.is_video = IsVideo(file);
    s.video_seconds = vid_length;

    const QString line = ctl<QLabel>("music_pg_mc.music_text")->text();
    if (line.isEmpty() || line == NO_MUSIC || line == CONT_MUSIC) {
        s.music_line = text_of(line);
    } else {
        s.music_line = text_of(music);
        s.music_name = text_of(QUrl(music).fileName());
        s.music_bytes = bytes_of(music);
    }
    s.music_fadein = checked("music_pg_mc.music_fade_in");
    s.music_cont = checked("music_pg_mc.music_check");
    s.music_fadeout = checked("music_pg_mc.music_fade_out");

    s.caption_text = text_of(ctl<QPlainTextEdit>("caption_pg_mc.caption_txt")->toPlainText());
    s.caption_position = value("caption_pos_cp");
    s.caption_size = number("caption_font_cp");
    s.caption_color = ctl<ColorPicker>("caption_pg_mc.caption_color")->selected();
    s.caption_entry = value("caption_entry_cp");
    s.caption_pattern_checked = checked("caption_pg_mc.pattern_check");
    s.caption_pattern = caption_pattern;

    s.entry_effect = value("transition_in_cp");
    s.entry_speed = number("speed_in_cp");
    s.entry_dir_label = without(label("entry_pg_mc.dir_btn"), "From ");
    s.exit_effect = value("transition_out_cp");
    s.exit_speed = number("speed_out_cp");
    s.exit_dir_label = without(label("exit_pg_mc.dir_btn"), "To ");
    s.exit_sync = checked("exit_pg_mc.transition_sync");

    s.slide_effect = value("slide_style_cp");
    s.crop = checked("slide_pg_mc.crop");
    s.slide_time = number("slide_time_cp");
    s.slide_dir_label = without(label("slide_pg_mc.dir_btn"), "Focus ");
    s.tint = value("slide_tint_cp");
    s.alignx = int(HolderAlignX);
    s.aligny = int(HolderAlignY);

    s.theme = value("theme_style_cp");
    s.theme_color = ctl<ColorPicker>("theme_pg_mc.flake_color")->selected();
    s.theme_vspeed = number("vertical_speed_cp");
    s.theme_wspeed = number("wind_speed_cp");
    s.theme_density = number("density_cp");

    s.entry_effect_idx = row("transition_in_cp");
    s.exit_effect_idx = row("transition_out_cp");
    s.slide_effect_idx = row("slide_style_cp");
    s.slide_tint_idx = row("slide_tint_cp");
    s.entry_speed_idx = row("speed_in_cp");
    s.exit_speed_idx = row("speed_out_cp");
    s.slide_time_idx = row("slide_time_cp");
    s.caption_pos_idx = row("caption_pos_cp");
    s.caption_entry_idx = row("caption_entry_cp");
    s.caption_font_idx = row("caption_font_cp");
    s.theme_wspeed_idx = row("wind_speed_cp");
    s.theme_vspeed_idx = row("vertical_speed_cp");
    s.theme_density_idx = row("density_cp");
    s.theme_style_idx = row("theme_style_cp");
    return s;
}

bool EditorMain::saveXML(bool autosave) {
    bool stored = false;
    guard("saveXML", [&] {
        if (active_page != NO_PAGE && active_page != SHARE_PG) {
            hidePage(active_page);
            active_page = NO_PAGE;
        }
        if (thumb_holder_content == NO_CONTENT) {
            if (!autosave) Msgbox(EMPTY_SLIDE, ERROR);
            return;
        }
        control("music_pg_mc.music_check")->show();
        savedXML.store_slide(std::size_t(item_id), vimbrel::build_item_children(slide_settings()));
        stored = true;
    });
    return stored;
}

void EditorMain::OnItemChanged() {
    UpdateNavigation();
    if (std::size_t(item_id) >= savedXML.slide_count()) {
        reset_slide();
        return;
    }
    const vimbrel::Element& item = savedXML.slide(std::size_t(item_id));
    const vimbrel::Element* indices = item.child("indices");
    auto select = [&](const char* list, const char* attribute) {
        auto* c = ctl<QComboBox>(list);
        const int r = indices ? int(vimbrel::parse_number(indices->attr_or(attribute), 0)) : 0;
        c->setCurrentIndex(r >= 0 && r < c->count() ? r : 0);
    };
    auto attr = [&](const char* child, const char* name) {
        return qtext(item.child_attr(child, name));
    };
    auto set_check = [this](const char* name, bool on) { ctl<QCheckBox>(name)->setChecked(on); };

    set_check("slide_pg_mc.crop", attr("slide_effect", "crop") == "Yes");
    HolderAlignY =
        std::clamp(vimbrel::parse_number(text_of(attr("slide_effect", "aligny"))), -1.0, 1.0);
    HolderAlignX =
        std::clamp(vimbrel::parse_number(text_of(attr("slide_effect", "alignx"))), -1.0, 1.0);

    file = qtext(item.child_text("path"));
    onFileSelected(false);
    // A stored video's length until its metadata tell it again.
    if (IsVideo(file)) vid_length = vimbrel::parse_number(text_of(attr("reserved1", "var_a1")));
    update_slide_pg_mc();

    const QString music_text = qtext(item.child_text("music"));
    auto* line = ctl<QLabel>("music_pg_mc.music_text");
    if (!music_text.isEmpty() && music_text != NO_MUSIC && music_text != CONT_MUSIC) {
        music = music_text;
        OnMusicSelected();
    } else {
        line->setText(music_text);
    }
    set_check("music_pg_mc.music_check", attr("music", "cont") != "No");
    set_check("music_pg_mc.music_fade_in", attr("music", "fadein") != "No");
    set_check("music_pg_mc.music_fade_out", attr("music", "fadeout") != "No");
    const bool cont = ctl<QCheckBox>("music_pg_mc.music_check")->isChecked();
    for (const char* name : {"music_select", "music_browse", "music_fade_in", "music_fade_out"})
        control(QString("music_pg_mc.") + name)->setEnabled(!cont);

    auto direction = [&](int page, const char* list, const char* button, const char* prefix,
                         const char* child) {
        ShowOrHideDirBtn(ctl<QComboBox>(list)->currentData().toString(), page);
        ctl<QAbstractButton>(button)->setText(prefix + attr(child, "dir"));
    };
    select("transition_in_cp", "entry_effect_idx");
    select("speed_in_cp", "entry_speed_idx");
    direction(ENTRY_PG, "transition_in_cp", "entry_pg_mc.dir_btn", "From ", "entry_effect");
    select("transition_out_cp", "exit_effect_idx");
    select("speed_out_cp", "exit_speed_idx");
    direction(EXIT_PG, "transition_out_cp", "exit_pg_mc.dir_btn", "To ", "exit_effect");
    set_check("exit_pg_mc.transition_sync", attr("exit_effect", "sync") != "No");

    select("slide_style_cp", "slide_style_idx");
    select("slide_tint_cp", "slide_tint_idx");
    select("slide_time_cp", "slide_time_idx");
    direction(SLIDE_PG, "slide_style_cp", "slide_pg_mc.dir_btn", "Focus ", "slide_effect");

    ctl<QPlainTextEdit>("caption_pg_mc.caption_txt")
        ->setPlainText(qtext(item.child_text("caption")));
    select("caption_font_cp", "caption_font_idx");
    select("caption_pos_cp", "caption_pos_idx");
    select("caption_entry_cp", "caption_entry_idx");
    bool numeric = false;
    const QString pattern_text = attr("caption", "pattern").trimmed();
    const int pattern = pattern_text.isEmpty() ? 0 : pattern_text.toInt(&numeric);
    caption_pattern = pattern_text.isEmpty() ? 0 : (numeric ? std::clamp(pattern, -1, 17) : -1);
    auto* colour = ctl<ColorPicker>("caption_pg_mc.caption_color");
    if (caption_pattern >= 0) {
        set_check("caption_pg_mc.pattern_check", true);
        colour->hide();
        control("caption_pg_mc.pattern_mc")->show();
        apply_caption_pattern(caption_pattern);
    } else {
        set_check("caption_pg_mc.pattern_check", false);
        colour->set_selected(QRgb(vimbrel::parse_number(text_of(attr("caption", "color")))));
        colour->show();
        control("caption_pg_mc.pattern_mc")->hide();
    }

    ctl<ColorPicker>("theme_pg_mc.flake_color")
        ->set_selected(QRgb(vimbrel::parse_number(text_of(attr("theme_style", "color")))));
    select("wind_speed_cp", "theme_wspeed_idx");
    select("vertical_speed_cp", "theme_vspeed_idx");
    select("density_cp", "theme_density_idx");
    select("theme_style_cp", "theme_style_idx");
    ctl<QComboBox>("theme_style_cp")->setMaxVisibleItems(7);
}

void EditorMain::reset_slide() {
    HideVideoMsg();
    thumb_load_.reset();
    ++thumb_request_;
    thumb_mark_.release();
    if (thumb_holder_content == NO_CONTENT && !thumb_picture_ && !thumb_video_) return;
    delete thumb_picture_;
    delete thumb_video_;
    thumb_holder_content = NO_CONTENT;
    control("all_icons_mc.swap_btn")->hide();
    control("sort_panel_mc.delete_btn")->hide();
    control("all_icons_mc.browse_btn")->show();
    control("thumb_holder_mc.empty_hint")->show();
    for (int p = ENTRY_PG; p <= THEME_PG; ++p) disablePageIcon(p);
}

void EditorMain::UpdateNavigation() {
    const int n = int(savedXML.slide_count());
    control("all_icons_mc.next_btn")->setVisible(item_id < n);
    control("all_icons_mc.prev_btn")->setVisible(item_id > 0);
    control("all_icons_mc.ok_btn")->setVisible(item_id == n);
    control("sort_panel_mc.move_down_btn")->setVisible(item_id < n - 1);
    control("sort_panel_mc.move_up_btn")->setVisible(item_id > 0 && item_id < n);
    ctl<QLabel>("all_icons_mc.slide_no")
        ->setText(item_id < n ? QString("SLIDE %1 OF %2").arg(item_id + 1).arg(n)
                              : QString("SLIDE %1* OF %2*").arg(item_id + 1).arg(n + 1));
}

void EditorMain::update_slide_pg_mc() {
    const bool video = IsVideo(file);
    control("slide_pg_mc.slide_time_cp")->setVisible(!video);
    auto* label = ctl<QLabel>("slide_pg_mc.display_time_label");
    label->setVisible(video);
    // A video slide shows for as long as its video plays.
    label->setText(
        vid_length > 0
            ? QString("%1 s, the video's length").arg(QString::number(vid_length, 'f', 1))
            : QString("the video's length"));
}

void EditorMain::OnOKPressed() {
    if (!saveXML(false)) return;
    item_id += 1;
    reset_slide();
    UpdateNavigation();
    Msgbox("Nice! <br><br> Lets create the next slide!", SUCCESS);
}

void EditorMain::NextSlide() {
    saveXML(true);
    item_id += 1;
    OnItemChanged();
}

void EditorMain::PrevSlide() {
    saveXML(true);
    item_id -= 1;
    OnItemChanged();
}

bool EditorMain::preview_playing() const {
    return preview_ && preview_->engine && !preview_->engine->closed();
}

void EditorMain::preview_slideshow() {
    if (preview_playing()) return;
    // Stores the current slide and writes the working copy; an empty slideshow stops here with
    // its message.
    if (!saveXMLFile("vimbrel.xml", true, true)) return;
    auto run =
        std::make_shared<PreviewRun>(PreviewRun{WidgetClip(control("preview_tv_mc"),
                                                           [this](const std::string& type) {
                                                               if (type != "complete") return;
                                                               guard("preview_complete", [this] {
                                                                   on_preview_closed();
                                                                   // The engine is released after
                                                                   // its own dispatch has returned.
                                                                   QMetaObject::invokeMethod(
                                                                       this,
                                                                       [this, done = preview_] {
                                                                           if (preview_ == done)
                                                                               preview_.reset();
                                                                       },
                                                                       Qt::QueuedConnection);
                                                               });
                                                           }),
                                                WidgetClip(control("all_icons_mc")), nullptr});
    // The engine reads the document while it plays; the editor's copy may change meanwhile.
    auto doc = std::make_shared<const vimbrel::Document>(savedXML);
    run->engine = std::make_unique<tavik::XMLPlayer>(&run->screen, player_helper_, &run->icons,
                                                     stage_, std::move(doc), true);
    preview_ = run;
    run->engine->init_preview();
    initAd();
}

}  // namespace vimbrel::editor
