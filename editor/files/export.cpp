// Export of a standalone package: the documents folder "vimbrel/NAME/" with the player, its
// page, the document as "rsc/vimbrel.sho" and every slide's media beside it; and the start of
// the MP4 export.
#include "editor/files/files_side.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <set>
#include <stdexcept>

#include "common/render_contract.h"
#include "editor/atomic_file.h"
#include "editor/deletion_scan.h"
#include "editor/file_names.h"
#include "editor/message_box.h"
#include "editor/video_export.h"

namespace vimbrel::editor {

namespace {

using Root = Storage::Root;

const char* const CANNOT_EXPORT = "File cannot be exported.";

#ifdef Q_OS_WIN
const char* const PLAYER_FILE = "MyVimbrel.exe";
#else
const char* const PLAYER_FILE = "MyVimbrel";
#endif

// Copies a file (anywhere) to `target` in pieces, atomically, keeping its permissions (the player
// must stay executable).
void copy_file(const QString& source, const QString& target) {
    CopyOptions options;
    options.keep_mode = true;
    QString error;
    if (!copy_file_atomically(source, target, options, &error))
        throw std::runtime_error(error.toStdString());
}

// The player's page as shipped, with the show's name and what it shows filled in: the video
// when it was made, else the first picture and why there is no video.
const char* const PLAYER_PAGE = "helpers/MyVimbrel.html";
const char* const SHOW_VIDEO = "show.mp4";

QByteArray player_page(const QByteArray& shipped, const QString& name, const QString& picture,
                       bool video, const QString& no_video) {
    QString page = QString::fromUtf8(shipped);
    const QString poster = picture.isEmpty()
                               ? QString()
                               : "rsc/" + QString::fromUtf8(QUrl::toPercentEncoding(picture));
    QString shown;
    if (video) {
        shown = "<video id=\"show\" src=\"" + QString(SHOW_VIDEO) +
                "\" controls playsinline preload=\"metadata\"" +
                (poster.isEmpty() ? QString() : " poster=\"" + poster + "\"") + " aria-label=\"" +
                name.toHtmlEscaped() + "\"></video>";
    } else {
        if (!poster.isEmpty())
            shown = "<img src=\"" + poster + "\" alt=\"the first picture of " +
                    name.toHtmlEscaped() + "\">";
        shown += "<p class=\"note\">This folder has no video of the show (" +
                 no_video.toHtmlEscaped() + "): export it again from the editor to add it.</p>";
    }
    page.replace("{{NAME}}", name.toHtmlEscaped());
    page.replace("{{SHOW}}", shown);
    page.replace("{{VIDEO_ITEM}}",
                 video ? "  <li><code>" + QString(SHOW_VIDEO) +
                             "</code>: the slideshow as a video with its music. Press play "
                             "above, or open\n    it in any video player on Windows, macOS, "
                             "Linux, a phone or a TV.</li>\n"
                       : QString());
    return page.toUtf8();
}

// The standalone player: the one the storage names (beside the editor, or this build's), else the
// application directory's.
QString find_player(const Storage& storage) {
    for (const QString& p : {storage.player_file(), storage.path(Root::Application, PLAYER_FILE)})
        if (!p.isEmpty() && QFileInfo(p).isFile()) return p;
    throw std::runtime_error("the standalone player " + std::string(PLAYER_FILE) +
                             " is not installed");
}

// The document the package's video is made from: media left out of the package stay out of its
// video too (a picture as the stage shows a slide without one, music as none).
vimbrel::Document without_media(vimbrel::Document doc, const std::set<std::string>& left_out) {
    for (vimbrel::Element& slide : doc.root().children)
        for (vimbrel::Element& child : slide.children) {
            if (!left_out.count(child.text)) continue;
            if (child.name == "path") child.text.clear();
            if (child.name == "music") child.text = std::string(vimbrel::NO_MUSIC);
        }
    return doc;
}

}  // namespace

void FilesSide::export_package() {
    // One render at a time: its panel shows that one runs.
    if (video_export_->running()) return;
    if (!saveXMLFile(slideshow_name(), false, true)) {
        Msgbox(CANNOT_EXPORT, MessageBox::ERROR);
        return;
    }
    const QString name = slideshow_name();
    const QString package = storage_.path(Root::Documents, "vimbrel/" + name);
    copy_file(storage_.path(Root::Private, WORKING_COPY), package + "/rsc/vimbrel.sho");

    // Only media in private storage go into a package: a document naming a file elsewhere
    // (file:///etc/passwd, a template's address) would copy that file out. Such files are left
    // out and named in the result.
    QStringList left_out;
    std::set<std::string> left_out_addresses;
    auto copy_media = [&](const std::string& address) {
        const tavik::qt::ResolvedAddress where = host_.resolve(address);
        if (!where.ok() || where.local_file.isEmpty())
            throw std::runtime_error("cannot find the media " + address + ": " +
                                     where.error.toStdString());
        if (QFileInfo::exists(where.local_file) &&
            !storage_.holds(Root::Private, where.local_file)) {
            hooks_.log("left out of the package, not in private storage: " + where.local_file);
            if (!left_out.contains(where.local_file)) left_out << where.local_file;
            left_out_addresses.insert(address);
            return false;
        }
        copy_file(where.local_file, package + "/rsc/" + QFileInfo(where.local_file).fileName());
        return true;
    };
    QString first_picture;
    for (const vimbrel::Element& slide : document_.root().children) {
        const bool copied = copy_media(slide.child_text("path"));
        if (copied && first_picture.isEmpty() && slide.child_text("reserved1") != "Yes")
            first_picture =
                QFileInfo(host_.resolve(slide.child_text("path")).local_file).fileName();
        const std::string music = slide.child_text("music");
        if (DeletionScan::is_music_file(music)) copy_media(music);
    }

    copy_file(find_player(storage_), package + "/" + PLAYER_FILE);
    const auto page = storage_.read(Root::Application, PLAYER_PAGE);
    if (!page) throw std::runtime_error("cannot read the player page " + std::string(PLAYER_PAGE));
    auto write_page = [package, name, first_picture, shipped = *page](bool video,
                                                                      const QString& no_video) {
        QString error;
        if (!Storage::write_file(package + "/MyVimbrel.html",
                                 player_page(shipped, name, first_picture, video, no_video),
                                 &error))
            throw std::runtime_error(error.toStdString());
    };
    // An earlier export's video is of an earlier show: it goes, and comes back only when this
    // render completes.
    const QString video = package + "/" + SHOW_VIDEO;
    if (QFileInfo::exists(video) && !QFile::remove(video))
        throw std::runtime_error("cannot replace " + video.toStdString());
    write_page(false, "it is being made");

    const QString folder = remove_first(
        remove_first(QUrl::fromLocalFile(package + "/MyVimbrel.html").toString(), "file:///mnt/"),
        "MyVimbrel.html");
    auto finish = [this, folder, write_page, left_out](VideoExport::Outcome outcome,
                                                       const QString& why) {
        const bool made = outcome == VideoExport::Outcome::Made;
        const QString no_video = outcome == VideoExport::Outcome::Cancelled
                                     ? QStringLiteral("its render was cancelled")
                                     : "it could not be made: " + why;
        write_page(made, no_video);
        QString text = QString(PLAYER_FILE_TYPE) + " file exported to: <br><br><b>" +
                       escape_markup(folder) + "</b>";
        if (!made)
            text += "<br><br>Without the video " + QString(SHOW_VIDEO) + ": " +
                    escape_markup(no_video) + ".";
        if (!left_out.isEmpty())
            text += "<br><br>Left out, as they are not in the app's storage: " +
                    escape_markup(left_out.join(", "));
        Msgbox(text, MessageBox::QUESTION, "OK", "CANCEL");
        msg_.on_ok([this] { hooks_.guard("OnCopyTestURL", hooks_.copy_test_url); });
        msg_.on_cancel([this] { hideMsgbox(); });
    };
    // The show as a video for any system, made by the MP4 export's renderer with its progress
    // panel and cancel.
    const QString tool = VideoExport::find_tool();
    if (tool.isEmpty()) {
        finish(VideoExport::Outcome::Failed, "vimbrel-render is not installed");
    } else {
        QString document = storage_.path(Root::Private, WORKING_COPY);
        QString render_copy;
        if (!left_out_addresses.empty()) {
            render_copy = storage_.path(
                Root::Private, QString("vimbrel/") + AtomicFile::TEMP_PREFIX + "export.xml");
            QString error;
            const std::string text = without_media(document_, left_out_addresses).to_string();
            if (!Storage::write_file(render_copy, QByteArray::fromStdString(text), &error))
                throw std::runtime_error(error.toStdString());
            document = render_copy;
        }
        video_export_->start(
            tool, document, storage_.root(Root::Private), video,
            [this, finish, render_copy](VideoExport::Outcome outcome, const QString& why) {
                if (!render_copy.isEmpty()) QFile::remove(render_copy);
                hooks_.guard("export_package_done", [&] { finish(outcome, why); });
            });
    }
}

void FilesSide::export_video() {
    if (video_export_->running()) return;
    // The package export's automatic save: it writes the working copy, refuses an empty
    // slideshow with its own message and a name that would reach another folder.
    const QString tool = VideoExport::find_tool();
    if (!saveXMLFile(slideshow_name(), false, true) || tool.isEmpty()) {
        if (tool.isEmpty())
            hooks_.log(QString::fromUtf8(RENDER_TOOL.data(), qsizetype(RENDER_TOOL.size())) +
                       " is not installed");
        Msgbox(CANNOT_EXPORT, MessageBox::ERROR);
        return;
    }
    const QString name = slideshow_name();
    const QString folder = storage_.path(Root::Documents, "vimbrel");
    if (!QDir().mkpath(folder)) throw std::runtime_error("cannot make " + folder.toStdString());
    video_export_->start(tool, storage_.path(Root::Private, WORKING_COPY),
                         storage_.root(Root::Private), folder + "/" + name + ".mp4");
}

}  // namespace vimbrel::editor
