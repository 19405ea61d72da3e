// Reading and writing the XML text of an Element tree. Internal to document/.
#pragma once

#include <string>
#include <string_view>

#include "document/document.h"

namespace vimbrel::xml_io {

// Parses a whole UTF-8 text (a leading byte-order mark is skipped) into its root element.
// `root_name` is the required name of the root (empty: any root); when `only_child` is not
// empty, every child element of the root must carry that name. Throws ParseError saying what
// and where.
Element read(std::string_view text, std::string_view root_name, std::string_view only_child = {});

// The text form of a tree: no declaration, one element per line, two spaces per level,
// attributes in stored order in double quotes, `<name/>` for elements without text and children.
std::string write(const Element& root);

// Reads a whole file as bytes; throws ParseError (line 0) when it cannot be read.
std::string read_file(const std::string& path);

// The same error, its reason prefixed with the file it came from.
ParseError in_file(const std::string& path, const ParseError& e);

}  // namespace vimbrel::xml_io
