// The slideshow list "vimbrel/slidelist.xml": the name counter and one entry per saved slideshow.
// It is read again for every operation. A list that cannot be read is kept aside under a new
// name, replaced by the installed first version, and the slideshows lying in storage are listed
// again, so the editor goes on and no name of an existing slideshow is handed out anew.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "editor/storage.h"

namespace vimbrel::editor {

class SlideList {
  public:
    static constexpr const char* PATH = "vimbrel/slidelist.xml";
    static constexpr const char* INSTALLED = "helpers/slidelist.xml";

    // `log` receives what the list does with an unreadable file.
    SlideList(const Storage& storage, std::function<void(const QString&)> log);

    bool exists() const;
    // Replaces a missing list by the installed first version; false when that fails.
    bool ensure() const;
    // The entries after the counter entry, in order.
    QStringList entries() const;
    // The counter entry's `next`.
    long long next_number() const;
    // A new name from the counter, which advances (the product's GetNewFileName).
    QString new_name() const;
    // Adds FILE (NAME + ".sho") at the end unless listed (or the list has no entry at all).
    void add(const QString& file) const;
    // The list's text with FILE added, for a caller that writes it together with other files;
    // nothing when FILE is listed already.
    std::optional<QByteArray> adding(const QString& file) const;
    // Removes the first entry that is exactly FILE.
    void remove(const QString& file) const;

  private:
    struct Loaded;
    void load(Loaded& list) const;
    void save(const Loaded& list) const;

    const Storage& storage_;
    std::function<void(const QString&)> log_;
};

}  // namespace vimbrel::editor
