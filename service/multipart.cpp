/*
 * Splits a form body into parts while its bytes are still arriving. feed appends each chunk to
 * buf_ and runs a state machine over it: find a delimiter, see whether it closes the body, gather
 * a part's headers, then pass content on until the next delimiter. start_part announces a part
 * through on_part_ before on_data_ gets its first bytes. What cannot be decided yet stays in buf_,
 * so a delimiter or header may be cut anywhere between two chunks. After a false return the caller
 * must stop feeding, because state_ does not record the refusal.
 */
#include "service/multipart.h"

#include <cstring>

namespace vimbrel::service {
namespace {

// Part headers longer than this are refused: a form's headers are a few hundred bytes.
constexpr std::size_t MAX_HEADER_BYTES = 16 * 1024;

char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
}

bool starts_with_ci(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (lower(s[i]) != lower(prefix[i])) return false;
    return true;
}

bool equal_ci(std::string_view a, std::string_view b) {
    return a.size() == b.size() && starts_with_ci(a, b);
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// The value of parameter `key` in a header value like `form-data; name="x"; filename="y"`,
// quoted or not. False when there is none or a quote is left open.
bool header_param(std::string_view h, std::string_view key, std::string& out) {
    std::size_t i = 0;
    while (i < h.size()) {
        while (i < h.size() && (h[i] == ' ' || h[i] == '\t' || h[i] == ';')) ++i;
        const std::size_t name_start = i;
        while (i < h.size() && h[i] != '=' && h[i] != ';') ++i;
        // Anything without "=" is read as a name with an empty value and stepped over: in
        // `form-data; name="x"` the first pass takes form-data, the second finds name with x.
        const std::string_view name = trimmed(h.substr(name_start, i - name_start));
        std::string_view value;
        if (i < h.size() && h[i] == '=') {
            ++i;
            while (i < h.size() && (h[i] == ' ' || h[i] == '\t')) ++i;
            if (i < h.size() && h[i] == '"') {
                const std::size_t end = h.find('"', i + 1);
                if (end == h.npos) return false;
                value = h.substr(i + 1, end - i - 1);
                i = end + 1;
            } else {
                std::size_t end = h.find(';', i);
                if (end == h.npos) end = h.size();
                value = trimmed(h.substr(i, end - i));
                i = end;
            }
        }
        if (equal_ci(name, key)) {
            out.assign(value);
            return true;
        }
    }
    return false;
}

}  // namespace

std::string multipart_boundary(std::string_view content_type) {
    if (!starts_with_ci(content_type, "multipart/form-data")) return {};
    std::string b;
    if (!header_param(content_type, "boundary", b)) return {};
    // An empty boundary would leave "\r\n--" as the delimiter, which ordinary content can contain;
    // 70 characters is the most the multipart standard allows.
    if (b.empty() || b.size() > 70) return {};
    return b;
}

MultipartParser::MultipartParser(const std::string& boundary, PartStart on_part, PartData on_data)
    : delimiter_("\r\n--" + boundary), on_part_(std::move(on_part)), on_data_(std::move(on_data)) {
    // The first delimiter may open the body without a line break before it.
    buf_ = "\r\n";
}

bool MultipartParser::start_part(std::string_view headers) {
    std::string name, filename;
    bool have_disposition = false;
    for (std::size_t at = 0; at < headers.size();) {
        std::size_t end = headers.find("\r\n", at);
        if (end == headers.npos) end = headers.size();
        const std::string_view line = headers.substr(at, end - at);
        if (starts_with_ci(line, "content-disposition:")) {
            // 20 is the length of "content-disposition:". A missing file name leaves filename
            // empty, while a missing name makes start_part fail.
            const std::string_view v = line.substr(20);
            have_disposition = header_param(v, "name", name);
            header_param(v, "filename", filename);
        }
        at = end + 2;
    }
    return have_disposition && on_part_(name, filename);
}

bool MultipartParser::feed(const char* data, std::size_t len) {
    buf_.append(data, len);
    // One chunk may hold several parts, so the loop runs on until a state needs more bytes.
    for (;;) {
        switch (state_) {
            case State::preamble: {
                const std::size_t at = buf_.find(delimiter_);
                if (at == std::string::npos) {
                    // Keep only what may still begin a delimiter.
                    if (buf_.size() > delimiter_.size())
                        buf_.erase(0, buf_.size() - delimiter_.size());
                    return true;
                }
                buf_.erase(0, at + delimiter_.size());
                state_ = State::after_delimiter;
                break;
            }
            case State::after_delimiter: {
                if (buf_.size() < 2) return true;
                if (buf_.compare(0, 2, "--") == 0) {
                    state_ = State::done;
                    buf_.clear();
                    return true;
                }
                // Transport padding (blanks) may follow a delimiter before its line break.
                const std::size_t crlf = buf_.find("\r\n");
                if (crlf == std::string::npos) return buf_.size() < 256;
                // The first byte that is not a blank must be the line break itself: two spaces
                // before it give 2 == 2, while "x" before it gives 0 against 1.
                if (buf_.find_first_not_of(" \t", 0) != crlf) return false;
                buf_.erase(0, crlf + 2);
                state_ = State::headers;
                break;
            }
            case State::headers: {
                const std::size_t end = buf_.find("\r\n\r\n");
                // Until the blank line arrives more input is awaited, but only up to the limit, so
                // headers that never end cannot make buf_ grow without bound.
                if (end == std::string::npos) return buf_.size() <= MAX_HEADER_BYTES;
                if (!start_part(std::string_view(buf_).substr(0, end + 2))) return false;
                buf_.erase(0, end + 4);
                state_ = State::content;
                break;
            }
            case State::content: {
                const void* hit =
                    ::memmem(buf_.data(), buf_.size(), delimiter_.data(), delimiter_.size());
                if (!hit) {
                    // Everything but a tail that may be the start of the delimiter.
                    if (buf_.size() >= delimiter_.size()) {
                        // Holds back one byte less than the delimiter's length, the longest start
                        // of it that can sit at the end. With a 7-byte delimiter and 100 bytes
                        // buffered, 94 go out and 6 stay.
                        const std::size_t emit = buf_.size() - delimiter_.size() + 1;
                        // The callback gets a pointer into buf_, which the erase below makes
                        // stale, so it must use or copy the bytes before returning.
                        if (!on_data_(buf_.data(), emit)) return false;
                        buf_.erase(0, emit);
                    }
                    return true;
                }
                const std::size_t at = std::size_t(static_cast<const char*>(hit) - buf_.data());
                // at is 0 for an empty part, which is announced but gets no on_data_ call.
                if (at > 0 && !on_data_(buf_.data(), at)) return false;
                buf_.erase(0, at + delimiter_.size());
                state_ = State::after_delimiter;
                break;
            }
            case State::done:
                // An epilogue after the closing delimiter is ignored.
                buf_.clear();
                return true;
        }
    }
}

}  // namespace vimbrel::service
