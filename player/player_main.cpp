#include "player_main.h"

#include "player/memory_limits.h"
#include "tavik/library.h"

namespace vimbrel::player {

namespace {
std::string document_address() {
    return std::string(PlayerMain::file_dir) + PlayerMain::src_xml;
}
}  // namespace

PlayerMain::PlayerMain(tavik::Stage& stage, std::function<void(const std::string&)> report)
    : stage_(stage), report_(std::move(report)) {
    start_btn_ = tavik::make_clip("start_object");
    start_btn_->name = "start_btn";
    start_btn_->x = START_X;
    start_btn_->y = START_Y;
    stage_.root()->add_child(start_btn_);
}

PlayerMain::~PlayerMain() {
    // The request's callbacks capture this object.
    request_.reset();
}

void PlayerMain::init() {
    tavik::LoadCallbacks<std::string> cb;
    cb.done = [this](std::string text) { xml_loaded(text); };
    cb.failed = [this](const std::string& error) { onIOError(error); };
    request_ = stage_.host().load_text(document_address(), std::move(cb));
}

void PlayerMain::xml_loaded(const std::string& text) {
    try {
        vimbrel_xml_ = std::make_shared<const vimbrel::Document>(vimbrel::Document::parse(text));
    } catch (const vimbrel::ParseError& e) {
        // The button stays without effect; the line on standard error says why.
        state_ = State::inert;
        // The parser's message names the line and column.
        report_("cannot play " + document_address() + ": not a slideshow document: " + e.what());
        return;
    }
    state_ = State::ready;
    start_btn_->hand_cursor = true;
    start_btn_->on_click = [this] { OnStart(); };
}

void PlayerMain::onIOError(const std::string& error) {
    state_ = State::inert;
    report_("cannot read " + document_address() + ": " + error);
}

void PlayerMain::OnStart() {
    if (state_ != State::ready) return;
    // The click handler stays attached (it is running now); a hidden button takes no clicks and
    // the state keeps a second show from starting.
    start_btn_->visible = false;
    play_vimbrel();
}

void PlayerMain::play_vimbrel() {
    state_ = State::playing;
    engine_ = std::make_shared<tavik::XMLPlayer>(nullptr, nullptr, nullptr, stage_, vimbrel_xml_,
                                                 false, file_dir);
    engine_->set_replay_handler([this] { replay(); });
    engine_->init_preview();
}

// Called from inside the finished engine's start button: the engine allows its destruction there,
// and it goes first so the new show starts on a stage without the old one's nodes.
void PlayerMain::replay() {
    engine_.reset();
    release_free_memory();
    play_vimbrel();
}

}  // namespace vimbrel::player
