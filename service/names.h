// Checks on names that come from outside (form fields, query values, file names) before any of
// them becomes part of a path, and the folder rule of uploaded slideshows.
#pragma once

#include <string>
#include <string_view>

namespace vimbrel::service {

// Letters, digits, "_", "." and "-" only; 1 to 255 bytes; no "..", not "." alone, no leading
// "-" (it would read as an option), and no name that a Windows share would take for a device
// (CON, NUL, COM1, ...), so a data folder can be copied anywhere.
bool is_safe_name(std::string_view name);

// "indexed/C1/C2/" from the first two characters of user_dir, upper-cased, when both are ASCII
// letters or digits; "indexed/0/0/" otherwise.
std::string index_prefix(std::string_view user_dir);

// The folder of one uploaded slideshow, relative to the users folder:
// indexed/C1/C2/{user_dir}/{name}. Both names must be safe.
std::string show_folder(std::string_view user_dir, std::string_view name);

// A `Key` the editor may send: 16 to 128 ASCII letters, digits, "_" or "-".
bool is_valid_key(std::string_view key);

}  // namespace vimbrel::service
