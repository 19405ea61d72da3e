/*
 * Keeps the user's name, e-mail and upload key in one XML file under the private storage root, and
 * runs the form that asks for them. load() fills the user from the file or reports that there is
 * none to use; show_panel() puts up the form, whose button runs the caller's callback, and
 * register_user() stores what was typed. A new user or key is written to the file first, so a
 * failed write leaves the user in memory as before.
 */
#include "editor/shell/profile.h"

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
#include "editor/storage.h"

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
QByteArray profile_text(const Profile::User& user) {
    pugi::xml_document doc;
    pugi::xml_node node = doc.append_child("user");
    node.append_child("name").text().set(user.name.toStdString().c_str());
    node.append_child("email").text().set(user.email.toStdString().c_str());
    node.append_child("key").text().set(user.key.toStdString().c_str());
    std::ostringstream out;
    // No declaration is written, so load() names UTF-8 itself. pugixml escapes the text: a name
    // such as A&B comes back as typed.
    doc.save(out, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    const std::string text = out.str();
    return QByteArray(text.data(), qsizetype(text.size()));
}

// Writes the profile; only its owner may read it, since it holds the key.
bool write_profile(const Storage& storage, const Profile::User& user, QString* error) {
    if (!storage.write(Storage::Root::Private, PROFILE, profile_text(user), error)) return false;
    QFile::setPermissions(storage.path(Storage::Root::Private, PROFILE),
                          QFile::ReadOwner | QFile::WriteOwner);
    return true;
}

}  // namespace

Profile::Profile(const Storage& storage, QWidget* stage, QWidget* offstage,
                 std::function<void(const QString&)> log, std::function<void()> on_register)
    : storage_(storage),
      stage_(stage),
      offstage_(offstage),
      log_(std::move(log)),
      on_register_(std::move(on_register)) {
    // Made at once, off the stage; show_panel puts it on the stage.
    panel_ = place(new Panel(offstage_, QColor(22, 30, 40, 250)), "reg_mc", 200, 90, 400, 300);
    panel_->setAccessibleName("register");
    auto* title = new QLabel("Welcome! Tell us who you are.", panel_);
    title->setGeometry(20, 10, 360, 40);
    title->setStyleSheet("color: #F79E00; font-family: Arial; font-size: 18px;");
    name_ = place(new QLineEdit(panel_), "reg_name", 20, 70, 360, 44);
    name_->setPlaceholderText("Name");
    name_->setAccessibleName("name");
    email_ = place(new QLineEdit(panel_), "reg_email", 20, 130, 360, 44);
    email_->setPlaceholderText("E-mail");
    email_->setAccessibleName("e-mail address");
    button_ = place(new QPushButton("REGISTER", panel_), "reg_btn", 120, 210, 160, 50);
    button_->setAccessibleName("register");
    button_->setAutoDefault(true);
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(16);
    for (QWidget* w : {static_cast<QWidget*>(name_), static_cast<QWidget*>(email_),
                       static_cast<QWidget*>(button_)})
        w->setFont(f);
    // The pattern only limits which characters can be typed. It also matches an empty field, so
    // Return still presses the button there, and it is register_user() that turns the empty
    // address down.
    email_->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[A-Za-z0-9_@.]*")), email_));
    QObject::connect(name_, &QLineEdit::returnPressed, email_, qOverload<>(&QWidget::setFocus));
    QObject::connect(email_, &QLineEdit::returnPressed, button_, &QPushButton::click);
}

bool Profile::load() {
    if (!storage_.exists(Storage::Root::Private, PROFILE)) return false;
    auto bytes = storage_.read(Storage::Root::Private, PROFILE);
    pugi::xml_document doc;
    // Without bytes the document stays empty and doc.child gives a null node, so a failed read and
    // a failed parse take the same path below.
    const bool parsed = bytes && doc.load_buffer(bytes->constData(), std::size_t(bytes->size()),
                                                 pugi::parse_default, pugi::encoding_utf8);
    const pugi::xml_node user = doc.child("user");
    if (parsed && user) {
        user_.name = QString::fromUtf8(user.child("name").text().get());
        user_.email = QString::fromUtf8(user.child("email").text().get());
        // Absent in a profile written before upload keys existed: the first upload makes one
        // (ensure_upload_key).
        user_.key = QString::fromUtf8(user.child("key").text().get());
        return true;
    }
    // Kept aside so that a later registration does not write over it; a well-formed file without a
    // user element ends here too. If that fails, going on would risk losing the file, hence the
    // exception.
    auto kept =
        storage_.keep_aside(Storage::Root::Private, PROFILE, QString(PROFILE) + ".unreadable");
    if (!kept) throw std::runtime_error("the user profile cannot be read or moved aside");
    log_("The user profile could not be read; it was kept as " + *kept);
    return false;
}

bool Profile::ensure_upload_key(QString* error) {
    if (!user_.key.isEmpty()) return true;
    // The copy gets the key and replaces user_ only once it is written; after a failed write the
    // key in memory is still empty and the next call tries again. The name and e-mail are written
    // along with it, so load() or register_user() must have filled them before.
    User keyed = user_;
    keyed.key = new_key();
    if (!write_profile(storage_, keyed, error)) return false;
    user_ = keyed;
    return true;
}

void Profile::show_panel() {
    panel_->setParent(stage_);
    panel_->raise();
    panel_->show();
    // The panel can be shown more than once; a second connection would call on_register_ twice for
    // one click.
    if (!button_wired_) {
        button_wired_ = true;
        QObject::connect(button_, &QPushButton::clicked, panel_, [this] { on_register_(); });
    }
    name_->setFocus();
}

bool Profile::panel_shown() const {
    return panel_->parentWidget() == stage_;
}

bool Profile::register_user() {
    // Each registration makes a new key, so registering again replaces the old one.
    const User made{name_->text(), email_->text(), new_key()};
    if (made.name.isEmpty() || made.email.isEmpty()) return false;
    QString error;
    // On a failure the exception leaves the form on the stage with its text, and user_ unchanged.
    if (!write_profile(storage_, made, &error)) throw std::runtime_error(error.toStdString());
    user_ = made;
    // The change of parent also hides the form, so the keyboard focus is handed to the stage next.
    panel_->setParent(offstage_);
    stage_->setFocus();
    return true;
}

}  // namespace vimbrel::editor
