/*
 * Keeps the slideshow list as XML in private storage and hands out names for new slideshows. No
 * parsed list is held between calls: an operation on the counter or the entries goes through load,
 * works on its own document and writes the whole text back when it has changed something. The
 * first `vimbrel` element carries the counter in `next`; the `vimbrel` elements after it are the
 * entries. A list that cannot be loaded or written ends in an exception.
 */
#include "editor/slide_list.h"

#include <algorithm>
#include <limits>
#include <pugixml.hpp>
#include <sstream>
#include <stdexcept>

namespace vimbrel::editor {

using Root = Storage::Root;

// pugixml nodes are handles into their document, so `counter` is valid only while `doc` lives.
// load fills the caller's object in place.
struct SlideList::Loaded {
    pugi::xml_document doc;
    pugi::xml_node counter;  // the first `vimbrel` child
};

SlideList::SlideList(const Storage& storage, std::function<void(const QString&)> log)
    : storage_(storage), log_(std::move(log)) {}

bool SlideList::exists() const {
    return storage_.exists(Root::Private, PATH);
}

bool SlideList::ensure() const {
    if (exists()) return true;
    QString error;
    if (storage_.copy(Root::Application, INSTALLED, Root::Private, PATH, true, &error)) return true;
    log_(error);
    return false;
}

namespace {

// The counter as written, held at the largest number instead of wrapping round (a hand-edited
// list may hold any digits); no number, or one below 1, counts from 1.
long long counter_value(const pugi::xml_node& counter) {
    const std::string_view text = counter.attribute("next").as_string();
    if (text.empty()) return 1;
    constexpr long long MAX = std::numeric_limits<long long>::max();
    long long n = 0;
    for (char c : text) {
        // A sign, space or letter leaves the whole text to pugixml's own conversion: "-5" reads as
        // -5 and is raised to 1.
        if (c < '0' || c > '9') return std::max(1LL, counter.attribute("next").as_llong(1));
        const int digit = c - '0';
        // Tested before multiplying, because signed overflow is undefined. "42" goes 4, then 42.
        // From 922337203685477580 a digit 7 still fits and gives exactly MAX, an 8 is clamped to
        // MAX, and further digits leave it there.
        n = n > (MAX - digit) / 10 ? MAX : n * 10 + digit;
    }
    return std::max(1LL, n);
}

// False for text that does not parse, for another root element and for a list without a counter
// entry. load_buffer copies the bytes and resets the document, so `doc` can be used again after a
// failed try.
bool parse_list(const QByteArray& bytes, pugi::xml_document& doc, pugi::xml_node& counter) {
    if (!doc.load_buffer(bytes.constData(), static_cast<std::size_t>(bytes.size()),
                         pugi::parse_default, pugi::encoding_utf8))
        return false;
    const pugi::xml_node root = doc.document_element();
    if (std::string_view(root.name()) != "slidelist") return false;
    counter = root.child("vimbrel");
    return static_cast<bool>(counter);
}

}  // namespace

// Returns only with a valid `list.counter`; otherwise it throws, so callers use the node without a
// check.
void SlideList::load(Loaded& list) const {
    if (!ensure()) throw std::runtime_error("the slideshow list cannot be made");
    auto bytes = storage_.read(Root::Private, PATH);
    if (bytes && parse_list(*bytes, list.doc, list.counter)) return;

    // Unreadable: keep it for the user, start a new list and list the slideshows on disk again.
    auto kept = storage_.keep_aside(Root::Private, PATH, QString(PATH) + ".unreadable");
    if (!kept) throw std::runtime_error("the slideshow list cannot be read or moved aside");
    log_("The slideshow list could not be read; it was kept as " + *kept);
    // Works only after the move: with the old file still in place ensure would find it, return
    // true and copy nothing.
    if (!ensure()) throw std::runtime_error("the slideshow list cannot be made");
    bytes = storage_.read(Root::Private, PATH);
    if (!bytes || !parse_list(*bytes, list.doc, list.counter))
        throw std::runtime_error("the installed slideshow list cannot be read");
    pugi::xml_node root = list.doc.document_element();
    for (const QString& name : storage_.list(Root::Private, "vimbrel")) {
        if (!name.endsWith(".sho") || storage_.is_folder(Root::Private, "vimbrel/" + name))
            continue;
        // Appended at the end of the root, so the counter stays the first `vimbrel` element.
        root.append_child("vimbrel").text().set(name.toStdString().c_str());
    }
    save(list);
}

namespace {

QByteArray text_of(const pugi::xml_document& doc) {
    std::ostringstream out;
    doc.save(out, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    const std::string text = out.str();
    return QByteArray(text.data(), qsizetype(text.size()));
}

}  // namespace

void SlideList::save(const Loaded& list) const {
    QString error;
    if (!storage_.write(Root::Private, PATH, text_of(list.doc), &error))
        throw std::runtime_error(error.toStdString());
}

QStringList SlideList::entries() const {
    Loaded list;
    load(list);
    QStringList out;
    // Starting at the counter's next sibling keeps the counter entry itself out of the result.
    for (pugi::xml_node n = list.counter.next_sibling("vimbrel"); n; n = n.next_sibling("vimbrel"))
        out << QString::fromUtf8(n.text().get());
    return out;
}

long long SlideList::next_number() const {
    Loaded list;
    load(list);
    return counter_value(list.counter);
}

QString SlideList::new_name() const {
    Loaded list;
    load(list);
    // Taken from the document already loaded, since entries() would read and parse the file a
    // second time.
    const QStringList listed = [&] {
        QStringList out;
        for (pugi::xml_node n = list.counter.next_sibling("vimbrel"); n;
             n = n.next_sibling("vimbrel"))
            out << QString::fromUtf8(n.text().get());
        return out;
    }();
    constexpr long long MAX = std::numeric_limits<long long>::max();
    long long n = counter_value(list.counter);
    QString candidate = "slideshow_" + QString::number(n);
    while (listed.contains(candidate + ".sho")) {
        if (n == MAX) throw std::runtime_error("the name counter has no number left");
        ++n;
        candidate = "vimbrel_" + QString::number(n);
    }
    pugi::xml_attribute next = list.counter.attribute("next");
    if (!next) next = list.counter.append_attribute("next");
    // At the largest number the counter stays there: it never goes back.
    next.set_value(n == MAX ? n : n + 1);
    // Saved before the name is returned, so its number is used up even if the slideshow is never
    // saved. With `next` at 7 and the first name free, the file now holds 8. A failed save throws
    // and no name is given out.
    save(list);
    return candidate;
}

// The comparison is exact, case included. The new entry exists only in the returned text; the
// caller has to write it.
std::optional<QByteArray> SlideList::adding(const QString& file) const {
    Loaded list;
    load(list);
    const std::string wanted = file.toStdString();
    for (pugi::xml_node n = list.counter.next_sibling("vimbrel"); n; n = n.next_sibling("vimbrel"))
        if (wanted == n.text().get()) return std::nullopt;
    list.doc.document_element().append_child("vimbrel").text().set(wanted.c_str());
    return text_of(list.doc);
}

void SlideList::add(const QString& file) const {
    const std::optional<QByteArray> text = adding(file);
    QString error;
    // No text means FILE is listed already, which counts as success and leaves the file untouched.
    if (text && !storage_.write(Root::Private, PATH, *text, &error))
        throw std::runtime_error(error.toStdString());
}

void SlideList::remove(const QString& file) const {
    Loaded list;
    load(list);
    const std::string wanted = file.toStdString();
    for (pugi::xml_node n = list.counter.next_sibling("vimbrel"); n; n = n.next_sibling("vimbrel"))
        if (wanted == n.text().get()) {
            list.doc.document_element().remove_child(n);
            save(list);
            // Leaving here matters: remove_child has destroyed `n`, so the loop could not step on
            // from it. A FILE that is not listed causes no write.
            return;
        }
}

}  // namespace vimbrel::editor
