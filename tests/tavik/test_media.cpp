// Media: addresses, the standalone pre-fetch and its progress bar, fitting and placing a picture,
// and videos, with what happens when a file does not arrive.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>

#include "show_rig.h"

using rig::Rig;
using rig::Slide;
using tavik::VideoStatus;

namespace {

// Plays slide shows on a fake host and a hand-driven clock, then checks the addresses asked for,
// where pictures land on the stage, and how far the pre-fetch has come. In standalone mode the
// player fetches every picture and video, then the music, before slide 0 loads; in-app it starts
// slide 0 at once. Tests that set manual keep loads open until they report progress, completion or
// failure themselves, so the order of those calls is the scenario. Sizes are in bytes here, while
// the player counts in MB.
constexpr long long MB = 1048576;

// In-app the stored URL comes back untouched. Standalone keeps the bare file name, escapes it and
// puts the folder in front. The music entries "Continue" and "No Music Selected" are markers, not
// files, so they must pass through without folder or escaping.
TEST(Addresses, InAppUsesTheStoredUrlStandaloneTheEscapedNameInTheSourceFolder) {
    // Two non-ASCII characters on either side of U+00FF: the first becomes the short form %E9, the
    // second needs the long form %u4E2D.
    Slide odd = Slide::image("file:///p/a b \xC3\xA9\xE4\xB8\xAD.jpg");
    Slide sneaky = Slide::image("file:///p/x.jpg").music("file:///p/m 1.mp3");
    // Only the last part of the name survives standalone, giving rsc/secret.jpg. In-app this
    // setting is not consulted: case {true, 1} still expects the stored x.jpg.
    sneaky.settings.media_name = "../../secret.jpg";
    auto doc = rig::show({odd, sneaky, Slide::image("c.jpg").music("Continue"),
                          Slide::image("d.jpg").music("No Music Selected")});
    struct Case {
        bool in_app;
        int n;
        std::string media, sound;
    };
    const Case cases[] = {
        {true, 0, "file:///p/a b \xC3\xA9\xE4\xB8\xAD.jpg", "No Music Selected"},
        {true, 1, "file:///p/x.jpg", "file:///p/m 1.mp3"},
        {false, 0, "rsc/a%20b%20%E9%u4E2D.jpg", "No Music Selected"},
        {false, 1, "rsc/secret.jpg", "rsc/m%201.mp3"},  // a name never leaves the folder
        {false, 2, "rsc/c.jpg", "Continue"},
        {false, 3, "rsc/d.jpg", "No Music Selected"},
    };
    Rig r;
    // Both players read the same document, so any difference in the results comes from the in-app
    // flag and the folder alone.
    tavik::XMLPlayer in_app(nullptr, nullptr, nullptr, r.stage, doc, true);
    tavik::XMLPlayer standalone(nullptr, nullptr, nullptr, r.stage, doc, false, "rsc/");
    for (const auto& c : cases) {
        auto& p = c.in_app ? in_app : standalone;
        EXPECT_EQ(p.get_media_path(c.n), c.media) << c.n;
        EXPECT_EQ(p.get_sound_path(c.n), c.sound) << c.n;
    }
    // Letters, digits and @*_+-./ stay as they are; other characters up to U+00FF become %XX and
    // higher ones %uXXXX. For the pair, U+1F600 less 0x10000 is 0xF600: its top ten bits, 0x3D,
    // give D83D and its low ten, 0x200, give DE00.
    const std::pair<std::string, std::string> escapes[] = {
        {"@*_+-./azAZ09", "@*_+-./azAZ09"},
        {"a&b~\x7F%", "a%26b%7E%7F%25"},
        {"\xC3\xA9\xEF\xBF\xBF", "%E9%uFFFF"},
        {"\xF0\x9F\x98\x80", "%uD83D%uDE00"},  // beyond U+FFFF: its two UTF-16 units
        {"\xF4\x8F\xBF\xBF", "%uDBFF%uDFFF"},
        // Not UTF-8 (stray, truncated, overlong, a surrogate, beyond U+10FFFF): each byte itself.
        {"\xFF", "%FF"},
        {"a\xC3", "a%C3"},
        {"\xE0\x80\x80", "%E0%80%80"},
        {"\xED\xA0\x80", "%ED%A0%80"},
        {"\xF5\x80\x80\x80", "%F5%80%80%80"},
    };
    for (const auto& [text, escaped] : escapes) EXPECT_EQ(tavik::XMLPlayer::escape(text), escaped);
}

// One picture size with its alignment and the expected placement on the 800x480 stage. An
// alignment of -1 shows the left or top edge, 0 the middle, 1 the right or bottom edge.
struct FitCase {
    int w, h;
    bool fit;
    int ax, ay;
    double x, y, width, height;
};

// Fitting takes the smaller of 800/w and 480/h, filling the larger. For 1600x800 these are 0.5 and
// 0.6: fitted it is 800x400 with y = (480 - 400) / 2 = 40, filled it is 960x480 with 160 units of
// overflow, so x is 0, -80 or -160 by alignment. A fitted picture ignores alignment and is
// centred.
TEST(Fitting, PicturesAreFittedOrFilledThenAligned) {
    const FitCase cases[] = {
        {1600, 800, true, 0, 0, 0, 40, 800, 400},
        {1600, 800, false, 0, 0, -80, 0, 960, 480},
        {1600, 800, false, -1, 1, 0, 0, 960, 480},  // ay has no overflow to choose from
        {1600, 800, false, 1, 0, -160, 0, 960, 480},
        {1000, 1000, true, 1, 1, 160, 0, 480, 480},  // narrower than the stage: centred
        {1000, 1000, false, 0, 0, 0, -160, 800, 800},
        {1000, 1000, false, 0, -1, 0, 0, 800, 800},
        {1000, 1000, false, 0, 1, 0, -320, 800, 800},
        {1200, 720, true, 1, 1, 0, 0, 800, 480},
        {1200, 720, false, -1, -1, 0, 0, 800, 480},
        // Natural size times scale misses the stage's side by a last bit here: still no overflow.
        {1060, 1060, false, 1, 1, 0, -320, 800, 800},
        {1208, 604, false, -1, 1, 0, 0, 960, 480},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << (c.fit ? " fit" : " fill")
                                          << " ax " << c.ax << " ay " << c.ay);
        Slide s = Slide::image("p.jpg").align(c.ax, c.ay).effect("None", 2);
        // Filling is the default, so only the fit cases change the slide.
        if (c.fit) s.fitted();
        Rig r;
        r.host.picture_size["p.jpg"] = {c.w, c.h};
        r.play(rig::show({s}));
        // Long enough for slide 0's entry step, which puts the picture into its holder.
        r.run_to(0.3);
        const auto& img = r.player->holder(0)->top_child();
        // Stops here if the top child is some other node, as the geometry below would then
        // describe the wrong thing.
        ASSERT_EQ(img->name, "image_0");
        // The comparison allows only a few last-place units, which near zero is next to nothing. A
        // rounding remainder taken for overflow would therefore fail the cases that expect exactly
        // 0.
        EXPECT_DOUBLE_EQ(img->x, c.x);
        EXPECT_DOUBLE_EQ(img->y, c.y);
        EXPECT_DOUBLE_EQ(img->width(), c.width);
        EXPECT_DOUBLE_EQ(img->height(), c.height);
        // The host decodes at the shown size: covered unless fitted.
        EXPECT_EQ(r.host.images[0]->hint.cover, !c.fit);
        EXPECT_EQ(r.host.images[0]->hint.zoom, 1);
        EXPECT_TRUE(r.host.has("Inside renderElement: Trying to addchild Image scaled to: " +
                               vimbrel::format_number(img->scale_x)));
    }
    Rig r;
    r.play(rig::show({Slide::image("z.jpg").effect("zoom-in", 2)}));
    // A zoom-in slide asks for zoom 2 where effect "None" asked for 1 above.
    EXPECT_EQ(r.host.images[0]->hint.zoom, 2);
}

// The host is told every picture the show will load, in playing order and with the hints the
// loads give, so it may decode them ahead; videos have none. Each start plans again.
TEST(ImageFitting, EveryPictureIsPlannedInPlayingOrderWithItsLoadsHint) {
    for (bool in_app : {true, false}) {
        SCOPED_TRACE(in_app ? "in-app" : "standalone");
        Rig r;
        const std::string dir = in_app ? "" : "rsc/";
        r.play(rig::show({Slide::image("a.jpg").effect("zoom-in", 2), Slide::video("v.mp4", 2),
                          Slide::image("b.jpg").fitted()}),
               in_app);
        // One start makes one plan, complete before any later slide has loaded.
        ASSERT_EQ(r.host.plans.size(), 1u);
        const auto plan = r.host.plans[0];  // a copy: closing plans again
        ASSERT_EQ(plan.size(), 2u);
        EXPECT_EQ(plan[0].address, dir + "a.jpg");
        EXPECT_EQ(plan[1].address, dir + "b.jpg");
        EXPECT_EQ(plan[0].hint.zoom, 2);
        EXPECT_FALSE(plan[1].hint.cover);
        r.run_to(100);  // standalone: the video's pre-fetch ends after its 30 s stall
        // Two loads for three slides: the video goes through a stream and must not show up here,
        // or the index into the plan would slip.
        ASSERT_EQ(r.host.images.size(), 2u);
        for (std::size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(r.host.images[i]->address, plan[i].address);
            // Address and hint must both match, since a picture decoded ahead under another hint
            // would not be the one the slide asks for.
            EXPECT_TRUE(r.host.images[i]->hint == plan[i].hint);
        }
    }
}

// ---- pre-fetch ----------------------------------------------------------------------------------

TEST(Prefetch, MediaThenMusicInSlideOrderWithTheBarFromTheSizes) {
    Rig r;
    r.host.manual = true;
    // Pictures add up to 1 + 1 + 0.5 + 0 MB and music to 0.5 twice, as m1.mp3 counts for slide 0
    // and again for slide 3. That makes the 3.5 MB total; "Continue" and "No Music Selected" add
    // nothing.
    auto& p = r.play(rig::show({Slide::image("a.jpg", MB).music("m1.mp3", MB / 2),
                                Slide::image("b.jpg", MB).music("Continue"),
                                Slide::image("c.jpg", MB / 2).music("No Music Selected"),
                                Slide::image("d.jpg", 0).music("m1.mp3", MB / 2)}),
                     false);
    EXPECT_DOUBLE_EQ(p.cumulative_mb(), 3.5);
    ASSERT_TRUE(p.bar());
    EXPECT_EQ(p.bar()->parent(), r.stage.root().get());
    // The bar is 400 wide at full length, so x = (800 - 400) / 2 centres it.
    EXPECT_EQ(p.bar()->x, 200);
    EXPECT_EQ(p.bar()->y, 250);
    EXPECT_EQ(p.bar_done()->width(), 0);

    r.host.progress_fetch(0, MB / 4);
    EXPECT_EQ(p.bar_done()->width(), 29);  // ceil(0.25 / 3.5 * 400) = ceil(28.57)
    r.host.complete_fetch(0);
    r.host.complete_fetch(1);
    r.host.progress_fetch(2, MB / 2);  // 2.5 MB of 3.5
    // Widths are rounded up: 2.5 / 3.5 * 400 = 285.7 gives 286.
    EXPECT_EQ(p.bar_done()->width(), 286);
    EXPECT_TRUE(r.host.has(" e.bytesLoaded=524288"));
    EXPECT_TRUE(r.host.has(" event_downloaded_mb=0.5"));
    EXPECT_TRUE(r.host.has(" downloaded_mb_calc=2.5"));
    EXPECT_TRUE(r.host.has("bar.bar_done.width=286"));
    r.host.complete_fetch(2);
    // The picture of size 0 is still fetched and must complete before the music pass can begin,
    // though it moves the bar by nothing.
    r.host.complete_fetch(3);
    EXPECT_TRUE(r.host.images.empty()) << "a picture decoded by the pre-fetch";
    // Music pass: only new music is fetched; the same file twice is fetched and counted twice.
    EXPECT_EQ(r.host.starting_with("Inside CacheMusic: Trying to load:"),
              (std::vector<std::string>{"Inside CacheMusic: Trying to load:rsc/m1.mp3"}));
    // Music loads one at a time: the second request appears only once the first has completed.
    r.host.complete_sound(0);
    ASSERT_EQ(r.host.sounds.size(), 2u);
    r.host.progress_sound(1, MB);           // more than the document said: the bar is not capped
    EXPECT_EQ(p.bar_done()->width(), 458);  // ceil((3 + 1) / 3.5 * 400)
    // Bytes beyond the total do not end the pre-fetch; only the completion of the last file does.
    EXPECT_FALSE(p.cache_complete());
    r.host.complete_sound(1);

    EXPECT_TRUE(p.cache_complete());
    EXPECT_EQ(p.bar()->parent(), nullptr);
    EXPECT_TRUE(r.host.has("loadElement :slide0"));
    // The pre-fetch reads the files; only the slides' own loads decode them.
    EXPECT_EQ(r.host.fetch_addresses(),
              (std::vector<std::string>{"rsc/a.jpg", "rsc/b.jpg", "rsc/c.jpg", "rsc/d.jpg"}));
    // Four files were fetched, yet only slide 0's picture has been loaded as an image, by the
    // slide itself once the show began.
    EXPECT_EQ(r.host.image_addresses(), (std::vector<std::string>{"rsc/a.jpg"}));
    EXPECT_EQ(r.host.starting_with("Inside cacheElement: Trying to load image: ").size(), 4u);
}

TEST(Prefetch, TheBarOfTheExample) {
    Rig r;
    r.host.manual = true;
    auto& p = r.play(rig::show({Slide::image("a.jpg", MB), Slide::image("b.jpg", MB)}), false);
    r.host.complete_fetch(0);
    r.host.progress_fetch(1, MB / 2);
    // (1 + 0.5) MB of 2 MB is three quarters of 400.
    EXPECT_EQ(p.bar_done()->width(), 300);
}

TEST(Prefetch, AVideoIsBufferedWholeThenPausedAndPlayedFromTheSameStream) {
    Rig r;
    r.host.manual = true;
    auto& p = r.play(rig::show({Slide::video("v.mp4", 12, 2 * MB), Slide::image("b.jpg", 2 * MB)}),
                     false);
    ASSERT_EQ(r.host.streams.size(), 1u);
    auto& s = *r.host.streams[0];
    EXPECT_EQ(s.calls, std::vector<std::string>{"play rsc/v.mp4"});
    s.send_metadata(12);
    // The buffer is made as long as the whole clip, so a buffer-full report means the entire video
    // has arrived, not just its first moments.
    EXPECT_EQ(s.buffer_time(), 12);
    s.bytes_loaded_ = MB;
    r.run_to(0.1);  // the poll refreshes the bar
    // 1 MB of the 4 MB total, the picture's 2 MB included.
    EXPECT_EQ(p.bar_done()->width(), 100);
    s.send_status(VideoStatus::BufferEmpty);  // only printed
    EXPECT_TRUE(r.host.fetches.empty());
    s.send_status(VideoStatus::BufferFull);
    // Buffering needs the stream to play, so it is paused as soon as it is full and waits for its
    // slide.
    EXPECT_EQ(s.calls.back(), "pause");
    // With the listener gone, later reports from this stream, which plays again in its slide,
    // cannot push the pre-fetch forward a second time.
    EXPECT_FALSE(s.listens_to_status());
    ASSERT_EQ(r.host.fetches.size(), 1u);  // went on with slide 1
    // A finished video counts with its size from the document, 2 MB, although the stream last
    // reported 1 MB.
    EXPECT_DOUBLE_EQ(p.downloaded_mb(), 2);
    const auto polls = r.host.starting_with(" e.bytesLoaded=").size();
    r.run_to(1);
    EXPECT_EQ(r.host.starting_with(" e.bytesLoaded=").size(), polls)
        << "polling after the buffer filled";

    r.host.complete_fetch(0);
    const double start = r.clock.now();
    r.run_to(start + 0.25);  // entry step of slide 0
    // Still one stream: the slide takes over the buffered one, and opening another would load the
    // video again.
    EXPECT_EQ(r.host.streams.size(), 1u);
    EXPECT_EQ(s.calls.back(), "play rsc/v.mp4");
    const auto& surface = p.holder(0)->top_child();
    ASSERT_EQ(surface->name, "video_0");
    EXPECT_EQ(std::get<tavik::VideoContent>(surface->content).stream.get(), &s);
    EXPECT_DOUBLE_EQ(surface->width(), 800);
    EXPECT_DOUBLE_EQ(surface->height(), 480);
}

TEST(Prefetch, InAppAVideoOpensItsOwnStreamAtTheEntryStep) {
    Rig r;
    r.play(rig::show({Slide::video("file:///v.mp4", 5)}));
    // In-app there is no pre-fetch, so nothing is opened before the entry step.
    EXPECT_TRUE(r.host.streams.empty());
    r.run_to(0.2);
    ASSERT_EQ(r.host.streams.size(), 1u);
    r.host.streams[0]->send_metadata(5);
    EXPECT_EQ(r.host.streams[0]->calls,
              (std::vector<std::string>{"play file:///v.mp4", "buffer_time 5"}));
}

// ---- what the pre-fetch does when a file does not arrive
// ------------------------------------------

TEST(PrefetchFailures, EveryFailureIsCountedAsDoneAndThePrefetchEnds) {
    // The trouble runs after the show has started, on its first open load; the log line shows
    // which path dealt with it.
    struct Case {
        const char* name;
        Slide slide;
        std::function<void(Rig&)> trouble;
        std::string logged;
    };
    const Case cases[] = {
        {"a picture that cannot be fetched", Slide::image("a.jpg", MB),
         [](Rig& r) { r.host.fail_fetch(0, "gone"); },
         "cacheElement: cannot load rsc/a.jpg (gone); counting it as done"},
        {"music that cannot be fetched", Slide::image("a.jpg", MB).music("m.mp3", MB),
         [](Rig& r) {
             r.host.complete_fetch(0);
             r.host.fail_sound(0);
         },
         "CacheMusic: cannot load rsc/m.mp3 (not found); counting it as done"},
        {"a video that fails", Slide::video("v.mp4", 4, MB),
         [](Rig& r) { r.host.streams[0]->send_status(VideoStatus::Failed); },
         "netstat: cannot load rsc/v.mp4 (the video cannot be opened or decoded); counting it as "
         "done"},
        {"a video read to its end without a buffer-full report", Slide::video("v.mp4", 4, MB),
         [](Rig& r) { r.host.streams[0]->send_status(VideoStatus::Stopped); },
         "netstat: slide 0 read to its end; going on"},
        {"a video that stalls for 30 s", Slide::video("v.mp4", 4, MB),
         [](Rig& r) {
             // The count rises once and then stays put, so the checks at 29.9 s and 30.2 s enclose
             // the moment the player gives up.
             r.host.streams[0]->bytes_loaded_ = 1000;
             r.run_to(29.9);
             EXPECT_FALSE(r.player->cache_complete());
             r.run_to(30.2);
         },
         "OnVideoCacheProgress: no progress on slide 0 for 30 s; going on"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r;
        r.host.manual = true;
        auto& p = r.play(rig::show({c.slide}), false);
        c.trouble(r);
        EXPECT_TRUE(r.host.has(c.logged));
        // Whatever went wrong, the outcome is the same as after a good fetch: the bar is off the
        // stage, slide 0 loads, and no stream still reports to the pre-fetch.
        EXPECT_TRUE(p.cache_complete());
        EXPECT_EQ(p.bar()->parent(), nullptr);
        EXPECT_TRUE(r.host.has("loadElement :slide0"));
        for (const auto& s : r.host.streams) EXPECT_FALSE(s->listens_to_status());
    }
}

TEST(PrefetchFailures, MetadataWithoutADurationFallsBackToTheDocumentOrTheStream) {
    // The recorded value is the slide's duration in the document, used when the stream gives none.
    struct Case {
        double recorded;
        std::string buffer, logged;
    };
    const Case cases[] = {
        {4, "buffer_time 4",
         "onMetaData: no duration for slide 0; buffer time from the document: 4"},
        {0, "", "onMetaData: no duration for slide 0; buffer time left at 0.1"},
    };
    for (const auto& c : cases) {
        Rig r;
        r.host.manual = true;
        r.play(rig::show({Slide::video("v.mp4", c.recorded)}), false);
        auto& s = *r.host.streams[0];
        // A duration of 0 stands for a missing one. With 4 recorded the buffer time becomes 4;
        // with 0 recorded as well, it must not be set at all, so the stream keeps its 0.1.
        s.send_metadata(0);
        EXPECT_TRUE(r.host.has(c.logged));
        std::vector<std::string> expected{"play rsc/v.mp4"};
        if (!c.buffer.empty()) expected.push_back(c.buffer);
        EXPECT_EQ(s.calls, expected);
    }
}

// With a total of 0 MB the share of bytes would be a division by zero, so the bar counts finished
// files instead: one of two gives 200 of 400. Byte progress within a file moves nothing.
TEST(PrefetchFailures, SizesAddingUpToNothingShowTheShareOfFilesFetched) {
    Rig r;
    r.host.manual = true;
    auto& p = r.play(rig::show({Slide::image("a.jpg"), Slide::image("b.jpg")}), false);
    EXPECT_EQ(p.cumulative_mb(), 0);
    r.host.progress_fetch(0, 1000);
    EXPECT_EQ(p.bar_done()->width(), 0);
    r.host.complete_fetch(0);
    r.host.progress_fetch(1, 5);
    EXPECT_EQ(p.bar_done()->width(), 200);
    // Checks every width printed on the way, so a bad value between two correct ones is caught
    // too.
    for (const auto& line : r.host.starting_with("bar.bar_done.width="))
        EXPECT_TRUE(line == "bar.bar_done.width=0" || line == "bar.bar_done.width=200") << line;
}

}  // namespace
