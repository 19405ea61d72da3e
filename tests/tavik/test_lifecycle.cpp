// What an engine leaves behind: a host may destroy it from inside its "complete" event, a closed
// and destroyed engine leaves the stage and the clock as it found them, and the standalone
// player's replays keep no earlier engine alive.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "player/player_main.h"
#include "show_rig.h"

using rig::Slide;
using tavik::Key;
using tavik::VideoStatus;
using tavik::XMLPlayer;

namespace {

std::size_t node_count(const tavik::Node& node) {
    std::size_t n = 1;
    for (const auto& c : node.children()) n += node_count(*c);
    return n;
}

// A preview screen whose "complete" event runs a handler, as the editor's does.
struct PreviewScreen : fake::Clip {
    std::function<void()> on_complete;
    void dispatch_event(const std::string& type) override {
        fake::Clip::dispatch_event(type);
        auto fn = on_complete;
        if (type == "complete" && fn) fn();
    }
};

struct World {
    tavik::Clock clock{30};
    fake::Host host{clock};
    tavik::Stage stage{host, clock};
    PreviewScreen preview;
    fake::Clip icons;

    std::unique_ptr<XMLPlayer> preview_show(std::shared_ptr<const vimbrel::Document> doc) {
        auto p = std::make_unique<XMLPlayer>(&preview, nullptr, &icons, stage, std::move(doc));
        p->init_preview();
        return p;
    }
};

TEST(Lifecycle, TheHostMayDestroyTheEngineInsideItsCompleteEvent) {
    struct Case {
        const char* how;
        std::vector<Slide> slides;
        std::vector<std::string> failing;
        std::function<void(World&)> close;
    };
    const Case cases[] = {
        {"a tap",
         {Slide::image("a.jpg")},
         {},
         [](World& w) {
             w.stage.dispatch_click({1, 1});
         }},
        {"the Back key",
         {Slide::image("a.jpg")},
         {},
         [](World& w) { w.stage.dispatch_key_up(Key::Back); }},
        {"the end of the last exit", {Slide::image("a.jpg"), Slide::image("b.jpg")}, {}, {}},
        {"a failing last picture", {Slide::image("a.jpg"), Slide::image("b.jpg")}, {"b.jpg"}, {}},
        {"a failing only picture", {Slide::image("b.jpg")}, {"b.jpg"}, {}},
        {"a video that cannot play",
         {Slide::video("v.mp4", 20)},
         {},
         [](World& w) { w.host.streams.at(0)->send_status(VideoStatus::Failed); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        World w;
        w.host.fail.insert(c.failing.begin(), c.failing.end());
        const std::size_t before = node_count(*w.stage.root());
        auto player = w.preview_show(rig::show(c.slides));
        w.preview.on_complete = [&] { player.reset(); };
        w.clock.advance_to(1);
        if (c.close) c.close(w);
        w.clock.advance_to(30);
        EXPECT_FALSE(player) << "the show never closed";
        EXPECT_EQ(w.preview.events, std::vector<std::string>{"complete"});
        EXPECT_EQ(w.icons.visible, true);
        EXPECT_EQ(node_count(*w.stage.root()), before);
    }
}

// The editor keeps one stage for its whole run and builds an engine for every preview.
TEST(Lifecycle, PreviewsLeaveTheStageAndTheClockAsTheyFoundThem) {
    World w;
    auto slide = [](const char* url) {
        return Slide::image(url).theme("snowfall").music("m.mp3").tint("sepia");
    };
    const auto doc = rig::show({slide("a.jpg"), slide("b.jpg").unsynced(), slide("c.jpg")});
    const std::size_t nodes = node_count(*w.stage.root());
    const std::size_t handlers = w.clock.frame_handler_count();
    const std::size_t tasks = w.clock.pending_tasks();
    std::size_t busiest = 0;
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        auto player = w.preview_show(doc);
        // Closed at different points: during an entry, a zoom, a synced exit, or at the end.
        const double close_at = i % 2 ? 0.5 + 1.7 * i : 40;
        w.clock.advance_to(w.clock.now() + close_at);
        busiest = std::max(busiest, node_count(*w.stage.root()));
        player->ClosePreview();
        player.reset();
        w.clock.run_frames(1);  // the host's own completions of loads cancelled at close
        EXPECT_EQ(node_count(*w.stage.root()), nodes);
        EXPECT_EQ(w.clock.frame_handler_count(), handlers);
        EXPECT_EQ(w.clock.pending_tasks(), tasks);
    }
    EXPECT_GT(busiest, nodes + 50) << "the shows never had their snow on the stage";
}

// The standalone player owns its replays: pressing the engine's start button replaces the
// finished engine by a new one.
TEST(Lifecycle, ReplaysKeepOneEngineAliveAndOneShowOnTheStage) {
    World w;
    const auto doc = rig::show({Slide::image("a.jpg").theme("snowfall").music("m.mp3")});
    w.host.texts["rsc/vimbrel.sho"] = doc->to_string();
    vimbrel::player::PlayerMain shell(w.stage,
                                      [](const std::string& why) { ADD_FAILURE() << why; });
    shell.init();
    w.clock.run_frames(1);
    ASSERT_EQ(shell.state(), vimbrel::player::PlayerMain::State::ready);
    w.stage.dispatch_click({400, 240});  // the shell's start button

    std::vector<std::weak_ptr<XMLPlayer>> engines;
    std::size_t nodes_after_first = 0;
    for (int show = 0; show < 50; ++show) {
        SCOPED_TRACE(show);
        ASSERT_TRUE(shell.engine());
        engines.push_back(shell.engine());
        const double limit = w.clock.now() + 30;
        while (!shell.engine()->closed() && w.clock.now() < limit) w.clock.run_frames(1);
        ASSERT_TRUE(shell.engine()->closed());
        const std::size_t nodes = node_count(*w.stage.root());
        if (show == 0) nodes_after_first = nodes;
        EXPECT_EQ(nodes, nodes_after_first);
        w.stage.dispatch_click({400, 240});  // the engine's start button
    }
    engines.push_back(shell.engine());  // the 51st show, playing
    EXPECT_EQ(
        std::count_if(engines.begin(), engines.end(), [](const auto& e) { return !e.expired(); }),
        1);
    EXPECT_EQ(w.host.count("inside XMLPlayer constructor"), 51);
}

// A video passed over after its entry and a failing last picture: the show closes only when
// slide 0's exit, still running all the while, has ended.
TEST(Lifecycle, AFailingLastSlideWaitsForEveryExitStillRunning) {
    rig::Rig r;
    r.host.fail = {"c.jpg"};
    r.play(rig::show({Slide::image("a.jpg").exit("fly-out", 3), Slide::video("v.mp4", 20),
                      Slide::image("c.jpg")}));
    r.run_to(4.5);  // slide 1 entered at 4.2 + 0.2, while slide 0 leaves until 7.2
    ASSERT_EQ(r.host.streams.size(), 1u);
    r.host.streams[0]->send_status(VideoStatus::Failed);
    r.run_to(7.1);
    EXPECT_FALSE(r.player->closed());
    EXPECT_EQ(r.player->holder(0)->child_count(), 2u) << "slide 0's exit was cut short";
    r.run_to(7.25);
    EXPECT_TRUE(r.player->closed());
    EXPECT_EQ(r.host.count("ExitEnded :0"), 1);
}

}  // namespace
