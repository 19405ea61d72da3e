// A streaming multipart/form-data parser: bytes go in as they arrive, each part's headers and
// content come out through callbacks, and no part is ever held whole. The library's own parser
// does the same but scans byte by byte, which made it the slowest step of a large upload.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace vimbrel::service {

// The boundary of a "multipart/form-data; boundary=..." content type, or empty.
std::string multipart_boundary(std::string_view content_type);

class MultipartParser {
  public:
    // A part begins: its form name and, for a file part, its file name (as sent, unchecked).
    using PartStart = std::function<bool(const std::string& name, const std::string& filename)>;
    using PartData = std::function<bool(const char* data, std::size_t len)>;

    MultipartParser(const std::string& boundary, PartStart on_part, PartData on_data);
    // False when the body is malformed or a callback said no; nothing more is read then.
    bool feed(const char* data, std::size_t len);
    // The closing delimiter has been read.
    bool complete() const { return state_ == State::done; }

  private:
    enum class State { preamble, after_delimiter, headers, content, done };
    bool start_part(std::string_view headers);

    std::string delimiter_;  // "\r\n--" + boundary
    PartStart on_part_;
    PartData on_data_;
    State state_ = State::preamble;
    std::string buf_;
};

}  // namespace vimbrel::service
