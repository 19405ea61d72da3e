// The share page's links, built from the slideshow name and the profile, and the user's folder
// name on the service. Plain functions: the page's handlers (share_links.cpp) open what they give.
#pragma once

#include <QString>
#include <QUrl>

#include "editor/settings.h"

namespace vimbrel::editor::online {

// The e-mail address with its first "@" replaced by "__" (a later one stays).
QString user_dir_of(const QString& email);
// "indexed/C1/C2/": the first two characters of user_dir upper-cased, or "indexed/0/0/" when
// there are fewer than two or either is not in A-Z or 0-9 once upper-cased.
QString index_prefix(const QString& user_dir);

// The values every link is made of, worked out afresh at each press.
struct ShareValues {
    QString user_dir;   // user_dir_of(email), then its first blank removed
    QString user_name;  // the profile's name as entered
    QString file_dir;   // the slideshow name
    QString fcd_name() const { return file_dir + ".sho"; }
    // The name, or "Untitled", with its first "_" turned into a blank.
    QString title() const;
    // "SLIDESHOW_" + the name or "Untitled", underscores kept.
    QString embed_title() const;
    static ShareValues of(const QString& email, const QString& name, const QString& slideshow);
};

// Characters other than letters, digits and @*_+-./ as %XX (upper-case hex), or %uXXXX above 255.
QString facebook_escape(const QString& text);

// The viewer page on the service: ".../twitter.php?id=" with the values joined by MAGIC_WORD.
QString viewer_link(const EditorSettings& s, const ShareValues& v);
QUrl facebook_link(const EditorSettings& s, const ShareValues& v);
QUrl twitter_link(const EditorSettings& s, const ShareValues& v);
QUrl email_link(const EditorSettings& s, const ShareValues& v);
QUrl other_link(const EditorSettings& s, const ShareValues& v);
QUrl embed_link(const EditorSettings& s, const ShareValues& v);

}  // namespace vimbrel::editor::online
