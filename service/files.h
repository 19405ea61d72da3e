// Files under the data folder: paths built only from checked names, writes under hidden
// temporary names, and serving a file with byte ranges.
#pragma once

#include <httplib.h>

#include <string>
#include <string_view>

namespace vimbrel::service {

// The relative path made of the '/'-separated parts of `rest`, or empty when a part is not a
// safe name (so "..", "." and empty parts are never reached). Temporary files live apart, in
// the data folder's tmp/, so no half-written file is ever reachable this way.
std::string safe_relative_path(std::string_view rest);

// Creates `dir` and its missing parents; false with errno set on failure.
bool make_dirs(const std::string& dir);

// Content type by extension; anything unknown is application/octet-stream.
std::string content_type_of(std::string_view name);

// Answers the regular file at `path` (200 or, with a Range header, 206) or 404.
void serve_file(const httplib::Request& req, httplib::Response& res, const std::string& path,
                bool user_content);

// Reads a whole small file; false when it cannot be read.
bool read_small_file(const std::string& path, std::string& out);

// Writes `data` to `path` through a hidden temporary file in `tmp_dir` (on the same file
// system) and a rename.
bool write_file_atomic(const std::string& path, std::string_view data, const std::string& tmp_dir);

}  // namespace vimbrel::service
