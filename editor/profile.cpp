// The user profile "vimbrel/vimbrel_user.xml" and the register panel. A profile that cannot be
// read is kept aside under a new name and the register panel is shown, so the editor never
// stays without its MORE menu for good and the unreadable file is not lost.
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpressionValidator>
#include <pugixml.hpp>
#include <sstream>
#include <stdexcept>

#include "editor/controls.h"
#include "editor/editor_main.h"

namespace vimbrel::editor {

namespace {

constexpr const char* PROFILE = "vimbrel/vimbrel_user.xml";

// A new upload key: 32 random bytes from the system's generator, as 64 hexadecimal digits.
QString new_key() {
    QByteArray bytes(32, '\0');
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    return QString::fromLatin1(bytes.toHex());
}

// The profile's text: name, e-mail, then the upload key.
QByteArray profile_text(const QString& name, const QString& email, const QString& key) {
    pugi::xml_document doc;
    pugi::xml_node user = doc.append_child("user");
    user.append_child("name").text().set(name.toStdString().c_str());
    user.append_child("email").text().set(email.toStdString().c_str());
    user.append_child("key").text().set(key.toStdString().c_str());
    std::ostringstream out;
    doc.save(out, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    const std::string text = out.str();
    return QByteArray(text.data(), qsizetype(text.size()));
}

// Writes the profile; only its owner may read it, since it holds the key.
bool write_profile(const Storage& storage, const QByteArray& text, QString* error) {
    if (!storage.write(Storage::Root::Private, PROFILE, text, error)) return false;
    QFile::setPermissions(storage.path(Storage::Root::Private, PROFILE),
                          QFile::ReadOwner | QFile::WriteOwner);
    return true;
}

}  // namespace

void EditorMain::build_register_panel() {
    // Made at once, off the stage; LoadUser puts it on the stage when no profile exists.
    auto* panel = place(new Panel(offstage_, QColor(22, 30, 40, 250)), "reg_mc", 200, 90, 400, 300);
    panel->setAccessibleName("register");
    auto* title = new QLabel("Welcome! Tell us who you are.", panel);
    title->setGeometry(20, 10, 360, 40);
    title->setStyleSheet("color: #F79E00; font-family: Arial; font-size: 18px;");
    auto* name = place(new QLineEdit(panel), "reg_name", 20, 70, 360, 44);
    name->setPlaceholderText("Name");
    name->setAccessibleName("name");
    auto* email = place(new QLineEdit(panel), "reg_email", 20, 130, 360, 44);
    email->setPlaceholderText("E-mail");
    email->setAccessibleName("e-mail address");
    auto* button = place(new QPushButton("REGISTER", panel), "reg_btn", 120, 210, 160, 50);
    button->setAccessibleName("register");
    button->setAutoDefault(true);
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(16);
    for (QWidget* w :
         {static_cast<QWidget*>(name), static_cast<QWidget*>(email), static_cast<QWidget*>(button)})
        w->setFont(f);
    email->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[A-Za-z0-9_@.]*")), email));
    connect(name, &QLineEdit::returnPressed, email, qOverload<>(&QWidget::setFocus));
    connect(email, &QLineEdit::returnPressed, button, &QPushButton::click);
    reg_mc = panel;
}

void EditorMain::LoadUser() {
    guard("LoadUser", [this] {
        if (storage_.exists(Storage::Root::Private, PROFILE)) {
            auto bytes = storage_.read(Storage::Root::Private, PROFILE);
            pugi::xml_document doc;
            const bool parsed =
                bytes && doc.load_buffer(bytes->constData(), std::size_t(bytes->size()),
                                         pugi::parse_default, pugi::encoding_utf8);
            const pugi::xml_node user = doc.child("user");
            if (parsed && user) {
                user_xml.name = QString::fromUtf8(user.child("name").text().get());
                user_xml.email = QString::fromUtf8(user.child("email").text().get());
                // Absent in a profile written before upload keys existed: the first upload
                // makes one (ensure_upload_key).
                user_xml.key = QString::fromUtf8(user.child("key").text().get());
                set_menu_panel_visible(true);
                hide_menu();
                return;
            }
            auto kept = storage_.keep_aside(Storage::Root::Private, PROFILE,
                                            QString(PROFILE) + ".unreadable");
            if (!kept) throw std::runtime_error("the user profile cannot be read or moved aside");
            log("The user profile could not be read; it was kept as " + *kept);
        }
        show_register_panel();
    });
}

bool EditorMain::ensure_upload_key() {
    if (!user_xml.key.isEmpty()) return true;
    const QString key = new_key();
    QString error;
    if (!write_profile(storage_, profile_text(user_xml.name, user_xml.email, key), &error)) {
        log("The upload key could not be kept in the user profile: " + error);
        return false;
    }
    user_xml.key = key;
    return true;
}

void EditorMain::show_register_panel() {
    reg_mc->setParent(stage_widget_);
    reg_mc->raise();
    reg_mc->show();
    if (!register_wired_) {
        register_wired_ = true;
        wire("reg_mc.reg_btn", "registerUser", &EditorMain::registerUser);
    }
    ctl<QLineEdit>("reg_mc.reg_name")->setFocus();
}

void EditorMain::registerUser() {
    const QString name = ctl<QLineEdit>("reg_mc.reg_name")->text();
    const QString email = ctl<QLineEdit>("reg_mc.reg_email")->text();
    if (email.isEmpty() || name.isEmpty()) {
        Msgbox("Fields cannot be empty");
        return;
    }
    const QString key = new_key();
    QString error;
    if (!write_profile(storage_, profile_text(name, email, key), &error))
        throw std::runtime_error(error.toStdString());
    user_xml = {name, email, key};
    reg_mc->setParent(offstage_);
    stage_widget_->setFocus();
    set_menu_panel_visible(true);
    hide_menu();
    Msgbox("Registration Successful", SUCCESS);
}

}  // namespace vimbrel::editor
