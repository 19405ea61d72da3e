// PlayerMain: the standalone player's shell. It requests the document from the folder beside the
// player, shows its start button and, once pressed, plays the document with the engine in
// standalone mode. At the end the engine shows a start button of its own; pressing it asks this
// shell for a replay, which replaces the finished engine by a new one.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "document/document.h"
#include "tavik/host.h"
#include "tavik/scene/node.h"
#include "tavik/scene/stage.h"
#include "tavik/xml_player.h"

namespace vimbrel::player {

class PlayerMain {
  public:
    enum class State { loading, ready, inert, playing };

    static constexpr const char* file_dir = "rsc/";
    static constexpr const char* src_xml = "vimbrel.sho";
    // Where the start button sits on the stage: centred on its 120 by 128 art.
    static constexpr double START_X = 340, START_Y = 176;

    // `report` receives the one line that says why the player stays inert.
    PlayerMain(tavik::Stage& stage, std::function<void(const std::string&)> report);
    ~PlayerMain();
    PlayerMain(const PlayerMain&) = delete;
    PlayerMain& operator=(const PlayerMain&) = delete;

    // Requests the document; the start button is on the stage from now on.
    void init();

    State state() const { return state_; }
    const tavik::NodePtr& start_btn() const { return start_btn_; }
    // The engine of the current show; null until the start button has been pressed.
    const std::shared_ptr<tavik::XMLPlayer>& engine() const { return engine_; }

  private:
    void xml_loaded(const std::string& text);
    void onIOError(const std::string& error);
    void OnStart();
    void play_vimbrel();
    void replay();

    tavik::Stage& stage_;
    std::function<void(const std::string&)> report_;
    State state_ = State::loading;
    tavik::NodePtr start_btn_;
    tavik::LoadPtr request_;
    std::shared_ptr<const vimbrel::Document> vimbrel_xml_;
    std::shared_ptr<tavik::XMLPlayer> engine_;
};

}  // namespace vimbrel::player
