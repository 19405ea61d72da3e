/*
 * Turns each load into a Request shared by the caller's handle, the clock callback and, except for
 * text, one of the host's lists. It ends through finish() or fail_request(), called from a
 * scheduled callback or from the test's complete_ and fail_ methods, and pending() lets only the
 * first ending through. The index those methods take is a position in call order. Sounds played
 * and streams opened are recorded too.
 */
#include "fake_host.h"

#include "document/document.h"

namespace fake {

namespace {

// Dropping the handle cancels an unfinished load, so its callbacks no longer run. The request
// lives on through the other shared pointers, where a test can still read its cancelled flag.
template <typename T>
struct Handle : tavik::Load {
    explicit Handle(std::shared_ptr<Request<T>> r) : req(std::move(r)) {}
    ~Handle() override { cancel(); }
    void cancel() override {
        if (req && !req->finished) req->cancelled = true;
    }
    std::shared_ptr<Request<T>> req;
};

// Runs a request's completion once, from a copy, so the engine may drop the handle inside it.
template <typename T, typename V>
void finish(const std::shared_ptr<Request<T>>& r, V value) {
    if (!r->pending()) return;
    // Set before the callback runs: a handle dropped inside it then leaves cancelled false, and a
    // nested finish() returns at the check above.
    r->finished = true;
    auto done = r->cb.done;
    if (done) done(std::move(value));
}

template <typename T>
void fail_request(const std::shared_ptr<Request<T>>& r, const std::string& error) {
    if (!r->pending()) return;
    r->finished = true;
    auto failed = r->cb.failed;
    if (failed) failed(error);
}

// Leaves the request pending, so it may be called repeatedly until the load ends or is cancelled.
template <typename T>
void progress(const std::shared_ptr<Request<T>>& r, std::int64_t loaded, std::int64_t total) {
    if (!r->pending()) return;
    auto fn = r->cb.progress;
    if (fn) fn(loaded, total);
}

}  // namespace

void Stream::set_buffer_time(double s) {
    buffer_time_ = s;
    calls.push_back("buffer_time " + vimbrel::format_number(s));
}

void Stream::play(const std::string& address) {
    calls.push_back("play " + address);
}

// Calls a copy, so the callback may replace itself through on_metadata() while running. With no
// callback set, the report is lost rather than kept.
void Stream::send_metadata(double duration_seconds) {
    auto fn = metadata_;
    if (fn) fn({duration_seconds, 640, 360});
}

void Stream::send_status(tavik::VideoStatus s) {
    auto fn = status_;
    if (fn) fn(s);
}

tavik::LoadPtr Host::load_image(const std::string& address, const tavik::ImageHint& hint,
                                tavik::LoadCallbacks<tavik::ImagePtr> cb) {
    auto r = std::make_shared<Request<tavik::ImagePtr>>();
    r->address = address;
    r->hint = hint;
    r->cb = std::move(cb);
    images.push_back(r);
    if (automatic(address)) {
        // Failure and size are looked up now, so changing fail or picture_size afterwards affects
        // later requests only.
        bool failing = fail.count(address) > 0;
        auto size = picture_size.count(address) ? picture_size.at(address) : std::pair{800, 480};
        // The callback shares ownership of the request, so it stays valid after the handle is
        // dropped; finish() and fail_request() then find it cancelled and call nothing.
        clock_.schedule_at(clock_.now(), [r, failing, size] {
            if (failing)
                fail_request(r, "not found");
            else
                finish(r, std::make_shared<Picture>(size.first, size.second));
        });
    }
    return std::make_unique<Handle<tavik::ImagePtr>>(r);
}

tavik::LoadPtr Host::load_sound(const std::string& address,
                                tavik::LoadCallbacks<tavik::SoundPtr> cb) {
    auto r = std::make_shared<Request<tavik::SoundPtr>>();
    r->address = address;
    r->cb = std::move(cb);
    sounds.push_back(r);
    if (automatic(address)) {
        bool failing = fail.count(address) > 0;
        clock_.schedule_at(clock_.now(), [r, failing] {
            if (failing)
                fail_request(r, "not found");
            else
                finish(r, std::make_shared<SoundFile>(r->address));
        });
    }
    return std::make_unique<Handle<tavik::SoundPtr>>(r);
}

// Unlike the other loads, this ignores manual, hold and fail and joins no list. An address found
// in texts succeeds, even with an empty text; any other fails.
tavik::LoadPtr Host::load_text(const std::string& address, tavik::LoadCallbacks<std::string> cb) {
    auto r = std::make_shared<Request<std::string>>();
    r->cb = std::move(cb);
    auto text = texts.find(address);
    if (text != texts.end())
        clock_.schedule_at(clock_.now(), [r, t = text->second] { finish(r, t); });
    else
        clock_.schedule_at(clock_.now(), [r] { fail_request(r, "no text in the fake host"); });
    return std::make_unique<Handle<std::string>>(r);
}

tavik::LoadPtr Host::load_bytes(const std::string& address,
                                tavik::LoadCallbacks<std::vector<std::uint8_t>> cb) {
    auto r = std::make_shared<Request<std::vector<std::uint8_t>>>();
    r->address = address;
    r->cb = std::move(cb);
    fetches.push_back(r);
    if (automatic(address)) {
        bool failing = fail.count(address) > 0;
        clock_.schedule_at(clock_.now(), [r, failing] {
            if (failing)
                fail_request(r, "not found");
            else
                finish(r, std::vector<std::uint8_t>(16, 0xFF));
        });
    }
    return std::make_unique<Handle<std::vector<std::uint8_t>>>(r);
}

// at() throws std::out_of_range for an index with no request, while a request already ended or
// cancelled is skipped silently. The other complete_, fail_ and progress_ methods behave alike.
void Host::complete_fetch(std::size_t i) {
    finish(fetches.at(i), std::vector<std::uint8_t>(16, 0xFF));
}
void Host::fail_fetch(std::size_t i, const std::string& error) {
    fail_request(fetches.at(i), error);
}
void Host::progress_fetch(std::size_t i, std::int64_t loaded, std::int64_t total) {
    progress(fetches.at(i), loaded, total);
}

void Host::complete_image(std::size_t i, int w, int h) {
    finish(images.at(i), std::make_shared<Picture>(w, h));
}
void Host::fail_image(std::size_t i, const std::string& error) {
    fail_request(images.at(i), error);
}
void Host::progress_image(std::size_t i, std::int64_t loaded, std::int64_t total) {
    progress(images.at(i), loaded, total);
}
void Host::complete_sound(std::size_t i) {
    finish(sounds.at(i), std::make_shared<SoundFile>(sounds.at(i)->address));
}
void Host::fail_sound(std::size_t i, const std::string& error) {
    fail_request(sounds.at(i), error);
}
void Host::progress_sound(std::size_t i, std::int64_t loaded, std::int64_t total) {
    progress(sounds.at(i), loaded, total);
}

// A null sound is recorded with an empty address, and the pan is dropped. The starting volume is
// the first entry in the channel's volumes, before those of set_volume(). The record shares the
// channel with the caller, so later changes show in plays.
std::shared_ptr<tavik::SoundChannel> Host::play_sound(const tavik::SoundPtr& sound, double start,
                                                      int loops, double volume, double, int slot) {
    auto ch = std::make_shared<Channel>();
    ch->volumes.push_back(volume);
    plays.push_back({sound ? sound->address() : std::string(), start, loops, slot, ch});
    return ch;
}

tavik::VideoStreamPtr Host::open_video_stream() {
    auto s = std::make_shared<Stream>(static_cast<int>(streams.size()) + 1);
    streams.push_back(s);
    return s;
}

tavik::TextLayout Host::layout_text(const std::string& utf8, const tavik::TextStyle& style,
                                    double box_width, bool) {
    // One box per byte, 0.6 em wide, on one line: enough for code that only needs boxes.
    tavik::TextLayout out;
    // With size 20 each byte is 12 wide: "a b" gets boxes at x = 0, 12 and 24 and ends at 36. A
    // two-byte UTF-8 character takes two boxes.
    const double adv = style.size * 0.6;
    double x = 0;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        tavik::GlyphBox g;
        g.byte_offset = i;
        g.byte_length = 1;
        g.text = utf8.substr(i, 1);
        g.advance = {x, 0, adv, style.size};
        g.ink = utf8[i] == ' ' ? tavik::Rect{} : tavik::Rect{x, 0, adv, style.size};
        out.glyphs.push_back(g);
        x += adv;
    }
    // A box_width of zero or less falls back to the text's own width, 36 in that example.
    out.box = {0, 0, box_width > 0 ? box_width : x, style.size};
    out.ink = {0, 0, x, style.size};
    return out;
}

int Host::count(const std::string& line) const {
    int n = 0;
    for (const auto& l : logs) n += l.text == line;
    return n;
}

std::optional<double> Host::time_of(const std::string& line) const {
    for (const auto& l : logs)
        if (l.text == line) return l.time;
    return std::nullopt;
}

std::vector<std::string> Host::starting_with(const std::string& prefix) const {
    std::vector<std::string> out;
    // Searching backwards from position 0 can match only at the start of the line.
    for (const auto& l : logs)
        if (l.text.rfind(prefix, 0) == 0) out.push_back(l.text);
    return out;
}

std::vector<std::string> Host::image_addresses() const {
    std::vector<std::string> out;
    for (const auto& r : images) out.push_back(r->address);
    return out;
}

std::vector<std::string> Host::fetch_addresses() const {
    std::vector<std::string> out;
    for (const auto& r : fetches) out.push_back(r->address);
    return out;
}

}  // namespace fake
