// Saving: the working copy, the saved slideshow, its list entry and its thumbnail; and the
// slideshow list's operations.
#include "editor/files/files_side.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <algorithm>
#include <memory>
#include <optional>
#include <stdexcept>

#include "common/render_contract.h"
#include "editor/atomic_file.h"
#include "editor/file_names.h"
#include "editor/message_box.h"
#include "editor/slide_list.h"

namespace vimbrel::editor {

namespace {

const char* const EMPTY_SHOW = "Slideshow is empty!<br><br>Lets create or load one!";
const char* const THUMB_NOT_CREATED = "File Saved!<br><br>WARNING: Thumb not created.";

QByteArray bytes_of(const std::string& text) {
    return QByteArray(text.data(), qsizetype(text.size()));
}

}  // namespace

bool FilesSide::saveXMLFile(const QString& userpath, bool preview, bool autosave) {
    QString name = userpath;
    if (name.isEmpty()) {
        try {
            name = GetNewFileName();
        } catch (const std::exception& e) {
            hooks_.log(QString("cannot make a new name: ") + e.what());
            return false;
        }
        set_slideshow_name(name);
    }
    // A name is one file in "vimbrel/": anything that would reach another folder is refused.
    if (!preview && !plain_file_name(name + ".sho")) {
        hooks_.log("cannot save under the name " + name);
        return false;
    }
    const bool stored = hooks_.store_slide();
    const vimbrel::Document& doc = document_;
    if (!stored && doc.slide_count() == 0) {
        Msgbox(EMPTY_SHOW, MessageBox::ERROR);
        return false;
    }
    const QByteArray text = bytes_of(doc.to_string());
    const QString target = "vimbrel/" + name + ".sho";
    // The working copy, the saved slideshow and (for a new name) the list are each written in
    // full and synced before any of them replaces its old version: a full disk changes none of
    // them. They are renamed in that order, so a listed slideshow always exists.
    std::vector<std::unique_ptr<AtomicFile>> files;
    auto prepare = [&](const QString& relative, const QByteArray& bytes) {
        files.push_back(
            std::make_unique<AtomicFile>(storage_.path(Storage::Root::Private, relative)));
        AtomicFile& f = *files.back();
        return f.open() && f.write(bytes) && f.sync();
    };
    auto failed = [&](const QString& why) {
        hooks_.log(why);
        return false;
    };
    if (!prepare(WORKING_COPY, text)) return failed(files.back()->error());
    if (!preview) {
        if (!prepare(target, text)) return failed(files.back()->error());
        std::optional<QByteArray> list;
        try {
            list = slide_list_->adding(name + ".sho");
        } catch (const std::exception& e) {
            return failed(e.what());
        }
        if (list && !prepare(SlideList::PATH, *list)) return failed(files.back()->error());
    }
    for (auto& f : files)
        if (!f->commit()) return failed(f->error());
    if (preview) return true;

    if (!autosave) {
        const vimbrel::Element& first = doc.slide(0);
        if (first.child_text("reserved1") == "Yes") {
            Msgbox(THUMB_NOT_CREATED, MessageBox::SUCCESS);
        } else {
            Msgbox("Processing....<br><br>Please be patient!", MessageBox::NOTIFY);
            tavik::LoadCallbacks<std::vector<std::uint8_t>> cb;
            // Named now: the name may be edited before the picture has loaded.
            cb.done = [this, name](std::vector<std::uint8_t> bytes) {
                hooks_.guard("CreateThumb", [&] {
                    CreateThumb(QByteArray(reinterpret_cast<const char*>(bytes.data()),
                                           qsizetype(bytes.size())),
                                name);
                });
            };
            cb.failed = [this](const std::string& why) {
                hooks_.log("thumbnail picture: " + QString::fromStdString(why));
            };
            save_thumb_load_ = host_.load_bytes(first.child_text("path"), std::move(cb));
        }
    }
    return true;
}

void FilesSide::CreateThumb(const QByteArray& picture, const QString& name) {
    QBuffer source;
    source.setData(picture);
    QImageReader reader(&source);
    const QSize full = reader.size();
    if (!full.isValid() || full.isEmpty())
        throw std::runtime_error("the first slide's picture cannot be decoded");
    const long long w = full.width(), h = full.height();
    // The longer side becomes 160; the other is cut to a whole number (never below one pixel).
    const QSize size = w >= h ? QSize(160, int(std::max(1LL, 160 * h / w)))
                              : QSize(int(std::max(1LL, 160 * w / h)), 160);
    // Decoded straight at the thumbnail's size: a huge picture never needs its full bitmap.
    reader.setScaledSize(size);
    const QImage thumb = reader.read();
    if (thumb.isNull())
        throw std::runtime_error("the first slide's picture cannot be decoded: " +
                                 reader.errorString().toStdString());
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    if (!thumb.save(&buffer, "JPEG", 100))
        throw std::runtime_error("the thumbnail cannot be encoded");
    QString error;
    if (!storage_.write(Storage::Root::Private, "vimbrel/" + name + "__thumb.jpg", jpeg, &error)) {
        // The slideshow itself is saved; the old thumbnail stays.
        hooks_.log(error);
        Msgbox(THUMB_NOT_CREATED, MessageBox::SUCCESS);
        return;
    }
    Msgbox("File Saved!", MessageBox::SUCCESS);
}

void FilesSide::save_slideshow() {
    if (!saveXMLFile(slideshow_name(), false, false))
        Msgbox("File Could not be saved!", MessageBox::ERROR);
}

QString FilesSide::GetNewFileName() {
    return slide_list_->new_name();
}

void FilesSide::update_slidelist(const QString& userpath, bool deleted) {
    if (deleted)
        slide_list_->remove(userpath);
    else
        slide_list_->add(userpath + ".sho");
}

}  // namespace vimbrel::editor
