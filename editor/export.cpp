// Export of a standalone package: the documents folder "vimbrel/NAME/" with the player, its
// page, the document as "rsc/vimbrel.sho" and every slide's media beside it.
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <stdexcept>

#include "editor/deletion_scan.h"
#include "editor/editor_main.h"
#include "editor/file_names.h"
#include "editor/message_box.h"

namespace vimbrel::editor {

namespace {

using Root = Storage::Root;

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

// The player's page as shipped, with the show's name and first picture filled in.
const char* const PLAYER_PAGE = "helpers/MyVimbrel.html";

QByteArray player_page(const QByteArray& shipped, const QString& name, const QString& picture) {
    QString page = QString::fromUtf8(shipped);
    const QString figure =
        picture.isEmpty()
            ? QString()
            : "<img src=\"rsc/" + QString::fromUtf8(QUrl::toPercentEncoding(picture)) +
                  "\" alt=\"the first picture of " + name.toHtmlEscaped() + "\">";
    page.replace("{{NAME}}", name.toHtmlEscaped());
    page.replace("{{FIGURE}}", figure);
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

}  // namespace

void EditorMain::export_package() {
    if (!saveXMLFile(savedXML, slideshow_name(), true, false, true)) {
        Msgbox("File cannot be exported.", ERROR);
        return;
    }
    const QString name = slideshow_name();
    const QString package = storage_.path(Root::Documents, "vimbrel/" + name);
    copy_file(storage_.path(Root::Private, "vimbrel/vimbrel.xml"), package + "/rsc/vimbrel.sho");

    // Only media in private storage go into a package: a document naming a file elsewhere
    // (file:///etc/passwd, a template's address) would copy that file out. Such files are left
    // out and named in the result.
    QStringList left_out;
    auto copy_media = [&](const std::string& address) {
        const tavik::qt::ResolvedAddress where = host_.resolve(address);
        if (!where.ok() || where.local_file.isEmpty())
            throw std::runtime_error("cannot find the media " + address + ": " +
                                     where.error.toStdString());
        if (QFileInfo::exists(where.local_file) &&
            !storage_.holds(Root::Private, where.local_file)) {
            log("left out of the package, not in private storage: " + where.local_file);
            if (!left_out.contains(where.local_file)) left_out << where.local_file;
            return false;
        }
        copy_file(where.local_file, package + "/rsc/" + QFileInfo(where.local_file).fileName());
        return true;
    };
    QString first_picture;
    for (const vimbrel::Element& slide : savedXML.root().children) {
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
    QString error;
    if (!Storage::write_file(package + "/MyVimbrel.html", player_page(*page, name, first_picture),
                             &error))
        throw std::runtime_error(error.toStdString());

    const QString folder = remove_first(
        remove_first(QUrl::fromLocalFile(package + "/MyVimbrel.html").toString(), "file:///mnt/"),
        "MyVimbrel.html");
    QString result = QString(PLAYER_FILE_TYPE) + " file exported to: <br><br><b>" +
                     escape_markup(folder) + "</b>";
    if (!left_out.isEmpty())
        result += "<br><br>Left out, as they are not in the app's storage: " +
                  escape_markup(left_out.join(", "));
    Msgbox(result, QUESTION, "OK", "CANCEL");
    msg_->on_ok([this] { guard("OnCopyTestURL", [this] { OnCopyTestURL(); }); });
    msg_->on_cancel([this] { hideMsgbox(); });
}

}  // namespace vimbrel::editor
