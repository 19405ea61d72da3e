/*
 * Builds the controls of six slide-effect pages, fills them from a stored slide and reads them
 * back into one. load() restores each list by its stored row, while value() returns both the row
 * and the data behind it, so a slide makes the round trip through SlideSettings. The constructor
 * makes the widgets; the init functions and wire_controls() then give them their first state and
 * their signals, and the handlers connected here run through hooks_.guard. The lists need their
 * rows before load(), because select() has nothing to select in an empty one.
 */
#include "editor/slide/current_slide.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrl>
#include <algorithm>

#include "document/media_kinds.h"
#include "editor/controls.h"
#include "editor/page_widgets.h"
#include "tavik/player_helper.h"

namespace vimbrel::editor {

namespace {

// These two texts are both what the music line shows and what is stored as the slide's music_line.
// load() and value() compare against them to tell a file from no file, so with a changed wording,
// slides already stored would have the old text taken for a file address.
const char* const NO_MUSIC = "No Music Selected";
const char* const CONT_MUSIC = "Continue";
// Indexed by page number, so the order must stay ENTRY, EXIT, SLIDE. The trailing space is part of
// the prefix: without() cuts it off together with the word.
const char* const DIR_PREFIX[] = {"From ", "To ", "Focus "};
// Each default begins with the prefix of the same row, which lets value() strip it: "To Right" is
// stored as "Right".
const char* const DIR_DEFAULT[] = {"From Left", "To Right", "Focus Center"};

QFont arial16() {
    // The size is in pixels, like the fixed coordinates of the pages, so the text does not grow
    // out of its control on a screen with another DPI.
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(16);
    return f;
}

std::string text_of(const QString& s) {
    // toStdString() writes UTF-8 and fromStdString() in qtext() reads it, so captions and file
    // names in any script survive the round trip.
    return s.toStdString();
}

QString qtext(const std::string& s) {
    return QString::fromStdString(s);
}

// A direction label without its button prefix.
std::string without(const QString& label, const char* prefix) {
    // "From Left" with the prefix "From " gives "Left". A label that does not start with the
    // prefix is returned whole.
    return text_of(label.startsWith(prefix) ? label.mid(qsizetype(strlen(prefix))) : label);
}

// A stored row; one the list does not have puts it on its first row.
void select(QComboBox* list, int row) {
    // With 5 rows, row 7 or -1 becomes row 0. In an empty list even row 0 does not exist, so the
    // current row stays -1. Setting the row from code does not emit activated, so the effect
    // lists' handler does not run and load() has to apply the direction rule itself.
    list->setCurrentIndex(row >= 0 && row < list->count() ? row : 0);
}

}  // namespace

// From here on only hooks_ may be used, since the parameter has been moved from. make_page is
// called during construction and so must be set already. The controls are children of their pages,
// which delete them; the pointers kept here own nothing.
CurrentSlide::CurrentSlide(QWidget* stage, Hooks hooks) : hooks_(std::move(hooks)) {
    QWidget* entry = pages_[ENTRY] = hooks_.make_page(ENTRY, "entry_pg_mc", "ENTRY EFFECT");
    transition_in_cp_ = page_list(entry, "transition_in_cp", "Transition", 60);
    speed_in_cp_ = page_list(entry, "speed_in_cp", "Speed", 120);
    build_direction(entry, ENTRY, false);

    QWidget* exit = pages_[EXIT] = hooks_.make_page(EXIT, "exit_pg_mc", "EXIT EFFECT");
    transition_out_cp_ = page_list(exit, "transition_out_cp", "Transition", 60);
    speed_out_cp_ = page_list(exit, "speed_out_cp", "Speed", 120);
    transition_sync_ =
        page_check(exit, "transition_sync", "Sync with entry of next slide", 20, 160);
    build_direction(exit, EXIT, false);

    QWidget* slide = pages_[SLIDE] = hooks_.make_page(SLIDE, "slide_pg_mc", "SLIDE EFFECT");
    slide_style_cp_ = page_list(slide, "slide_style_cp", "Effect", 50);
    slide_tint_cp_ = page_list(slide, "slide_tint_cp", "Tint", 96);
    slide_time_cp_ = page_list(slide, "slide_time_cp", "Display time", 142);
    // Lies on the same row as slide_time_cp, at y 142. update_slide_pg_mc() shows one of the two
    // and hides the other.
    display_time_label_ = place(new QLabel(slide), "display_time_label", 150, 142, 250, 40);
    display_time_label_->setStyleSheet("color: white; font-family: Arial; font-size: 16px;");
    // Starts at y 398 to stay clear of the open direction grid, which ends at 246 + 144 = 390.
    crop_ = page_check(slide, "crop", "Fill the frame (crop)", 20, 398, 260);
    build_direction(slide, SLIDE, true);

    QWidget* musicp = pages_[MUSIC] = hooks_.make_page(MUSIC, "music_pg_mc", "MUSIC");
    music_text_ = place(new QLabel(musicp), "music_text", 20, 50, 380, 40);
    music_text_->setStyleSheet(
        "color: white; font-family: Arial; font-size: 16px;"
        " background: #10181F; border-radius: 6px; padding: 0 8px;");
    music_text_->setAccessibleName("music");
    music_browse_ = page_button(musicp, "music_browse", "Browse music", 20, 104, 185);
    music_select_ = page_button(musicp, "music_select", "Music library", 215, 104, 185);
    music_check_ = page_check(musicp, "music_check", "Continue from previous slide", 20, 170);
    music_fade_in_ = page_check(musicp, "music_fade_in", "Fade in", 20, 216);
    music_fade_out_ = page_check(musicp, "music_fade_out", "Fade out", 20, 262);

    QWidget* cap = pages_[CAPTION] = hooks_.make_page(CAPTION, "caption_pg_mc", "CAPTION");
    caption_txt_ = place(new QPlainTextEdit(cap), "caption_txt", 20, 44, 380, 64);
    caption_txt_->setAccessibleName("caption text");
    // Tab moves on to the next control instead of putting a tab character into the caption.
    caption_txt_->setTabChangesFocus(true);
    caption_pos_cp_ = page_list(cap, "caption_pos_cp", "Position", 116);
    caption_font_cp_ = page_list(cap, "caption_font_cp", "Size", 162);
    caption_entry_cp_ = page_list(cap, "caption_entry_cp", "Animation", 208);
    pattern_check_ = page_check(cap, "pattern_check", "Pattern", 20, 262, 120);
    // Shares its place with pattern_mc below. The pattern box decides which of the two is shown,
    // so code that shows one must hide the other.
    caption_color_ = new ColorPicker("caption_color", stage, cap);
    caption_color_->setGeometry(150, 258, 250, 44);
    caption_color_->setAccessibleName("caption colour");
    pattern_mc_ = place(new QWidget(cap), "pattern_mc", 150, 254, 250, 60);
    pattern_mc_->setAccessibleName("caption pattern; press to choose");
    pattern_mc_->setCursor(Qt::PointingHandCursor);
    caption_sample_ = place(new QLabel(pattern_mc_), "caption_sample", 0, 0, 250, 60);
    caption_sample_->setAlignment(Qt::AlignCenter);
    // Made after the sample and as large as it, so it lies on top and takes a press anywhere on
    // the sample. It is transparent to let the sample show through, and being a real button it can
    // also be reached with the keyboard, hence the focus border.
    choose_pattern_ = page_button(pattern_mc_, "choose_pattern", "", 0, 0, 250, 60);
    choose_pattern_->setAccessibleName("choose the caption pattern");
    choose_pattern_->setStyleSheet(
        "QPushButton { background: transparent; border: none; }"
        "QPushButton:focus { border: 2px solid #F79E00; }");
    pattern_holder_ =
        place(new Panel(cap, QColor(12, 18, 26, 252)), "pattern_holder", 10, 44, 400, 340);
    // Made before the swatches, its siblings, so it lies beneath them; made later it would cover
    // them and take their clicks.
    place(new QWidget(pattern_holder_), "all_patterns_mc", 0, 0, 400, 340);
    // Six swatches to a row, named from p1 while patterns count from 0. For i = 7 the name is p8,
    // at x = 12 + 1 * 64 = 76 and y = 12 + 1 * 92 = 104. The last one, p18, ends at x 390 and y
    // 282, inside the 400 wide holder and above the title strip at y 296. More patterns would need
    // a new layout.
    for (int i = 0; i < PATTERNS; ++i) {
        const QString name = "p" + QString::number(i + 1);
        auto* swatch = new IconButton(QString::fromLatin1(tavik::caption_pattern_name(i)), {},
                                      "pattern " + QString::number(i + 1), pattern_holder_);
        swatches_.push_back(place(swatch, name.toLatin1().constData(), 12 + (i % 6) * 64,
                                  12 + (i / 6) * 92, 58, 86));
    }
    auto* controls = place(new QWidget(pattern_holder_), "control_panel_mc", 0, 296, 400, 44);
    auto* title = new QLabel("Choose a pattern", controls);
    title->setGeometry(12, 0, 380, 44);
    title->setStyleSheet("color: #D8E2EA; font-family: Arial; font-size: 15px;");

    QWidget* theme = pages_[THEME] = hooks_.make_page(THEME, "theme_pg_mc", "THEME");
    theme_style_cp_ = page_list(theme, "theme_style_cp", "Theme", 50);
    wind_speed_cp_ = page_list(theme, "wind_speed_cp", "Wind", 100);
    vertical_speed_cp_ = page_list(theme, "vertical_speed_cp", "Fall speed", 150);
    density_cp_ = page_list(theme, "density_cp", "Density", 200);
    page_caption(theme, "Colour", 256);
    flake_color_ = new ColorPicker("flake_color", stage, theme);
    flake_color_->setGeometry(150, 254, 250, 44);
    flake_color_->setAccessibleName("theme colour");
    flake_color_->set_selected(0xFFFFFF);
}

// The direction chooser: its button, its caption and the grid of choices round a screen `tv`.
void CurrentSlide::build_direction(QWidget* page, int index, bool with_centre) {
    // dir_ has three entries, so index must be ENTRY, EXIT or SLIDE.
    Direction& d = dir_[std::size_t(index)];
    auto* label = place(new QLabel("Direction", page), "dir_label", 20, 200, 130, 40);
    label->setStyleSheet("color: #D8E2EA; font-family: Arial; font-size: 15px;");
    d.label = label;
    d.button = page_button(page, "dir_btn", {}, 150, 198, 250);
    d.button->setAccessibleName("direction");
    d.grid = place(new Panel(page, QColor(12, 18, 26, 250)), "dir_options", 20, 246, 380, 144);
    // Must be made before the "Center" button, which lies in the middle of this screen and would
    // otherwise be hidden under it.
    auto* tv = place(new Panel(d.grid, QColor(60, 80, 100, 255), 4), "tv", 140, 42, 100, 60);
    tv->setAccessibleName("screen");
    // The side columns are wide enough for their longest name, "BottomRight".
    const struct {
        const char* name;
        int x, y, w;
    } choices[] = {{"TopLeft", 6, 6, 124},    {"Top", 140, 6, 100},
                   {"TopRight", 250, 6, 124}, {"Left", 6, 56, 124},
                   {"Right", 250, 56, 124},   {"BottomLeft", 6, 106, 124},
                   {"Bottom", 140, 106, 100}, {"BottomRight", 250, 106, 124}};
    // The name given to a button is also the direction word: init_directions() reads it back from
    // the object name, and ChooseDir() puts it on the label that is stored. Renaming a button
    // therefore changes the stored data.
    for (const auto& c : choices)
        d.choices.push_back(page_button(d.grid, c.name, c.name, c.x, c.y, c.w, 32));
    // Only the slide page passes true here, as the centre is a choice of focus and not a side to
    // enter from or leave by.
    if (with_centre) d.choices.push_back(page_button(d.grid, "Center", "Center", 150, 56, 80, 32));
}

// Start-up ----------------------------------------------------------------------------------

void CurrentSlide::init_colours() {
    caption_color_->set_selected(0xFFFFFF);
    flake_color_->set_selected(0xFFFFFF);
}

// To be run once. Connecting a lambda again adds a second handler instead of replacing the first.
void CurrentSlide::init_directions() {
    for (int page : {ENTRY, EXIT, SLIDE}) {
        Direction& d = dir_[std::size_t(page)];
        d.button->setText(DIR_DEFAULT[page]);
        for (QPushButton* choice : d.choices) {
            choice->setCursor(Qt::PointingHandCursor);
            // Copied into the lambda by value, because the lambda runs long after this loop has
            // ended.
            const QString direction = choice->objectName();
            connect(choice, &QPushButton::clicked, this, [this, page, direction] {
                hooks_.guard("ChooseDir", [&] { ChooseDir(page, direction); });
            });
        }
    }
}

void CurrentSlide::init_patterns() {
    pattern_holder_->hide();
    // toggled, unlike clicked, also fires when code changes the box, so the setChecked() calls
    // below and in load() run PatternCheckChanged() if they change its state.
    connect(pattern_check_, &QCheckBox::toggled, this,
            [this] { hooks_.guard("PatternCheckChanged", [this] { PatternCheckChanged(); }); });
    for (QAbstractButton* swatch : swatches_) {
        const QString name = swatch->objectName();
        swatch->setCursor(Qt::PointingHandCursor);
        connect(swatch, &QAbstractButton::clicked, this,
                [this, name] { hooks_.guard("ChoosePattern", [&] { ChoosePattern(name); }); });
    }
    // ShowPattern() opens the chooser when it is closed and closes it when open, so a second
    // connection would undo every press.
    connect(choose_pattern_, &QAbstractButton::clicked, this,
            [this] { hooks_.guard("ShowPattern", [this] { ShowPattern(); }); });
    caption_pattern_ = 0;
    pattern_check_->setChecked(true);
    // Set by hand as well, since setChecked() emits nothing when the box already had that state.
    caption_color_->hide();
    pattern_mc_->show();
}

void CurrentSlide::init_fonts() {
    // checkFormat: Arial 16, white; labelFormat: Arial 16.
    for (QCheckBox* c :
         {music_check_, music_fade_in_, music_fade_out_, transition_sync_, pattern_check_, crop_}) {
        c->setFont(arial16());
        // Changes a copy of the box's own palette, so that its other colours stay as they are.
        QPalette pal = c->palette();
        pal.setColor(QPalette::WindowText, Qt::white);
        c->setPalette(pal);
    }
    // The list type is spelled out because the pointers are of different classes and the compiler
    // could not deduce a common one.
    for (QWidget* w :
         std::initializer_list<QWidget*>{theme_style_cp_, wind_speed_cp_, vertical_speed_cp_,
                                         density_cp_, music_browse_, music_select_, caption_txt_,
                                         dir_[ENTRY].button, dir_[EXIT].button, dir_[SLIDE].button})
        w->setFont(arial16());
}

void CurrentSlide::init_display() {
    // Hiding the colour picker here agrees with init_patterns(), which starts with the pattern box
    // ticked. The continue box stays hidden until show_music_check().
    for (QWidget* w : std::initializer_list<QWidget*>{
             music_check_, caption_color_, dir_[ENTRY].grid, dir_[EXIT].grid, dir_[SLIDE].grid})
        w->hide();
    music_text_->setText(NO_MUSIC);
    slide_time_cp_->show();
    display_time_label_->hide();
}

void CurrentSlide::page_closed(int page) {
    // page may be any page number, but dir_ covers only these three, so the test must come before
    // the indexing.
    if (page == ENTRY || page == EXIT || page == SLIDE) dir_[std::size_t(page)].grid->hide();
    if (page == CAPTION) pattern_holder_->hide();
    // The palettes open over the stage and not inside the page, so closing the page does not take
    // them away.
    caption_color_->palette()->hide();
    flake_color_->palette()->hide();
}

void CurrentSlide::wire_controls() {
    // clicked fires for the user's press but not for setChecked(). load() can thus tick the box
    // without MusicCheckChanged() replacing the music line it has just set.
    connect(music_check_, &QCheckBox::clicked, this,
            [this] { hooks_.guard("MusicCheckChanged", [this] { MusicCheckChanged(); }); });
    for (int page : {ENTRY, EXIT, SLIDE}) {
        // activated fires only when the user picks a row, so filling or restoring a list does not
        // reset the direction.
        connect(effect_list(page), &QComboBox::activated, this,
                [this, page] { hooks_.guard("ShowDirBtn", [this, page] { ShowDirBtn(page); }); });
        connect(dir_[std::size_t(page)].button, &QAbstractButton::clicked, this, [this, page] {
            hooks_.guard("ShowDirOptions", [this, page] { ShowDirOptions(page); });
        });
    }
}

// Loading and reading the slide ---------------------------------------------------------------

void CurrentSlide::load(const vimbrel::SlideSettings& s) {
    // Crop and alignment first: the picture is scaled and aligned as stored when it is shown.
    crop_->setChecked(s.crop);
    // Only recorded, within -1 to 1; this part does not move the picture.
    set_align(s.alignx, s.aligny);
    file_ = qtext(s.media_url);

    const QString line = qtext(s.music_line);
    // Only a line that names a file replaces music_. For an address ending in "/song.mp3" the line
    // then shows "song.mp3", while the full address is kept in music_ for value() to store.
    if (!line.isEmpty() && line != NO_MUSIC && line != CONT_MUSIC) {
        music_ = line;
        music_text_->setText(QUrl(music_).fileName());
    } else {
        music_text_->setText(line);
    }
    // No handler runs for this, so the four controls that depend on the box are enabled or
    // disabled just below, by the same rule as in MusicCheckChanged().
    music_check_->setChecked(s.music_cont);
    music_fade_in_->setChecked(s.music_fadein);
    music_fade_out_->setChecked(s.music_fadeout);
    for (QWidget* w : std::initializer_list<QWidget*>{music_select_, music_browse_, music_fade_in_,
                                                      music_fade_out_})
        w->setEnabled(!s.music_cont);

    // Needs the list's row to be selected first, as it reads the current effect. The order inside
    // matters too: ShowOrHideDirBtn() puts the default on the button, and the stored direction
    // must then overwrite it. The text is set even when the button is hidden, so value() still
    // returns the stored direction.
    auto direction = [this](int page, QComboBox* list, const std::string& dir) {
        ShowOrHideDirBtn(list->currentData().toString(), page);
        dir_[std::size_t(page)].button->setText(DIR_PREFIX[page] + qtext(dir));
    };
    select(transition_in_cp_, s.entry_effect_idx);
    select(speed_in_cp_, s.entry_speed_idx);
    direction(ENTRY, transition_in_cp_, s.entry_dir_label);
    select(transition_out_cp_, s.exit_effect_idx);
    select(speed_out_cp_, s.exit_speed_idx);
    direction(EXIT, transition_out_cp_, s.exit_dir_label);
    transition_sync_->setChecked(s.exit_sync);

    select(slide_style_cp_, s.slide_effect_idx);
    select(slide_tint_cp_, s.slide_tint_idx);
    select(slide_time_cp_, s.slide_time_idx);
    direction(SLIDE, slide_style_cp_, s.slide_dir_label);

    caption_txt_->setPlainText(qtext(s.caption_text));
    select(caption_font_cp_, s.caption_font_idx);
    select(caption_pos_cp_, s.caption_pos_idx);
    select(caption_entry_cp_, s.caption_entry_idx);
    // The chooser has 18 patterns; a slide stored without one keeps none chosen. While a pattern
    // is in use the colour picker keeps the colour it had.
    caption_pattern_ =
        s.caption_pattern_checked ? std::clamp(s.caption_pattern, 0, PATTERNS - 1) : -1;
    // Both branches set the visibility themselves, because the box emits no signal when it already
    // has the right state.
    if (caption_pattern_ >= 0) {
        pattern_check_->setChecked(true);
        caption_color_->hide();
        pattern_mc_->show();
        apply_caption_pattern(caption_pattern_);
    } else {
        pattern_check_->setChecked(false);
        caption_color_->set_selected(QRgb(s.caption_color));
        caption_color_->show();
        pattern_mc_->hide();
    }

    flake_color_->set_selected(QRgb(s.theme_color));
    select(wind_speed_cp_, s.theme_wspeed_idx);
    select(vertical_speed_cp_, s.theme_vspeed_idx);
    select(density_cp_, s.theme_density_idx);
    select(theme_style_cp_, s.theme_style_idx);
    theme_style_cp_->setMaxVisibleItems(7);
}

vimbrel::SlideSettings CurrentSlide::value() const {
    // Both read the data behind the current row, not the text shown. With no current row the data
    // is empty, giving an empty string or 0.
    auto value = [](const QComboBox* list) { return text_of(list->currentData().toString()); };
    auto number = [](const QComboBox* list) { return list->currentData().toInt(); };
    // The file_bytes hook may be left unset; sizes are then 0.
    auto bytes_of = [this](const QString& address) -> double {
        return hooks_.file_bytes ? double(hooks_.file_bytes(address)) : 0;
    };

    vimbrel::SlideSettings s;
    s.media_url = text_of(file_);
    s.media_name = text_of(QUrl(file_).fileName());
    s.media_bytes = bytes_of(file_);
    s.is_video = vimbrel::media_kind(text_of(file_)) == vimbrel::MediaKind::Video;
    // Comes from set_video_seconds() alone: load() does not touch it, so it does not change with
    // the slide by itself.
    s.video_seconds = video_seconds_;

    // The line shown decides whether there is music, and music_ only supplies the address. An
    // address left over from an earlier choice is therefore not stored while the line reads
    // "Continue" or "No Music Selected"; name and size then keep their defaults.
    const QString line = music_text_->text();
    if (line.isEmpty() || line == NO_MUSIC || line == CONT_MUSIC) {
        s.music_line = text_of(line);
    } else {
        s.music_line = text_of(music_);
        s.music_name = text_of(QUrl(music_).fileName());
        s.music_bytes = bytes_of(music_);
    }
    s.music_fadein = music_fade_in_->isChecked();
    s.music_cont = music_check_->isChecked();
    s.music_fadeout = music_fade_out_->isChecked();

    s.caption_text = text_of(caption_txt_->toPlainText());
    s.caption_position = value(caption_pos_cp_);
    s.caption_size = number(caption_font_cp_);
    // Colour and pattern are both returned whatever the box says; caption_pattern_checked tells
    // which of them applies.
    s.caption_color = caption_color_->selected();
    s.caption_entry = value(caption_entry_cp_);
    s.caption_pattern_checked = pattern_check_->isChecked();
    s.caption_pattern = caption_pattern_;

    s.entry_effect = value(transition_in_cp_);
    s.entry_speed = number(speed_in_cp_);
    s.entry_dir_label = without(dir_[ENTRY].button->text(), DIR_PREFIX[ENTRY]);
    s.exit_effect = value(transition_out_cp_);
    s.exit_speed = number(speed_out_cp_);
    s.exit_dir_label = without(dir_[EXIT].button->text(), DIR_PREFIX[EXIT]);
    s.exit_sync = transition_sync_->isChecked();

    s.slide_effect = value(slide_style_cp_);
    s.crop = crop_->isChecked();
    s.slide_time = number(slide_time_cp_);
    s.slide_dir_label = without(dir_[SLIDE].button->text(), DIR_PREFIX[SLIDE]);
    s.tint = value(slide_tint_cp_);
    // The holder moves the picture in whole steps; the document keeps the step.
    s.alignx = int(align_x_);
    // The cast drops the fraction towards zero: 0.7 gives 0, and only -1, 0 or 1 can come out of
    // the range kept by set_align().
    s.aligny = int(align_y_);

    s.theme = value(theme_style_cp_);
    s.theme_color = flake_color_->selected();
    s.theme_vspeed = number(vertical_speed_cp_);
    s.theme_wspeed = number(wind_speed_cp_);
    s.theme_density = number(density_cp_);

    // load() restores the lists from these rows and not from the values above, so a list added to
    // this part needs its row here and a select() there. It also means that reordering a list's
    // rows changes what stored slides show.
    s.entry_effect_idx = transition_in_cp_->currentIndex();
    s.exit_effect_idx = transition_out_cp_->currentIndex();
    s.slide_effect_idx = slide_style_cp_->currentIndex();
    s.slide_tint_idx = slide_tint_cp_->currentIndex();
    s.entry_speed_idx = speed_in_cp_->currentIndex();
    s.exit_speed_idx = speed_out_cp_->currentIndex();
    s.slide_time_idx = slide_time_cp_->currentIndex();
    s.caption_pos_idx = caption_pos_cp_->currentIndex();
    s.caption_entry_idx = caption_entry_cp_->currentIndex();
    s.caption_font_idx = caption_font_cp_->currentIndex();
    s.theme_wspeed_idx = wind_speed_cp_->currentIndex();
    s.theme_vspeed_idx = vertical_speed_cp_->currentIndex();
    s.theme_density_idx = density_cp_->currentIndex();
    s.theme_style_idx = theme_style_cp_->currentIndex();
    return s;
}

// shown should be a real file name: with an empty text or one of the two fixed texts, value()
// would not store the address.
void CurrentSlide::choose_music(const QString& shown, const QString& address) {
    music_text_->setText(shown);
    music_ = address;
}

void CurrentSlide::set_align(double x, double y) {
    align_x_ = std::clamp(x, -1.0, 1.0);
    align_y_ = std::clamp(y, -1.0, 1.0);
}

bool CurrentSlide::crop() const {
    return crop_->isChecked();
}

void CurrentSlide::set_crop(bool on) {
    crop_->setChecked(on);
}

// The pages' handlers -------------------------------------------------------------------------

void CurrentSlide::ShowDirBtn(int page) {
    // The effect is read from the list of `page`, but the direction controls changed are those of
    // the open page. With no page open, -1, nothing changes.
    ShowOrHideDirBtn(effect_list(page)->currentData().toString(), hooks_.active_page());
}

void CurrentSlide::ShowOrHideDirBtn(const QString& value, int page) {
    if (page != ENTRY && page != EXIT && page != SLIDE) return;
    Direction& d = dir_[std::size_t(page)];
    // The zoom has a focus point only on the slide page: "zoom-in" there shows the button with
    // "Focus Center", while on the entry page it hides the button.
    const bool applies =
        value == "fly-in" || value == "fly-out" || (value == "zoom-in" && page == SLIDE);
    if (!applies) {
        d.label->hide();
        d.button->hide();
        d.grid->hide();
        return;
    }
    d.button->show();
    d.label->show();
    // A new effect starts from the page's default, dropping the direction chosen before. load()
    // relies on setting its own text after this.
    d.button->setText(DIR_DEFAULT[page]);
}

void CurrentSlide::ShowDirOptions(int page) {
    QWidget* grid = dir_[std::size_t(page)].grid;
    // Brought to the front of its page first, so that no other control there covers the choices.
    grid->raise();
    grid->show();
}

void CurrentSlide::ChooseDir(int page, const QString& direction) {
    // The open page's prefix; a grid used while its page is parked speaks for its own page.
    const int open = hooks_.active_page();
    const int prefix_page = (open == ENTRY || open == EXIT || open == SLIDE) ? open : page;
    Direction& d = dir_[std::size_t(page)];
    // With the entry page open, "TopLeft" gives "From TopLeft". This button text is the only place
    // where the chosen direction is kept, and value() reads it from there.
    d.button->setText(DIR_PREFIX[prefix_page] + direction);
    d.grid->hide();
}

int CurrentSlide::GetPatternId(const QString& name) {
    // "p8" gives 7. A name without a number gives -1, because toInt() returns 0 on failure, so
    // ChoosePattern() checks the name before calling this.
    return name.mid(1).toInt() - 1;
}

void CurrentSlide::ShowPattern() {
    // isHidden() looks at the holder's own state. isVisible() would also be false whenever the
    // page around it is hidden.
    if (pattern_holder_->isHidden()) {
        pattern_holder_->raise();
        pattern_holder_->show();
    } else {
        pattern_holder_->hide();
    }
}

void CurrentSlide::ChoosePattern(const QString& swatch_name) {
    bool numbered = false;
    const int number = swatch_name.mid(1).toInt(&numbered);
    // Accepts a letter followed by 1 to 18. "p0", "p19" and "p" are refused and leave the current
    // pattern and the open chooser as they are.
    if (swatch_name.size() < 2 || !swatch_name[0].isLetter() || !numbered || number < 1 ||
        number > PATTERNS)
        return;  // not a swatch
    caption_pattern_ = GetPatternId(swatch_name);
    apply_caption_pattern(caption_pattern_);
    pattern_holder_->hide();
}

void CurrentSlide::PatternCheckChanged() {
    // Switches only what is shown. The pattern number and the picker's colour are both kept, so
    // changing the box back brings the earlier choice into view again.
    const bool checked = pattern_check_->isChecked();
    caption_color_->setVisible(!checked);
    pattern_mc_->setVisible(checked);
}

void CurrentSlide::MusicCheckChanged() {
    const bool cont = music_check_->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{music_select_, music_browse_, music_fade_in_,
                                                      music_fade_out_})
        w->setEnabled(!cont);
    // Unticking does not bring an earlier file back: the line says there is no music until another
    // file is chosen, though music_ still holds the old address.
    music_text_->setText(cont ? CONT_MUSIC : NO_MUSIC);
}

void CurrentSlide::apply_caption_pattern(int pattern) {
    // Without the hook the sample keeps its picture, but the pattern number is still recorded as a
    // property of the label.
    if (hooks_.pattern_sample) caption_sample_->setPixmap(hooks_.pattern_sample(pattern));
    caption_sample_->setProperty("pattern", pattern);
}

// The text is made from video_seconds_ at the time of the call, so set the length first and call
// this again when it changes. 12.34 seconds shows as "12.3 s, the video's length"; a length of 0
// leaves the number out.
void CurrentSlide::update_slide_pg_mc(bool video) {
    slide_time_cp_->setVisible(!video);
    display_time_label_->setVisible(video);
    // A video slide shows for as long as its video plays.
    display_time_label_->setText(
        video_seconds_ > 0
            ? QString("%1 s, the video's length").arg(QString::number(video_seconds_, 'f', 1))
            : QString("the video's length"));
}

void CurrentSlide::show_music_check() {
    music_check_->show();
}

QAbstractButton* CurrentSlide::music_browse() const {
    return music_browse_;
}

QAbstractButton* CurrentSlide::music_select() const {
    return music_select_;
}

QComboBox* CurrentSlide::effect_list(int page) const {
    // Any page other than ENTRY and EXIT gets the slide page's list, so the result is not null for
    // a page that has no effect list.
    return page == ENTRY ? transition_in_cp_ : page == EXIT ? transition_out_cp_ : slide_style_cp_;
}

QComboBox* CurrentSlide::list(std::string_view name) const {
    // string_view compares the characters, not the pointers, so a name built at run time is found
    // as well. The names repeat those given in the constructor and must be changed together with
    // them.
    const std::pair<std::string_view, QComboBox*> lists[] = {
        {"transition_in_cp", transition_in_cp_},   {"speed_in_cp", speed_in_cp_},
        {"transition_out_cp", transition_out_cp_}, {"speed_out_cp", speed_out_cp_},
        {"slide_style_cp", slide_style_cp_},       {"slide_tint_cp", slide_tint_cp_},
        {"slide_time_cp", slide_time_cp_},         {"caption_pos_cp", caption_pos_cp_},
        {"caption_font_cp", caption_font_cp_},     {"caption_entry_cp", caption_entry_cp_},
        {"theme_style_cp", theme_style_cp_},       {"wind_speed_cp", wind_speed_cp_},
        {"vertical_speed_cp", vertical_speed_cp_}, {"density_cp", density_cp_}};
    for (const auto& [n, l] : lists)
        if (n == name) return l;
    return nullptr;
}

}  // namespace vimbrel::editor
