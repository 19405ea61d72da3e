/*
 * Builds the folder that one render attempt reads. prepare_sandbox makes the folders first, since
 * confine_address links into them, then parses the show's document, rewrites the path and music
 * address of each item and saves the result as show.sho; the uploaded document itself is left
 * unchanged.
 */
#include "service/render_sandbox.h"

#include <sys/stat.h>
#include <unistd.h>

#include <pugixml.hpp>

#include "service/files.h"
#include "service/names.h"

namespace vimbrel::service {
namespace {

const char* const STORAGE_PREFIX = "vimbrel-storage:/vimbrel/rsc/";

// These texts stand where an address could be but name no file, so confine_address leaves them
// untouched.
bool is_marker(const std::string& text) {
    return text.empty() || text == "No Music Selected" || text == "Continue";
}

// Points the media address of `node` at the show folder's file of the same name, or at a
// name that does not exist (the renderer passes it over) when there is no such file.
void confine_address(pugi::xml_node node, const std::string& folder, const std::string& rsc) {
    if (!node) return;
    const std::string text = node.text().get();
    if (is_marker(text)) return;
    // "a/b\c.jpg" gives "c.jpg". Without a separator npos + 1 wraps to 0 and the whole text is the
    // name.
    const std::string name = text.substr(text.find_last_of("/\\") + 1);
    struct stat st {};
    const std::string source = folder + "/" + name;
    // lstat does not follow a symbolic link, so a link in the show folder counts as not uploaded.
    if (!is_safe_name(name) || ::lstat(source.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        node.text().set((std::string(STORAGE_PREFIX) + "not-uploaded").c_str());
        return;
    }
    const std::string target = rsc + "/" + name;
    // Two items may name the same file: the second finds the target present and only rewrites its
    // address.
    if (::access(target.c_str(), F_OK) != 0 && ::link(source.c_str(), target.c_str()) != 0)
        ::symlink(source.c_str(), target.c_str());
    node.text().set((STORAGE_PREFIX + name).c_str());
}

}  // namespace

bool prepare_sandbox(const std::string& folder, const std::string& doc_name,
                     const std::string& sandbox, std::string& doc_out, std::string& error) {
    const std::string rsc = sandbox + "/vimbrel/rsc";
    if (!make_dirs(rsc)) return error = "cannot make the render folder", false;
    pugi::xml_document doc;
    const auto parsed = doc.load_file((folder + "/" + doc_name).c_str());
    if (!parsed)
        return error = std::string("the slideshow cannot be read: ") + parsed.description(), false;
    for (pugi::xml_node item : doc.document_element().children("item")) {
        confine_address(item.child("path"), folder, rsc);
        confine_address(item.child("music"), folder, rsc);
    }
    doc_out = sandbox + "/show.sho";
    if (!doc.save_file(doc_out.c_str())) return error = "cannot write the render folder", false;
    return true;
}

}  // namespace vimbrel::service
