// The sample slideshow, installed on the first run, and the folder copy it uses; registering and
// opening a downloaded template.
#include "editor/files/files_side.h"

#include <QUrl>
#include <stdexcept>

#include "editor/deletion_scan.h"
#include "editor/file_names.h"
#include "editor/message_box.h"

namespace vimbrel::editor {

void FilesSide::install_sample() {
    hooks_.guard("install_sample", [this] {
        copyInto(Storage::Root::Application, "helpers/sample_rsc", Storage::Root::Private,
                 "vimbrel/rsc");
        QString error;
        if (!storage_.copy(Storage::Root::Application, "helpers/sample_sho/sample_slideshow.sho",
                           Storage::Root::Private, "vimbrel/sample_slideshow.sho", true, &error))
            throw std::runtime_error(error.toStdString());
        update_slidelist("sample_slideshow");
    });
}

void FilesSide::copyInto(Storage::Root from, const QString& directoryToCopy, Storage::Root to,
                         const QString& locationCopyingTo) {
    // A failing file stops this folder's copy; the folders above go on with their next entries.
    hooks_.guard("copyInto", [&] {
        for (const QString& entry : storage_.list(from, directoryToCopy)) {
            const QString source = directoryToCopy + "/" + entry;
            const QString target = locationCopyingTo + "/" + entry;
            if (storage_.is_folder(from, source)) {
                copyInto(from, source, to, target);
                continue;
            }
            QString error;
            if (!storage_.copy(from, source, to, target, true, &error))
                throw std::runtime_error(error.toStdString());
        }
    });
}

namespace {

// The private-storage address of a media file named `name` in "vimbrel/rsc/"; empty for a name
// that would reach another folder.
std::string rsc_address(const std::string& name) {
    const QString n = QString::fromStdString(name);
    if (!plain_file_name(n)) return {};
    return "vimbrel-storage:/vimbrel/rsc/" + QUrl::toPercentEncoding(n).toStdString();
}

}  // namespace

void FilesSide::install_template_file(const QString& file, vimbrel::Document doc) {
    installed_template_ = file;
    if (!plain_file_name(file))
        throw std::runtime_error("no template file name: " + file.toStdString());
    // The stored template gets the addresses of its media in storage (path and music), so it
    // opens and plays from there like any saved slideshow. A media name that is not one plain
    // file of "vimbrel/rsc/" would leave the catalogue's own address (or another file) in the
    // slideshow: such a template is refused, and its stored document removed, so it is never
    // listed.
    auto refuse = [&](std::size_t n, const std::string& name) {
        storage_.remove(Storage::Root::Private, "vimbrel/" + file);
        throw std::runtime_error("the template " + file.toStdString() + " is refused: slide " +
                                 std::to_string(n) + " names the media file \"" + name +
                                 "\", which is not a plain file name");
    };
    for (std::size_t n = 0; n < doc.slide_count(); ++n) {
        vimbrel::Element& slide = doc.slide(n);
        if (vimbrel::Element* path = slide.child("path")) {
            const std::string address = rsc_address(path->attr_or("name"));
            if (address.empty()) refuse(n, path->attr_or("name"));
            path->text = address;
        }
        vimbrel::Element* music = slide.child("music");
        if (music && DeletionScan::is_music_file(music->text)) {
            const std::string address = rsc_address(music->attr_or("name"));
            if (address.empty()) refuse(n, music->attr_or("name"));
            music->text = address;
        }
    }
    const std::string text = doc.to_string();
    QString error;
    if (!storage_.write(Storage::Root::Private, "vimbrel/" + file,
                        QByteArray(text.data(), qsizetype(text.size())), &error))
        throw std::runtime_error(error.toStdString());
    update_slidelist(remove_first(file, ".sho"));
}

void FilesSide::OpenTemplate() {
    OpenTemplate(installed_template_);
}

void FilesSide::OpenTemplate(const QString& file) {
    std::optional<vimbrel::Document> doc = read_slideshow(file);
    if (!doc) return;
    hooks_.replace_document(std::move(*doc));
    HideTileList();
    set_slideshow_name(GetNewFileName());
    hooks_.show_slide();
    hideMsgbox();
}

}  // namespace vimbrel::editor
