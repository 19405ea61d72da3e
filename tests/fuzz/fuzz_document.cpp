// Any bytes as a slideshow document: reading never crashes, and whatever reads is written as
// valid UTF-8 text that reads again and writes the very same text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "document/document.h"
#include "document/xml_chars.h"

namespace {

[[noreturn]] void broken(const char* what, const std::string& text) {
    std::fprintf(stderr, "%s:\n%s\n", what, text.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string once;
    try {
        once = vimbrel::Document::parse(input).to_string();
    } catch (const vimbrel::ParseError&) {
        return 0;
    }
    if (!vimbrel::xml_io::is_valid_utf8(once)) broken("written text is not UTF-8", once);
    for (const char c : once)
        if (static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\t')
            broken("written text holds a control character", once);
    std::string twice;
    try {
        twice = vimbrel::Document::parse(once).to_string();
    } catch (const vimbrel::ParseError& e) {
        broken(e.what(), once);
    }
    if (twice != once) broken("writing what was read changed the text", once + "\n---\n" + twice);
    return 0;
}
