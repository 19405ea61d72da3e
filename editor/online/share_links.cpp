// The share page's links, each built from the name field and the profile.
#include "editor/online/share_links.h"

namespace vimbrel::editor::online {

QString user_dir_of(const QString& email) {
    QString dir = email;
    const qsizetype at = dir.indexOf('@');
    // "a@b@c" gives "a__b@c"; text without an "@" is returned unchanged.
    if (at >= 0) dir.replace(at, 1, QStringLiteral("__"));
    return dir;
}

QString index_prefix(const QString& user_dir) {
    // Covers ASCII capitals and digits only, so an accented letter leads to the fallback. "ab__c"
    // gives "indexed/A/B/", but "a__c" gives "indexed/0/0/" because its second character is an
    // underscore.
    auto alnum = [](QChar c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
    if (user_dir.size() >= 2) {
        const QChar c1 = user_dir[0].toUpper(), c2 = user_dir[1].toUpper();
        if (alnum(c1) && alnum(c2)) return "indexed/" + QString(c1) + "/" + QString(c2) + "/";
    }
    return QStringLiteral("indexed/0/0/");
}

ShareValues ShareValues::of(const QString& email, const QString& name, const QString& slideshow) {
    ShareValues v;
    v.user_dir = user_dir_of(email);
    // Removes one blank at most: "a b c" becomes "ab c".
    const qsizetype blank = v.user_dir.indexOf(' ');
    if (blank >= 0) v.user_dir.remove(blank, 1);
    v.user_name = name;
    v.file_dir = slideshow;
    return v;
}

QString ShareValues::title() const {
    QString t = file_dir.isEmpty() ? QStringLiteral("Untitled") : file_dir;
    // "my_new_show" becomes "my new_show", as indexOf finds just the first underscore.
    const qsizetype under = t.indexOf('_');
    if (under >= 0) t[under] = ' ';
    return t;
}

QString ShareValues::embed_title() const {
    return "SLIDESHOW_" + (file_dir.isEmpty() ? QStringLiteral("Untitled") : file_dir);
}

QString facebook_escape(const QString& text) {
    static const char* const hex = "0123456789ABCDEF";
    QString out;
    // Goes by UTF-16 units, so a character beyond U+FFFF comes out as two %u groups, one for each
    // surrogate.
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool keep = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') ||
                          (u >= '0' && u <= '9') || QStringView(u"@*_+-./").contains(c);
        if (keep) {
            out += c;
        } else if (u <= 255) {
            // High half of the byte first, then the low half: a blank, 32, gives %20 and a unit of
            // 233 gives %E9.
            out += '%';
            out += QChar(hex[u >> 4]);
            out += QChar(hex[u & 15]);
        } else {
            out += "%u";
            // Four digits from the top down, leading zeros included: the euro sign, 0x20AC, gives
            // %u20AC.
            for (int shift = 12; shift >= 0; shift -= 4) out += QChar(hex[(u >> shift) & 15]);
        }
    }
    return out;
}

// With W for the magic word and a slideshow "my_show", the text after "id=" is the user folder, W,
// "my_show", W, "my_show.sho", W, "my show". The order of the four values is part of the address.
QString viewer_link(const EditorSettings& s, const ShareValues& v) {
    const QString& w = s.magic_word;
    return s.service_base + "/vimbrel/users/twitter.php?id=" + v.user_dir + w + v.file_dir + w +
           v.fcd_name() + w + v.title();
}

QUrl facebook_link(const EditorSettings& s, const ShareValues& v) {
    // Built unescaped and then escaped once as a whole, so its own "?", "&" and "=" become %3F,
    // %26 and %3D and stay inside the outer "u" value instead of splitting it.
    const QString app = s.facebook_app + "/vimbreltwo/index.php?user_dir=" + v.user_dir +
                        "&file_dir=" + v.file_dir + "&fcd_name=" + v.fcd_name() +
                        "&user_name=" + v.user_name + "&title=" + v.title();
    // The escaped link is plain ASCII: taken as it stands, nothing in it is encoded again.
    return QUrl::fromEncoded(
        "https://" + s.facebook_host.toUtf8() +
        "/sharer.php?src=bm&v=4&i=1299749236&u=" + facebook_escape(app).toLatin1());
}

QUrl twitter_link(const EditorSettings& s, const ShareValues& v) {
    return QUrl("https://" + s.twitter_host + "/intent/tweet?url=" + viewer_link(s, v));
}

QUrl email_link(const EditorSettings& s, const ShareValues& v) {
    // Line breaks as CR LF, which a mail app reads as line breaks of the body.
    return QUrl("mailto:?subject=SlideShow :: " + v.fcd_name() + "&body=" + viewer_link(s, v) +
                "\r\n\r\nHi,\r\n\r\nCheck the link above. I've created a live slideshow using "
                "Vimbrel App on my phone.");
}

QUrl other_link(const EditorSettings& s, const ShareValues& v) {
    return QUrl(viewer_link(s, v));
}

QUrl embed_link(const EditorSettings& s, const ShareValues& v) {
    // Each value percent-encoded, so a name holding "&", "#" or "+" reaches the page whole.
    auto e = [](const QString& text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); };
    // The values hold percent codes already, so the text is parsed as an encoded address. A
    // slideshow "a&b" travels as "a%26b" in file_dir and as "SLIDESHOW_a%26b" in title.
    return QUrl::fromEncoded((s.service_base +
                              "/vimbrel/users/embed.php?user_dir=" + e(v.user_dir) +
                              "&file_dir=" + e(v.file_dir) + "&fcd_name=" + e(v.fcd_name()) +
                              "&user_name=" + e(v.user_name) + "&title=" + e(v.embed_title()))
                                 .toUtf8());
}

}  // namespace vimbrel::editor::online
