// The shell's parts built on a plain stage, without the editor: the main screen's typed controls
// are the ones their dotted names name, the MORE menu moves on and off the stage, help mode gives
// the ten controls their visibility back, and the profile is written, read back and keyed.
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "editor/controls.h"
#include "editor/message_box.h"
#include "editor/shell/blink.h"
#include "editor/shell/help_mode.h"
#include "editor/shell/main_screen.h"
#include "editor/shell/more_menu.h"
#include "editor/shell/page_slider.h"
#include "editor/shell/profile.h"
#include "editor/storage.h"
#include "tavik/anim/clock.h"

using namespace vimbrel::editor;

namespace {

// Whether `w` is the control "a.b.c": its name is the last part and the others stand, in order,
// among its ancestors up to `root`.
bool named(const QWidget* w, const QString& dotted, const QWidget* root) {
    // The last part is the control's own name and is taken off here, so only the ancestors stay in
    // the list. For "all_icons_mc.sort_panel_mc.delete_btn" the name must be delete_btn, and
    // {all_icons_mc, sort_panel_mc} is left to be found from the inside out.
    QStringList parts = dotted.split('.');
    // The null test comes first, so a control that was never made counts as wrongly named and does
    // not crash the table test.
    if (!w || w->objectName() != parts.takeLast()) return false;
    // Ancestors whose names are not in the path are passed over, so a control may sit in unnamed
    // containers. The walk ends before `root`, whose own name is not looked at.
    for (const QWidget* p = w->parentWidget(); p && p != root && !parts.isEmpty();
         p = p->parentWidget())
        if (p->objectName() == parts.last()) parts.removeLast();
    // Parts left over mean that an ancestor is missing or out of order. A name with a single part
    // leaves an empty list, so it passes on the object name alone, wherever the widget stands.
    return parts.isEmpty();
}

}  // namespace

// Qt Test runs init() before and cleanup() after each test slot, so each one gets a fresh stage
// and screen. The clock is a plain member that lives as long as the test object: its time runs on
// from one test to the next, so tests must step it relative to now.
class TestShellParts : public QObject {
    Q_OBJECT
    tavik::Clock clock_;
    // The order of declaration matters: members are destroyed in reverse, so the screen goes
    // before the stage it was built on, and the clock goes last.
    std::unique_ptr<QWidget> stage_, offstage_;
    std::unique_ptr<MainScreen> screen_;
    // Set by the two builder callbacks in init() and not owned. They record which parent each
    // builder was handed.
    QWidget *name_parent_ = nullptr, *tiles_parent_ = nullptr;

  private slots:
    void init() {
        // Without a parent the stage is a window of its own, and deleting it deletes the child
        // widgets it still has.
        stage_ = std::make_unique<QWidget>();
        stage_->setFixedSize(800, 480);
        // The offstage widget is never shown, so whatever is parented to it cannot be visible.
        offstage_ = std::make_unique<QWidget>();
        // The files side's name field and tile panel are made by the builders given.
        screen_ = std::make_unique<MainScreen>(stage_.get(), QSize(400, 240), clock_,
                                               [this](QWidget* icons) { name_parent_ = icons; });
        // The panels are made after the constructor has made the icon layer. Later siblings are
        // stacked higher, which the stacking checks below rely on.
        screen_->build_panels(stage_.get(), [this](QWidget* stage) { tiles_parent_ = stage; });
        // isVisible() is true only when all the ancestors are shown too, so without this the
        // visibility checks on panels would fail.
        stage_->show();
    }
    void cleanup() {
        // The screen holds on to widgets of the stage, so it is dropped while they still exist.
        screen_.reset();
        stage_.reset();
        offstage_.reset();
    }

    // Pairs each typed member with the path it should have. Two members assigned the wrong way
    // round would still be valid pointers, but their object names would give them away.
    void each_typed_control_is_the_one_its_name_names() {
        const MainScreen& s = *screen_;
        const std::pair<const QWidget*, const char*> table[] = {
            {s.thumb_holder_mc, "thumb_holder_mc"},
            {s.empty_hint, "thumb_holder_mc.empty_hint"},
            {s.scale_msg, "thumb_holder_mc.scale_msg"},
            {s.video_msg, "thumb_holder_mc.video_msg"},
            {s.entry_btn, "all_icons_mc.entry_btn"},
            {s.exit_btn, "all_icons_mc.exit_btn"},
            {s.slide_btn, "all_icons_mc.slide_btn"},
            {s.music_btn, "all_icons_mc.music_btn"},
            {s.caption_btn, "all_icons_mc.caption_btn"},
            {s.theme_btn, "all_icons_mc.theme_btn"},
            {s.more_btn, "all_icons_mc.more_btn"},
            {s.close_btn, "all_icons_mc.close_btn"},
            {s.preview_btn, "all_icons_mc.preview_btn"},
            {s.save_btn, "all_icons_mc.save_btn"},
            {s.open_btn, "all_icons_mc.open_btn"},
            {s.export_btn, "all_icons_mc.export_btn"},
            {s.share_btn, "all_icons_mc.share_btn"},
            {s.browse_btn, "all_icons_mc.browse_btn"},
            {s.swap_btn, "all_icons_mc.swap_btn"},
            {s.prev_btn, "all_icons_mc.prev_btn"},
            {s.ok_btn, "all_icons_mc.ok_btn"},
            {s.next_btn, "all_icons_mc.next_btn"},
            {s.sort_btn, "all_icons_mc.sort_btn"},
            {s.slide_no, "all_icons_mc.slide_no"},
            {s.move_up_btn, "all_icons_mc.sort_panel_mc.move_up_btn"},
            {s.move_down_btn, "all_icons_mc.sort_panel_mc.move_down_btn"},
            {s.delete_btn, "all_icons_mc.sort_panel_mc.delete_btn"},
            {s.house_ad, "all_icons_mc.house_ad"},
            {s.close_ad_btn, "all_icons_mc.close_ad_btn"},
            {s.caption_cp, "caption_cp"},
            {s.holder_mc10, "holder_mc10"},
            {s.holder_mc11, "holder_mc11"},
            {s.uploader_close_btn, "uploader_mc.close_btn"},
            {s.downloader_close_btn, "downloader_mc.close_btn"},
            {s.preview_tv_mc, "preview_tv_mc"},
            {s.close_preview_btn, "close_preview_btn"},
        };
        // The dotted name doubles as the failure message, so a failure says which row broke.
        // QVERIFY2 returns from the test at the first one.
        for (const auto& [w, dotted] : table) QVERIFY2(named(w, dotted, stage_.get()), dotted);
        // Shows both that the builders ran and that they got the right parent: the name field
        // belongs to the icon layer, the tile panel to the stage itself.
        QCOMPARE(name_parent_, s.all_icons_mc);
        QCOMPARE(tiles_parent_, stage_.get());
        // Callers reach the icons by index, so two positions of the order are pinned: 0 is the
        // entry icon and 5 the theme icon.
        const auto icons = s.effect_icons();
        QCOMPARE(icons[0], s.entry_btn);
        QCOMPARE(icons[5], s.theme_btn);
        // Stacking follows the order of making: the panels stand above the icon layer.
        const QObjectList& children = stage_->children();
        QVERIFY(children.indexOf(s.uploader_mc) > children.indexOf(s.all_icons_mc));
        QVERIFY(children.indexOf(s.close_preview_btn) > children.indexOf(s.preview_tv_mc));
    }

    // Follows the panel through its changes of parent: it stands under the offstage widget while
    // closed and under the stage while open.
    void the_menu_moves_on_and_off_the_stage() {
        MoreMenu menu(stage_.get(), offstage_.get());
        QVERIFY(named(menu.close_btn, "menu_panel_mc.close_btn", offstage_.get()));
        QVERIFY(named(menu.download_btn, "menu_panel_mc.download_btn", offstage_.get()));
        QVERIFY(!menu.open());
        menu.show();
        QVERIFY(menu.open());
        // Opening reparents the panel; it is not just made visible in place.
        QCOMPARE(menu.panel()->parentWidget(), stage_.get());
        QVERIFY(menu.panel()->isVisible());
        QCOMPARE(stage_->children().last(), menu.panel());  // above everything
        menu.hide();
        QCOMPARE(menu.panel()->parentWidget(), offstage_.get());
        // Not to be seen (no profile yet): it still opens, unseen, and shows once allowed.
        menu.set_seen(false);
        menu.show();
        // Being open and being visible are two states. open() already answers true here although
        // the panel is kept hidden.
        QVERIFY(menu.open());
        QVERIFY(!menu.panel()->isVisible());
        // Permission takes effect on a menu that is already open, with no second show().
        menu.set_seen(true);
        QVERIFY(menu.panel()->isVisible());
    }

    // Help shows all ten controls whatever their state was, so it has to remember that state and
    // put it back on leaving.
    void help_mode_gives_the_ten_controls_their_visibility_back() {
        HelpMode help(stage_.get(), *screen_);
        // Icons and texts run in parallel: there are as many of one as of the other, and the first
        // text is keyed by the object name of the first icon.
        QCOMPARE(help.icons().size(), HelpMode::texts().size());
        QCOMPARE(help.icons().front()->objectName(), QString(HelpMode::texts().front().first));
        const MainScreen& s = *screen_;
        QWidget* const ten[] = {s.next_btn,   s.prev_btn,     s.ok_btn,        s.swap_btn,
                                s.browse_btn, s.move_up_btn,  s.move_down_btn, s.sort_btn,
                                s.delete_btn, s.sort_panel_mc};
        // Three of the ten are hidden and seven are not, so neither showing everything nor hiding
        // everything on leaving would pass. The list's type is spelled out so that each pointer
        // converts to QWidget*.
        for (QWidget* w : std::initializer_list<QWidget*>{s.next_btn, s.swap_btn, s.sort_panel_mc})
            w->hide();
        help.show();
        QVERIFY(help.help_panel_mc()->isVisible());
        // isHidden() reads the widget's own flag, not that of its ancestors, so the buttons inside
        // the sort panel are judged apart from the panel.
        for (QWidget* w : ten) QVERIFY2(!w->isHidden(), qPrintable(w->objectName()));
        help.hide();
        QVERIFY(!help.help_panel_mc()->isVisible());
        for (QWidget* w : ten)
            QCOMPARE(w->isHidden(), w == s.next_btn || w == s.swap_btn || w == s.sort_panel_mc);
    }

    void a_page_slides_in_frame_by_frame_and_parks_at_once() {
        // The point is the parked position, left of the stage. The offsets are added to its x,
        // while y stays at 15.
        PageSlider slider(clock_, QPoint(-420, 15));
        // Stack widgets with a parent: they are destroyed at the end of this test, before
        // cleanup() deletes the stage, and take themselves off its child list, so nothing is
        // deleted twice.
        QWidget page(stage_.get()), other(stage_.get());
        slider.slide_in(&page);
        // After f frames the page stands at OFFSETS[f], so the comparison starts at 1, after the
        // first frame has run.
        for (std::size_t f = 1; f < std::size(PageSlider::OFFSETS); ++f) {
            clock_.run_frames(1);
            // The sum is rounded, not the offset alone. An offset of 0.5 would give -419.5 and so
            // -420, while rounding the offset first would give -419.
            QCOMPARE(page.pos(), QPoint(int(std::lround(-420 + PageSlider::OFFSETS[f])), 15));
        }
        clock_.run_frames(3);  // it stays open
        // The slide comes to rest at x = 45 and further frames do not move the page.
        QCOMPARE(page.x(), -420 + 465);
        slider.slide_in(&other);
        clock_.run_frames(2);
        // Parking has to end the running slide as well as move the page back, otherwise the next
        // four frames would carry it in again.
        slider.park(&other);  // parked mid-way: it moves no more
        clock_.run_frames(4);
        QCOMPARE(other.pos(), QPoint(-420, 15));

        IconButton icon("ed_entry", "ENTRY", "entry", stage_.get());
        // The slider keeps the enabled state by index and dims the icon it is handed, so both are
        // checked after each change.
        slider.set_icon_enabled(0, false, &icon);
        QVERIFY(!slider.icon_enabled(0));
        QVERIFY(icon.dimmed());
        slider.set_icon_enabled(0, true, &icon);
        QVERIFY(slider.icon_enabled(0) && !icon.dimmed());
    }

    void a_blink_ends_as_it_began() {
        QWidget number(stage_.get());
        number.show();
        // The blink knows nothing but this toggle, so the number ends visible only if the toggle
        // is called an even number of times.
        Blink blink(clock_, [&] { number.setVisible(number.isHidden()); });
        blink.start();
        std::vector<bool> seen;
        for (int i = 0; i < 8; ++i) {
            // Half a second from now, not an absolute time, because the clock carries the time of
            // earlier tests.
            clock_.advance_to(clock_.now() + 0.5);
            seen.push_back(!number.isHidden());
        }
        // Six toggles, one each half second, take the number from visible back to visible at the
        // third second; the last two steps show that it then stays. The outer parentheses keep the
        // macro from splitting the list at its commas.
        QCOMPARE(seen, (std::vector<bool>{false, true, false, true, false, true, true, true}));
    }

    void a_profile_is_registered_read_back_and_keyed() {
        QTemporaryDir dir;
        const Storage storage(dir.filePath("app"), dir.filePath("private"), dir.filePath("docs"));
        // Collects what the profiles report. It has to be empty at the end, so neither a missing
        // file nor an incomplete form counts as something to log.
        QStringList log;
        int presses = 0;
        // Each call builds a new Profile on the same storage, like a restart of the program:
        // whatever it knows after load() came from the file.
        auto make = [&] {
            return std::make_unique<Profile>(
                storage, stage_.get(), offstage_.get(), [&](const QString& l) { log << l; },
                [&] { ++presses; });
        };
        auto profile = make();
        QVERIFY(!profile->load());  // none yet
        profile->show_panel();
        QVERIFY(profile->panel_shown());
        // The button only calls the callback. Registering is a separate call, made below by the
        // test itself.
        profile->reg_btn()->click();
        QCOMPARE(presses, 1);
        profile->reg_name()->setText("Ann");
        QVERIFY(!profile->register_user());  // no e-mail: nothing written
        QVERIFY(!QFile::exists(dir.filePath("private/vimbrel/vimbrel_user.xml")));
        profile->reg_email()->setText("ann@x.org");
        QVERIFY(profile->register_user());
        QVERIFY(!profile->panel_shown());
        QCOMPARE(profile->user().key.size(), 64);
        const QString file = dir.filePath("private/vimbrel/vimbrel_user.xml");
        // Neither the group nor others may read the file, which also holds the key. Permissions()
        // is the empty set of flags.
        QCOMPARE(QFile::permissions(file) & (QFile::ReadOther | QFile::ReadGroup),
                 QFileDevice::Permissions());

        auto again = make();
        QVERIFY(again->load());
        QCOMPARE(again->user().name, QString("Ann"));
        QCOMPARE(again->user().email, QString("ann@x.org"));
        QCOMPARE(again->user().key, profile->user().key);

        // A profile from before upload keys: the key is made once and kept in the file.
        QVERIFY(Storage::write_file(file, "<user><name>Bo</name><email>b@c.d</email></user>"));
        auto old = make();
        QVERIFY(old->load());
        // Loading alone does not make a key; that is left to ensure_upload_key().
        QVERIFY(old->user().key.isEmpty());
        QString error;
        QVERIFY(old->ensure_upload_key(&error));
        const QString key = old->user().key;
        // A second call must keep the key it finds instead of making another.
        QVERIFY(old->ensure_upload_key(&error));
        QCOMPARE(old->user().key, key);
        // A fresh profile reads the same key, which shows that it was written to the file and not
        // just held in memory.
        auto reread = make();
        QVERIFY(reread->load());
        QCOMPARE(reread->user().key, key);
        QVERIFY(log.isEmpty());
    }
};

// Supplies main() with an application object, which widgets need. The moc file is included below
// because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestShellParts)
#include "test_shell_parts.moc"
