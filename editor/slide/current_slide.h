// The current slide and its six effect pages (entry, exit, slide, music, caption, theme). The
// part owns the pages' controls and the slide's state that no control shows (its media file,
// the music file, the picture's alignment, the caption pattern chosen, the video's length).
// A stored slide is drawn into the controls by load(); value() reads the slide back from the
// typed controls and that state, in one place, ready for build_item_children.
#pragma once

#include <QObject>
#include <QPixmap>
#include <QPushButton>
#include <QString>
#include <array>
#include <functional>
#include <string_view>
#include <vector>

#include "document/document.h"

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QWidget;

namespace vimbrel::editor {

class ColorPicker;

class CurrentSlide : public QObject {
    Q_OBJECT
  public:
    // The pages this part owns, by their page numbers 0 to 5.
    static constexpr int ENTRY = 0, EXIT = 1, SLIDE = 2, MUSIC = 3, CAPTION = 4, THEME = 5;
    static constexpr int PAGES = 6;
    static constexpr int PATTERNS = 18;

    // What the part asks of the editor around it.
    struct Hooks {
        // Makes the frame of page `index` (named `name`, titled `title`) on the stage.
        std::function<QWidget*(int index, const char* name, const QString& title)> make_page;
        // Runs a handler under its product name inside the editor's guard.
        std::function<void(const char* name, const std::function<void()>& fn)> guard;
        // The number of the page open now (-1 when none).
        std::function<int()> active_page;
        // The sample word filled with caption pattern n.
        std::function<QPixmap(int pattern)> pattern_sample;
        // The size in bytes of the file at a document address; 0 when there is none.
        std::function<long long(const QString& address)> file_bytes;
    };

    // Builds the six pages and their controls on `stage` (the colour pickers' palettes open
    // over it), in the order the pages are made.
    CurrentSlide(QWidget* stage, Hooks hooks);

    // Start-up: the pickers' colours, the direction choosers, the pattern chooser, the fonts.
    void init_colours();
    void init_directions();
    void init_patterns();
    void init_fonts();
    // The pages' start: the continue box, the colour picker and the direction grids hidden, no
    // music, the display-time list shown.
    void init_display();
    // Page `page` (any page number) has closed: its direction grid or pattern chooser, and the
    // colour palettes, go.
    void page_closed(int page);
    // The continue box, the effect lists' direction rule and the direction buttons.
    void wire_controls();

    // Draws a stored slide into the controls. The media is only recorded here (the editor
    // shows it in the thumb holder); a missing music file leaves the last one chosen in place.
    void load(const vimbrel::SlideSettings& s);
    // The slide as the controls and the state show it now.
    vimbrel::SlideSettings value() const;

    // --- the slide's state that no control shows -------------------------------------------
    const QString& file() const { return file_; }
    void set_file(const QString& address) { file_ = address; }
    // The music file last chosen or loaded; it counts only while the music line names a file.
    const QString& music_file() const { return music_; }
    // Music chosen: the line shows `shown` (a file name), the slide takes `address`.
    void choose_music(const QString& shown, const QString& address);
    void set_music_file(const QString& address) { music_ = address; }
    double align_x() const { return align_x_; }
    double align_y() const { return align_y_; }
    void set_align(double x, double y);
    double video_seconds() const { return video_seconds_; }
    void set_video_seconds(double seconds) { video_seconds_ = seconds; }
    // The caption pattern chosen, 0 to 17; -1 after a slide stored without one was loaded.
    int caption_pattern() const { return caption_pattern_; }
    bool crop() const;
    void set_crop(bool on);

    // --- handlers of the pages ---------------------------------------------------------------
    void ShowDirBtn(int page);
    void ShowOrHideDirBtn(const QString& value, int page);
    void ShowDirOptions(int page);
    void ChooseDir(int page, const QString& direction);
    void ShowPattern();
    void ChoosePattern(const QString& swatch_name);
    void PatternCheckChanged();
    void MusicCheckChanged();
    static int GetPatternId(const QString& name);
    // The sample text filled with `pattern`.
    void apply_caption_pattern(int pattern);
    // The display-time list for an image, its label (with the video's length) for a video.
    void update_slide_pg_mc(bool video);
    // The continue box appears once the first slide has been stored.
    void show_music_check();

    // --- the controls, for the editor's wiring ------------------------------------------------
    QCheckBox* music_check() const { return music_check_; }
    QAbstractButton* music_browse() const;
    QAbstractButton* music_select() const;
    QComboBox* effect_list(int page) const;
    QAbstractButton* dir_button(int page) const { return dir_[std::size_t(page)].button; }
    // A filled list by its instance name; null for a name that is none of them.
    QComboBox* list(std::string_view name) const;

  private:
    struct Direction {
        QWidget* label = nullptr;
        QPushButton* button = nullptr;
        QWidget* grid = nullptr;
        std::vector<QPushButton*> choices;
    };
    void build_direction(QWidget* page, int index, bool with_centre);

    Hooks hooks_;
    std::array<QWidget*, PAGES> pages_{};
    std::array<Direction, 3> dir_{};
    QComboBox *transition_in_cp_ = nullptr, *speed_in_cp_ = nullptr;
    QComboBox *transition_out_cp_ = nullptr, *speed_out_cp_ = nullptr;
    QCheckBox* transition_sync_ = nullptr;
    QComboBox *slide_style_cp_ = nullptr, *slide_tint_cp_ = nullptr, *slide_time_cp_ = nullptr;
    QLabel* display_time_label_ = nullptr;
    QCheckBox* crop_ = nullptr;
    QLabel* music_text_ = nullptr;
    QPushButton *music_browse_ = nullptr, *music_select_ = nullptr;
    QCheckBox *music_check_ = nullptr, *music_fade_in_ = nullptr, *music_fade_out_ = nullptr;
    QPlainTextEdit* caption_txt_ = nullptr;
    QComboBox *caption_pos_cp_ = nullptr, *caption_font_cp_ = nullptr, *caption_entry_cp_ = nullptr;
    QCheckBox* pattern_check_ = nullptr;
    ColorPicker* caption_color_ = nullptr;
    QWidget* pattern_mc_ = nullptr;
    QLabel* caption_sample_ = nullptr;
    QPushButton* choose_pattern_ = nullptr;
    QWidget* pattern_holder_ = nullptr;
    std::vector<QAbstractButton*> swatches_;
    QComboBox *theme_style_cp_ = nullptr, *wind_speed_cp_ = nullptr, *vertical_speed_cp_ = nullptr,
              *density_cp_ = nullptr;
    ColorPicker* flake_color_ = nullptr;

    QString file_, music_;
    double align_x_ = 0, align_y_ = 0;
    double video_seconds_ = 0;
    int caption_pattern_ = 0;
};

}  // namespace vimbrel::editor
