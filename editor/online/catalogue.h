// The download catalogue as the service sends it: a root (its name is not read) with one
// `categories` element of category items, then one `category` element per category item,
// linked to it by position only.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

namespace vimbrel::editor::online {

struct CatalogueEntry {
    QString label;  // the text shown in a list
    QString data;   // the category's folder or the file's name on the service
};

struct Catalogue {
    std::vector<CatalogueEntry> categories;
    // The files of each category, in the order of `categories`.
    std::vector<std::vector<CatalogueEntry>> files;

    // The category whose files are templates.
    static constexpr const char* TEMPLATES = "templates";

    // Reads the catalogue's text. Nothing, with `error` saying why, for text that is not
    // well-formed XML, a missing or empty `categories` element, fewer `category` elements than
    // category items, or an item (category or file) without `data`. A missing `label` shows the
    // `data`.
    static std::optional<Catalogue> parse(const QByteArray& text, QString* error = nullptr);
};

}  // namespace vimbrel::editor::online
