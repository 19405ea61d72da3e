/*
 * Turns the catalogue's XML text into two parallel lists: the category items and, at the same
 * index, the files of each category. Catalogue::parse reads the category items first, because
 * their number decides how many `category` elements it takes afterwards. read_items serves both
 * levels, since categories and files are written as the same kind of `item`. A check that fails
 * gives no catalogue at all, with the reason in `error` when the caller passed one.
 */
#include "editor/online/catalogue.h"

#include <string_view>

#include "document/document.h"
#include "document/xml_io.h"

namespace vimbrel::editor::online {

namespace {

// The `item` children of `parent` as entries; false when one has no `data`.
bool read_items(const vimbrel::Element& parent, std::vector<CatalogueEntry>& out, QString* error) {
    for (const vimbrel::Element& item : parent.children) {
        if (item.name != "item") continue;
        const std::string* data = item.attr("data");
        if (!data) {
            if (error)
                *error = "an item of \"" + QString::fromStdString(parent.name) +
                         "\" has no data attribute";
            // Entries read before the bad one stay in `out`; parse drops the whole catalogue, so
            // they are never shown.
            return false;
        }
        CatalogueEntry entry;
        entry.data = QString::fromStdString(*data);
        const std::string* label = item.attr("label");
        entry.label = label ? QString::fromStdString(*label) : entry.data;
        out.push_back(std::move(entry));
    }
    return true;
}

}  // namespace

std::optional<Catalogue> Catalogue::parse(const QByteArray& text, QString* error) {
    vimbrel::Element root;
    try {
        root =
            vimbrel::xml_io::read(std::string_view(text.constData(), std::size_t(text.size())), {});
    } catch (const vimbrel::ParseError& e) {
        if (error) *error = QString::fromStdString(e.what());
        return std::nullopt;
    }
    const vimbrel::Element* categories = root.child("categories");
    if (!categories) {
        if (error) *error = "the catalogue has no categories";
        return std::nullopt;
    }
    Catalogue catalogue;
    if (!read_items(*categories, catalogue.categories, error)) return std::nullopt;
    if (catalogue.categories.empty()) {
        if (error) *error = "the catalogue lists no categories";
        return std::nullopt;
    }
    for (const vimbrel::Element& child : root.children) {
        if (child.name != "category") continue;
        // Categories past the last category item have no entry to belong to.
        if (catalogue.files.size() == catalogue.categories.size()) break;
        // The list is added before it is filled, so a `category` without items still holds its
        // position. With 3 category items, a fourth `category` is not read, and only 2 of them
        // fail the check below.
        catalogue.files.emplace_back();
        if (!read_items(child, catalogue.files.back(), error)) return std::nullopt;
    }
    if (catalogue.files.size() < catalogue.categories.size()) {
        if (error)
            *error = QString("the catalogue has %1 categories but %2 category lists")
                         .arg(catalogue.categories.size())
                         .arg(catalogue.files.size());
        return std::nullopt;
    }
    return catalogue;
}

}  // namespace vimbrel::editor::online
