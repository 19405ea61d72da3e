// A host for engine tests: records everything the engine asks of it and completes loads when the
// test says so (or, by default, on the next engine frame), so every step of a show is asserted
// exactly on a virtual clock.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tavik/anim/clock.h"
#include "tavik/host.h"
#include "tavik/host_clip.h"

namespace fake {

struct Picture : tavik::Image {
    Picture(int w, int h) : w(w), h(h) {}
    int width() const override { return w; }
    int height() const override { return h; }
    int w, h;
};

struct SoundFile : tavik::Sound {
    explicit SoundFile(std::string a, double len = 60) : addr(std::move(a)), len(len) {}
    double length_seconds() const override { return len; }
    const std::string& address() const override { return addr; }
    std::string addr;
    double len;
};

struct Channel : tavik::SoundChannel {
    void set_volume(double v, double) override { volumes.push_back(v); }
    void stop() override { stopped = true; }
    std::vector<double> volumes;
    bool stopped = false;
};

struct SoundPlay {
    std::string address;
    double start = 0;
    int loops = 0, slot = 0;
    std::shared_ptr<Channel> channel;
};

// A stream whose metadata and status reports the test sends.
class Stream : public tavik::VideoStream {
  public:
    explicit Stream(int id) : id_(id) {}
    int id() const override { return id_; }
    void set_buffer_time(double s) override;
    double buffer_time() const override { return buffer_time_; }
    void play(const std::string& address) override;
    void pause() override { calls.push_back("pause"); }
    void resume() override { calls.push_back("resume"); }
    void close() override { calls.push_back("close"); }
    std::int64_t bytes_loaded() const override { return bytes_loaded_; }
    std::int64_t bytes_total() const override { return bytes_total_; }
    void on_metadata(std::function<void(const tavik::VideoMetadata&)> fn) override {
        metadata_ = std::move(fn);
    }
    void on_status(std::function<void(tavik::VideoStatus)> fn) override { status_ = std::move(fn); }

    void send_metadata(double duration_seconds);
    void send_status(tavik::VideoStatus s);
    bool listens_to_status() const { return static_cast<bool>(status_); }

    // "buffer_time 10", "play ADDRESS", "pause", "resume", "close", in call order.
    std::vector<std::string> calls;
    std::int64_t bytes_loaded_ = 0, bytes_total_ = 0;

  private:
    int id_;
    double buffer_time_ = 0.1;
    std::function<void(const tavik::VideoMetadata&)> metadata_;
    std::function<void(tavik::VideoStatus)> status_;
};

template <typename T>
struct Request {
    std::string address;
    tavik::ImageHint hint;  // images only
    tavik::LoadCallbacks<T> cb;
    bool cancelled = false;
    bool finished = false;
    bool pending() const { return !cancelled && !finished; }
};

struct LogLine {
    double time;
    std::string text;
};

class Host : public tavik::Host {
  public:
    explicit Host(tavik::Clock& clock) : clock_(clock) {}

    // Loads complete by themselves on the next engine frame unless `manual` is set or their
    // address is listed in `hold`; addresses in `fail` fail instead.
    bool manual = false;
    std::set<std::string> hold, fail;
    std::map<std::string, std::pair<int, int>> picture_size;  // default 800x480
    std::map<std::string, std::string> texts;                 // what load_text serves

    std::vector<std::shared_ptr<Request<tavik::ImagePtr>>> images;
    // load_bytes requests (the pre-fetch's pictures): they complete and fail as images do.
    std::vector<std::shared_ptr<Request<std::vector<std::uint8_t>>>> fetches;
    // Every plan_images() call, in order.
    std::vector<std::vector<tavik::PlannedImage>> plans;
    std::vector<std::shared_ptr<Request<tavik::SoundPtr>>> sounds;
    std::vector<SoundPlay> plays;
    std::vector<std::shared_ptr<Stream>> streams;
    std::vector<LogLine> logs;

    // Test-driven completion of request i.
    void complete_image(std::size_t i, int w, int h);
    void fail_image(std::size_t i, const std::string& error = "not found");
    void progress_image(std::size_t i, std::int64_t loaded, std::int64_t total = -1);
    void complete_fetch(std::size_t i);
    void fail_fetch(std::size_t i, const std::string& error = "not found");
    void progress_fetch(std::size_t i, std::int64_t loaded, std::int64_t total = -1);
    void complete_sound(std::size_t i);
    void fail_sound(std::size_t i, const std::string& error = "not found");
    void progress_sound(std::size_t i, std::int64_t loaded, std::int64_t total = -1);

    // Log queries.
    bool has(const std::string& line) const { return count(line) > 0; }
    int count(const std::string& line) const;
    // Time of the first line equal to `line`; nullopt when never logged.
    std::optional<double> time_of(const std::string& line) const;
    // Lines starting with `prefix`, in order.
    std::vector<std::string> starting_with(const std::string& prefix) const;
    std::vector<std::string> image_addresses() const;
    std::vector<std::string> fetch_addresses() const;

    tavik::LoadPtr load_image(const std::string& address, const tavik::ImageHint& hint,
                              tavik::LoadCallbacks<tavik::ImagePtr> cb) override;
    tavik::LoadPtr load_sound(const std::string& address,
                              tavik::LoadCallbacks<tavik::SoundPtr> cb) override;
    tavik::LoadPtr load_text(const std::string& address,
                             tavik::LoadCallbacks<std::string> cb) override;
    tavik::LoadPtr load_bytes(const std::string& address,
                              tavik::LoadCallbacks<std::vector<std::uint8_t>> cb) override;
    void plan_images(std::vector<tavik::PlannedImage> plan) override {
        plans.push_back(std::move(plan));
    }
    std::shared_ptr<tavik::SoundChannel> play_sound(const tavik::SoundPtr& sound, double start,
                                                    int loops, double volume, double pan,
                                                    int slot) override;
    tavik::VideoStreamPtr open_video_stream() override;
    tavik::TextLayout layout_text(const std::string& utf8, const tavik::TextStyle& style,
                                  double box_width, bool centre) override;
    void log(const std::string& line) override { logs.push_back({clock_.now(), line}); }

  private:
    bool automatic(const std::string& address) const { return !manual && !hold.count(address); }
    tavik::Clock& clock_;
};

// A host clip that records what the engine does to it.
struct Clip : tavik::HostClip {
    void set_visible(bool v) override {
        visible = v;
        visibility.push_back(v);
    }
    void dispatch_event(const std::string& type) override { events.push_back(type); }
    std::optional<bool> visible;
    std::vector<bool> visibility;
    std::vector<std::string> events;
};

}  // namespace fake
