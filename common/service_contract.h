// What the editor and the web service must agree on, in one header both include (no Qt).
#pragma once

#include <string_view>

namespace vimbrel {

// Joins the fields of a viewer link's `id`: user_dir, file_dir, fcd_name and the title. Seven
// letters and digits, so it survives any URL encoding unchanged.
inline constexpr std::string_view MAGIC_WORD = "Vq7x3Kb";

// Where `make run` starts the local service, and the editor's default base address.
inline constexpr std::string_view LOCAL_SERVICE_HOST = "127.0.0.1";
inline constexpr int LOCAL_SERVICE_PORT = 8470;
inline constexpr std::string_view LOCAL_SERVICE_BASE = "http://127.0.0.1:8470";

}  // namespace vimbrel
