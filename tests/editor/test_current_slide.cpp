// The current slide's part on a plain stage, without the editor: a stored slide with unusual
// values is drawn into the six pages, read back as it was, and edited as a user would.
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "document/options.h"
#include "editor/controls.h"
#include "editor/slide/current_slide.h"

using vimbrel::SlideSettings;
using vimbrel::editor::ColorPicker;
using vimbrel::editor::CurrentSlide;

// Runs the slide's part with hooks in place of the editor. init() builds a new stage and slide
// before each test; the tests then load a stored slide, work on its controls and compare what
// value() reads back from them.
class TestCurrentSlide : public QObject {
    Q_OBJECT
    std::unique_ptr<QWidget> stage_;
    std::unique_ptr<CurrentSlide> slide_;
    // The answer of the active_page hook. A test sets it before it works on the entry, slide or
    // caption page; init() does not reset it.
    int open_page_ = -1;
    QStringList handled_;  // the handlers run under the guard, by name

    // Looks for the page first and the control inside it, because names such as dir_btn occur on
    // several pages. Any named container will do as the first name, as with pattern_holder. A
    // missing control ends the whole run, so callers need no null check.
    template <class W = QWidget>
    W* w(const char* page, const char* name) const {
        auto* p = stage_->findChild<QWidget*>(page);
        auto* found = p ? p->findChild<W*>(name) : nullptr;
        if (!found) qFatal("no control %s.%s", page, name);
        return found;
    }
    // A user's press near the left end, where a check box's box is.
    static void tap(QWidget* w) {
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(8, w->height() / 2));
    }
    // A user's choice of the row whose value is `data`.
    void choose(QComboBox* list, const QString& data) {
        // Rows are found by their stored value, not by the label shown, so this needs the item
        // data that init() puts in.
        const int row = list->findData(data);
        QVERIFY2(row >= 0, qPrintable(data));
        list->setCurrentIndex(row);
        // Qt sends activated only for a user's choice, not for setCurrentIndex(), so it is sent by
        // hand.
        emit list->activated(row);
    }
    // Turns an option's value into its row number, which is what a stored slide holds. The tests
    // can so name "fly-in" and stay right when rows are moved in the option file.
    static int row_of(std::string_view list, const char* data) {
        // Read and parsed once, at the first call, and shared by the later calls for every list.
        static const auto vocabulary = [] {
            QFile f(VIMBREL_SOURCE_DIR "/helpers/comboboxes.xml");
            if (!f.open(QIODevice::ReadOnly)) qFatal("no option file");
            return vimbrel::OptionVocabulary::parse(f.readAll().toStdString());
        }();
        const auto& rows = vocabulary.table(list)->rows;
        for (std::size_t r = 0; r < rows.size(); ++r)
            if (rows[r].value == data) return int(r);
        qFatal("no row %s", data);
    }

    // A slide no starting state gives: every box the other way, a file of music, no pattern
    // with a colour outside the palette, a hidden exit direction, rows out of range.
    static SlideSettings unusual() {
        // Each odd value here has its counterpart in the checks of the first test, so a change
        // here needs one there.
        SlideSettings s;
        s.media_url = "vimbrel-storage:/vimbrel/rsc/clip.mp4";
        // The escaped blank must survive in the address, while the name shown and read back has a
        // real one.
        s.music_line = "vimbrel-storage:/vimbrel/rsc/my%20song.mp3";
        s.music_cont = true;
        s.music_fadein = true;
        s.music_fadeout = false;
        s.caption_text = "a < b & \"c\"\nsecond line";
        s.caption_pattern_checked = false;
        // Pattern 0 is a real number but the box is off, so the slide must report -1, no pattern,
        // after loading.
        s.caption_pattern = 0;
        s.caption_color = 0x123456;
        s.entry_effect_idx = row_of("transition_in_cp", "fly-in");
        s.entry_dir_label = "TopLeft";
        s.exit_effect_idx = row_of("transition_out_cp", "fade-out");
        // A fade uses no direction; the label is stored all the same and must not be lost on the
        // way through the controls.
        s.exit_dir_label = "BottomRight";
        s.exit_sync = false;
        s.slide_effect_idx = row_of("slide_style_cp", "zoom-in");
        s.slide_dir_label = "Top";
        s.slide_tint_idx = 99;  // no such row: the first
        s.slide_time_idx = row_of("slide_time_cp", "20");
        s.crop = false;
        s.alignx = 5;  // beyond the right edge: the right edge
        s.aligny = -1;
        s.caption_font_idx = row_of("caption_font_cp", "90");
        s.theme_color = 0xFF00FF;
        s.theme_style_idx = row_of("theme_style_cp", "bells");
        s.theme_density_idx = row_of("density_cp", "1");
        return s;
    }

  private slots:
    void init() {
        stage_ = std::make_unique<QWidget>();
        stage_->resize(800, 480);
        CurrentSlide::Hooks hooks;
        // The pages lie on top of one another and stay shown, so isVisible() in the tests tells
        // about the control itself. The overlap does not disturb the presses, which are sent
        // straight to their widget.
        hooks.make_page = [this](int, const char* name, const QString&) {
            auto* page = new QWidget(stage_.get());
            page->setObjectName(name);
            page->setGeometry(0, 0, 420, 450);
            return page;
        };
        // Notes the handler's name and then runs it; without the call the controls would be
        // pressed to no effect.
        hooks.guard = [this](const char* name, const std::function<void()>& fn) {
            handled_ << name;
            fn();
        };
        hooks.active_page = [this] { return open_page_; };
        // Two different sizes, so that a mix-up of the film's and the music's address would show
        // in the byte counts read back.
        hooks.file_bytes = [](const QString& address) -> long long {
            return address.endsWith(".mp4") ? 3145728 : 2048000;
        };
        slide_ = std::make_unique<CurrentSlide>(stage_.get(), std::move(hooks));
        QFile f(VIMBREL_SOURCE_DIR "/helpers/comboboxes.xml");
        QVERIFY(f.open(QIODevice::ReadOnly));
        const auto vocabulary = vimbrel::OptionVocabulary::parse(f.readAll().toStdString());
        // Fills the lists from the option file, the label as text and the value as item data.
        // choose() and the currentData() checks rely on that split.
        for (std::string_view name : vimbrel::OptionVocabulary::filled_lists()) {
            QComboBox* list = slide_->list(name);
            QVERIFY(list);
            for (const auto& row : vocabulary.table(name)->rows)
                list->addItem(QString::fromStdString(row.label), QString::fromStdString(row.value));
        }
        slide_->init_colours();
        slide_->init_directions();
        slide_->init_patterns();
        slide_->wire_controls();
        // A child counts as visible only when its window is shown, so the visibility checks need
        // this.
        stage_->show();
        // Drops the names noted during the set-up.
        handled_.clear();
    }

    // Goes the whole way round: stored slide to controls, controls to value(), that value to an
    // XML item and back into the controls.
    void an_unusual_slide_is_shown_and_read_back_as_stored() {
        const SlideSettings s = unusual();
        // Every box the other way first, so that each one is seen to follow the slide.
        const std::pair<const char*, bool SlideSettings::*> boxes[] = {
            {"music_check", &SlideSettings::music_cont},
            {"music_fade_in", &SlideSettings::music_fadein},
            {"music_fade_out", &SlideSettings::music_fadeout},
            {"transition_sync", &SlideSettings::exit_sync},
            {"crop", &SlideSettings::crop},
            {"pattern_check", &SlideSettings::caption_pattern_checked}};
        // Sets each box to the opposite of the slide's flag: crop is stored as false, so its box
        // is checked before load() has to clear it.
        for (const auto& [name, flag] : boxes)
            stage_->findChild<QCheckBox*>(name)->setChecked(!(s.*flag));
        slide_->load(s);

        QCOMPARE(slide_->file(), QString("vimbrel-storage:/vimbrel/rsc/clip.mp4"));
        QCOMPARE(w<QLabel>("music_pg_mc", "music_text")->text(), QString("my song.mp3"));
        QVERIFY(w<QCheckBox>("music_pg_mc", "music_check")->isChecked());
        // Music carried on from the slide before has no choice of its own, so these controls are
        // off; the two fade boxes still show their stored states.
        for (const char* name : {"music_browse", "music_select", "music_fade_in", "music_fade_out"})
            QVERIFY2(!w("music_pg_mc", name)->isEnabled(), name);
        QVERIFY(w<QCheckBox>("music_pg_mc", "music_fade_in")->isChecked());
        QVERIFY(!w<QCheckBox>("music_pg_mc", "music_fade_out")->isChecked());
        QCOMPARE(w<QPlainTextEdit>("caption_pg_mc", "caption_txt")->toPlainText(),
                 QString("a < b & \"c\"\nsecond line"));
        QCOMPARE(slide_->caption_pattern(), -1);
        QVERIFY(!w<QCheckBox>("caption_pg_mc", "pattern_check")->isChecked());
        QVERIFY(w("caption_pg_mc", "caption_color")->isVisible());
        QVERIFY(!w("caption_pg_mc", "pattern_mc")->isVisible());
        QCOMPARE(w<ColorPicker>("caption_pg_mc", "caption_color")->selected(), QRgb(0x123456));
        QCOMPARE(w<QPushButton>("entry_pg_mc", "dir_btn")->text(), QString("From TopLeft"));
        QVERIFY(w("entry_pg_mc", "dir_btn")->isVisible());
        // A fade has no direction: hidden, but the one stored stays on the button.
        QVERIFY(!w("exit_pg_mc", "dir_btn")->isVisible());
        QCOMPARE(w<QPushButton>("exit_pg_mc", "dir_btn")->text(), QString("To BottomRight"));
        QVERIFY(!w<QCheckBox>("exit_pg_mc", "transition_sync")->isChecked());
        QCOMPARE(w<QPushButton>("slide_pg_mc", "dir_btn")->text(), QString("Focus Top"));
        QCOMPARE(w<QComboBox>("slide_pg_mc", "slide_tint_cp")->currentIndex(), 0);
        QCOMPARE(w<QComboBox>("slide_pg_mc", "slide_time_cp")->currentData().toString(),
                 QString("20"));
        QVERIFY(!slide_->crop());
        // The stored 5 is cut to 1, the right edge; -1 is already the limit and stays.
        QCOMPARE(slide_->align_x(), 1.0);
        QCOMPARE(slide_->align_y(), -1.0);
        QCOMPARE(w<ColorPicker>("theme_pg_mc", "flake_color")->selected(), QRgb(0xFF00FF));
        QCOMPARE(w<QComboBox>("theme_pg_mc", "theme_style_cp")->currentData().toString(),
                 QString("bells"));

        // Names, sizes, the video flag and the effect names were not set in the stored slide;
        // value() works them out from the addresses and the chosen rows.
        const SlideSettings v = slide_->value();
        QCOMPARE(v.media_name, std::string("clip.mp4"));
        QVERIFY(v.is_video);
        QCOMPARE(v.media_bytes, 3145728.0);
        QCOMPARE(v.music_line, s.music_line);
        QCOMPARE(v.music_name, std::string("my song.mp3"));
        QCOMPARE(v.music_bytes, 2048000.0);
        QCOMPARE(v.caption_text, s.caption_text);
        QCOMPARE(v.caption_pattern_checked, false);
        QCOMPARE(v.caption_color, 0x123456LL);
        QCOMPARE(v.entry_effect, std::string("fly-in"));
        QCOMPARE(v.entry_dir_label, std::string("TopLeft"));
        QCOMPARE(v.exit_effect, std::string("fade-out"));
        QCOMPARE(v.exit_dir_label, std::string("BottomRight"));
        QCOMPARE(v.slide_dir_label, std::string("Top"));
        QCOMPARE(v.slide_time, 20.0);
        // The row 99 does not come back: what is read is the first row, which the list really
        // shows.
        QCOMPARE(v.slide_tint_idx, 0);
        QCOMPARE(v.alignx, 1.0);
        QCOMPARE(v.theme, std::string("bells"));
        QCOMPARE(v.theme_density, 1.0);
        QCOMPARE(v.caption_size, 90LL);
        // The same table as above, now read forwards: each flag must equal the stored one.
        for (const auto& [name, flag] : boxes) QCOMPARE(v.*flag, s.*flag);

        // Written and read again, the slide draws the same controls.
        const SlideSettings again = vimbrel::read_item([&] {
            vimbrel::Element item;
            item.name = "item";
            item.children = vimbrel::build_item_children(v);
            return item;
        }());
        // Compared with v and not with s, since v already holds the corrected values: tint row 0
        // for 99, alignment 1 for 5. A second round must change nothing more.
        slide_->load(again);
        QVERIFY(slide_->value() == v);
    }

    void a_users_edits_change_the_slide() {
        slide_->load(unusual());
        // From here on only the handlers of the edits below are noted, for the list at the end.
        handled_.clear();

        // The continue box off: the line names no music, browsing and fades come back.
        tap(w("music_pg_mc", "music_check"));
        QCOMPARE(w<QLabel>("music_pg_mc", "music_text")->text(), QString("No Music Selected"));
        QVERIFY(w("music_pg_mc", "music_fade_in")->isEnabled());

        // A fade hides the entry direction; fly in again shows the default, not the old one.
        open_page_ = CurrentSlide::ENTRY;
        // The loaded direction was TopLeft. Going to a fade and back must give Left, so the old
        // label would show up here if it were kept.
        auto* entry = w<QComboBox>("entry_pg_mc", "transition_in_cp");
        choose(entry, "fade-in");
        QVERIFY(!w("entry_pg_mc", "dir_btn")->isVisible());
        choose(entry, "fly-in");
        QCOMPARE(w<QPushButton>("entry_pg_mc", "dir_btn")->text(), QString("From Left"));

        // The zoom's focus from the grid.
        open_page_ = CurrentSlide::SLIDE;
        // The button opens a grid whose buttons carry the direction names; pressing one takes it
        // and closes the grid.
        tap(w("slide_pg_mc", "dir_btn"));
        QVERIFY(w("slide_pg_mc", "dir_options")->isVisible());
        tap(w("slide_pg_mc", "BottomRight"));
        QVERIFY(!w("slide_pg_mc", "dir_options")->isVisible());

        // A pattern instead of the colour: the fifth swatch is pattern 4.
        open_page_ = CurrentSlide::CAPTION;
        tap(w("caption_pg_mc", "pattern_check"));
        QVERIFY(!w("caption_pg_mc", "caption_color")->isVisible());
        tap(w("pattern_mc", "choose_pattern"));
        QVERIFY(w("caption_pg_mc", "pattern_holder")->isVisible());
        tap(w("pattern_holder", "p5"));
        QVERIFY(!w("caption_pg_mc", "pattern_holder")->isVisible());
        auto* text = w<QPlainTextEdit>("caption_pg_mc", "caption_txt");
        // The cursor goes to the end first, so that the typed mark follows "second line".
        text->moveCursor(QTextCursor::End);
        QTest::keyClicks(text, "!");

        // The theme's colour from its palette.
        tap(w("theme_pg_mc", "flake_color"));
        auto* palette = w<ColorPicker>("theme_pg_mc", "flake_color")->palette();
        QVERIFY(palette->isVisible());
        // The first swatch found must be the first of palette_colours(), which is what the check
        // of theme_color compares.
        auto swatches = palette->findChildren<QAbstractButton*>();
        QVERIFY(!swatches.isEmpty());
        tap(swatches.first());

        const SlideSettings v = slide_->value();
        // With the box off, the text shown for no music is also what the slide stores, with a size
        // of 0.
        QCOMPARE(v.music_line, std::string("No Music Selected"));
        QCOMPARE(v.music_bytes, 0.0);
        QVERIFY(!v.music_cont);
        QCOMPARE(v.entry_effect, std::string("fly-in"));
        QCOMPARE(v.entry_dir_label, std::string("Left"));
        QCOMPARE(v.slide_dir_label, std::string("BottomRight"));
        QVERIFY(v.caption_pattern_checked);
        QCOMPARE(v.caption_pattern, 4);
        QCOMPARE(v.caption_text, std::string("a < b & \"c\"\nsecond line!"));
        QCOMPARE(v.theme_color, (long long)(ColorPicker::palette_colours().first()));
        // One name for each handler run, in order. ShowDirBtn comes twice, for the two effect
        // choices; typing the caption and picking the theme colour add none.
        QCOMPARE(handled_,
                 QStringList({"MusicCheckChanged", "ShowDirBtn", "ShowDirBtn", "ShowDirOptions",
                              "ChooseDir", "PatternCheckChanged", "ShowPattern", "ChoosePattern"}));
    }
};

QTEST_MAIN(TestCurrentSlide)
#include "test_current_slide.moc"
