// The user profile "vimbrel/vimbrel_user.xml" (name, e-mail and the upload key) and the register
// panel `reg_mc` that makes it. A profile that cannot be read is kept aside under a new name, so
// the unreadable file is not lost and the user is offered to register again.
#pragma once

#include <QString>
#include <functional>

class QLineEdit;
class QPushButton;
class QWidget;

namespace vimbrel::editor {

class Panel;
class Storage;

class Profile {
  public:
    // The user; empty until loaded or registered. `key` is the secret that proves to the service
    // that uploads into the user's folder come from this profile.
    struct User {
        QString name, email, key;
        bool empty() const { return name.isEmpty() && email.isEmpty(); }
    };

    // Builds the register panel on `offstage`. `log` takes what the user need not see;
    // `on_register` runs when the register button is pressed (once the panel has been shown).
    Profile(const Storage& storage, QWidget* stage, QWidget* offstage,
            std::function<void(const QString&)> log, std::function<void()> on_register);

    const User& user() const { return user_; }

    // Reads the profile; true when it holds a user. An unreadable one is kept aside (and logged);
    // throws when it can neither be read nor moved aside.
    bool load();
    // Makes a profile of the panel's fields: false, changing nothing, when a field is empty;
    // throws when the profile cannot be written. On success the panel leaves the stage.
    bool register_user();
    // Gives a profile written before upload keys existed its key, kept in the profile file;
    // false, with the reason in `error`, when the file cannot be written.
    bool ensure_upload_key(QString* error);

    // Puts the register panel on the stage, its name field focused.
    void show_panel();
    bool panel_shown() const;

    Panel* reg_mc() const { return panel_; }
    QLineEdit* reg_name() const { return name_; }
    QLineEdit* reg_email() const { return email_; }
    QPushButton* reg_btn() const { return button_; }

  private:
    const Storage& storage_;
    QWidget* stage_;
    QWidget* offstage_;
    std::function<void(const QString&)> log_;
    std::function<void()> on_register_;
    User user_;
    Panel* panel_ = nullptr;
    QLineEdit* name_ = nullptr;
    QLineEdit* email_ = nullptr;
    QPushButton* button_ = nullptr;
    bool button_wired_ = false;
};

}  // namespace vimbrel::editor
