/*
 * Builds the service's HTML pages, with the script and style they use, as plain strings. Text from
 * outside goes through html_escape, while the fixed pages hold only literals. viewer_page writes
 * the element ids, the body class and the data-status address; viewer_script finds the elements by
 * those ids and polls that address, and viewer_style lays them out, so a renamed id or class must
 * change wherever it is used. Scripts and styles are linked, not inline, because the policy from
 * page_csp blocks inline ones.
 */
#include "service/pages.h"

namespace vimbrel::service {

// Replaces both kinds of quotes as well, so the result fits in a quoted attribute and in text.
// Each character is looked at once, and text that is already escaped would be escaped again.
std::string html_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            // HTML does not allow a zero byte, so the replacement character stands in for it.
            case '\0':
                out += "&#xFFFD;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string url_encode(std::string_view text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    // unsigned matters: a byte above 127 in a signed char would be negative, and c >> 4 would
    // index before hex. The UTF-8 bytes C3 A9 become "%C3%A9".
    for (unsigned char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '_' || c == '.' || c == '~') {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string page_csp(bool frameable) {
    // Starts from nothing and then admits this origin only: connect-src for the script's polling,
    // media-src for the video. base-uri, form-action and frame-ancestors do not fall back to
    // default-src, so they are set by name.
    return std::string(
               "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self';"
               " media-src 'self'; connect-src 'self'; base-uri 'none'; form-action 'none'; ") +
           (frameable ? "frame-ancestors *" : "frame-ancestors 'none'");
}

std::string viewer_page(const ViewerPage& p) {
    // Escaped once here and reused below in both head and body; escaping these again would show
    // the entities to the reader. desc takes the escaped name, so it too goes in as it is.
    const std::string title = html_escape(p.title), name = html_escape(p.user_name);
    const std::string desc = p.user_name.empty() ? std::string("A slideshow made with Vimbrel")
                                                 : "A slideshow by " + name + ", made with Vimbrel";
    std::string h;
    h += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
    h += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
    h += "<title>" + title + " - Vimbrel</title>\n";
    h += "<meta name=\"description\" content=\"" + desc + "\">\n";
    // Link previews are usually built from these tags without running scripts, so what they show
    // has to be in the HTML itself.
    h += "<meta property=\"og:type\" content=\"video.other\">\n";
    h += "<meta property=\"og:site_name\" content=\"Vimbrel\">\n";
    h += "<meta property=\"og:title\" content=\"" + title + "\">\n";
    h += "<meta property=\"og:description\" content=\"" + desc + "\">\n";
    h += "<meta property=\"og:url\" content=\"" + html_escape(p.page_url) + "\">\n";
    h += "<meta property=\"og:image\" content=\"" + html_escape(p.image_url) + "\">\n";
    h += "<meta property=\"og:video:type\" content=\"text/html\">\n";
    h += "<meta property=\"og:video:url\" content=\"" + html_escape(p.player_url) + "\">\n";
    // 800 by 480 is repeated in the player tags and on the video element, and viewer_style gives
    // the same shape as 5 / 3; change them together.
    h += "<meta property=\"og:video:width\" content=\"800\">\n";
    h += "<meta property=\"og:video:height\" content=\"480\">\n";
    h += "<meta name=\"twitter:card\" content=\"player\">\n";
    h += "<meta name=\"twitter:title\" content=\"" + title + "\">\n";
    h += "<meta name=\"twitter:description\" content=\"" + desc + "\">\n";
    h += "<meta name=\"twitter:image\" content=\"" + html_escape(p.image_url) + "\">\n";
    h += "<meta name=\"twitter:player\" content=\"" + html_escape(p.player_url) + "\">\n";
    h += "<meta name=\"twitter:player:width\" content=\"800\">\n";
    h += "<meta name=\"twitter:player:height\" content=\"480\">\n";
    h += "<link rel=\"stylesheet\" href=\"/vimbrel/static/viewer.css\">\n";
    // defer runs the script after the page is parsed, so its lookups by id find their elements.
    h += "<script src=\"/vimbrel/static/viewer.js\" defer></script>\n";
    h += "</head>\n<body class=\"" + std::string(p.embed ? "embed" : "page") + "\">\n";
    h += "<main id=\"viewer\" data-status=\"" + html_escape(p.status_url) + "\">\n";
    if (!p.embed) {
        h += "<h1 id=\"title\">" + title + "</h1>\n";
        if (!p.user_name.empty()) h += "<p id=\"by\">by " + name + "</p>\n";
    }
    // The video has no src yet; the script sets it once the status says done.
    h += "<div class=\"stage\"><video id=\"show\" controls playsinline preload=\"auto\""
         " width=\"800\" height=\"480\"></video>\n";
    h += "<p id=\"progress\" role=\"status\">Preparing the slideshow...</p></div>\n";
    // html_escape never drops a character, so name is empty exactly when user_name is.
    if (p.embed) h += "<p id=\"caption\">" + title + (name.empty() ? "" : " by " + name) + "</p>\n";
    // _top opens the link in the whole window, not inside the frame of an embedding site.
    h += "<p class=\"made\">Made with <a href=\"/vimbrel\" target=\"_top\">Vimbrel</a></p>\n";
    h += "</main>\n</body>\n</html>\n";
    return h;
}

std::string not_found_page(std::string_view what) {
    return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<title>Not found - Vimbrel</title>\n"
           "<link rel=\"stylesheet\" href=\"/vimbrel/static/viewer.css\">\n</head>\n<body>\n"
           "<main><h1>Slideshow not found</h1>\n<p>" +
           html_escape(what) +
           "</p>\n<p>The link may be incomplete, or the slideshow was never uploaded.</p>\n"
           "<p><a href=\"/vimbrel\">About Vimbrel</a></p></main>\n</body>\n</html>\n";
}

std::string product_page() {
    return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
           "<title>Vimbrel - slideshows with music</title>\n"
           "<link rel=\"stylesheet\" href=\"/vimbrel/static/viewer.css\">\n</head>\n<body>\n"
           "<main>\n<img src=\"/vimbrel/static/logo.png\" alt=\"Vimbrel\" width=\"96\" "
           "height=\"96\">\n<h1>Vimbrel</h1>\n"
           "<p>Make a slideshow slide by slide: a picture or a video on each, transitions in "
           "and out, a slow zoom, a tint, an animated caption, music that fades and carries on, "
           "and drifting snow, flowers or balloons.</p>\n"
           "<p>Preview it, share it as a link that plays in any browser, export it as a "
           "package that plays anywhere, or save it as a video.</p>\n"
           "<p>Music and templates to start from are in the catalogue of this service.</p>\n"
           "</main>\n</body>\n</html>\n";
}

std::string advert_page() {
    return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<title>Vimbrel</title>\n"
           "<link rel=\"stylesheet\" href=\"/vimbrel/static/viewer.css\">\n</head>\n"
           "<body class=\"advert\">\n<p><a id=\"follow\" href=\"/vimbrel\">New: music and "
           "templates for your slideshows. Have a look</a></p>\n"
           "<p><a id=\"cancel\" href=\"/vimbrel/admob/cancel.html\">No thanks</a></p>\n"
           "</body>\n</html>\n";
}

std::string advert_cancel_page() {
    return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<title>Vimbrel</title>\n"
           "<link rel=\"stylesheet\" href=\"/vimbrel/static/viewer.css\">\n</head>\n"
           "<body class=\"advert\">\n</body>\n</html>\n";
}

// Polls again one second after a reply and two seconds after a failure, be it the network, bad
// JSON or an exception in the handler. "done" and "failed" end the polling. The status reply must
// keep the fields state, video, message and percent. message goes in through textContent, so
// markup in it is shown as text.
std::string_view viewer_script() {
    // The literal ends at the first )JS" so the script must not contain that sequence.
    return R"JS(// Waits for the slideshow's video and plays it when it is ready, without a reload.
"use strict";
(function () {
  const main = document.getElementById("viewer");
  if (!main) return;
  const video = document.getElementById("show");
  const progress = document.getElementById("progress");
  const statusUrl = main.dataset.status;
  function play(src) {
    progress.textContent = "";
    progress.hidden = true;
    video.src = src;
    const p = video.play();
    if (p && p.catch) {
      // Browsers may refuse sound before a tap: start muted, the controls unmute it.
      p.catch(function () { video.muted = true; video.play().catch(function () {}); });
    }
  }
  function poll() {
    fetch(statusUrl, { cache: "no-store" }).then(function (r) { return r.json(); })
      .then(function (s) {
        if (s.state === "done") return play(s.video);
        if (s.state === "failed") {
          progress.textContent = "This slideshow cannot be played: " + s.message;
          return;
        }
        progress.textContent = s.state === "queued" ? "Waiting to prepare the slideshow..."
          : "Preparing the slideshow... " + s.percent + "%";
        setTimeout(poll, 1000);
      })
      .catch(function () { setTimeout(poll, 2000); });
  }
  poll();
})();
)JS";
}

// .stage is positioned so that #progress can lie over the video, and aspect-ratio holds the box's
// shape before a video has loaded. The body classes embed and advert switch the layout.
std::string_view viewer_style() {
    return R"CSS(body { margin: 0; background: #111; color: #eee; font: 16px/1.4 sans-serif; }
main { max-width: 820px; margin: 0 auto; padding: 16px; }
h1 { font-size: 1.6em; margin: 0.2em 0; }
a { color: #8cf; }
.stage { position: relative; }
video { width: 100%; height: auto; aspect-ratio: 5 / 3; background: #000; display: block; }
#progress { position: absolute; left: 0; right: 0; top: 45%; text-align: center; margin: 0; }
body.embed main { padding: 0; }
body.embed .made, body.embed #caption { margin: 4px 8px; font-size: 0.9em; }
body.advert { background: #000; color: #fff; margin: 8px 16px; font-size: 20px; }
body.advert a { color: #fc6; }
)CSS";
}

}  // namespace vimbrel::service
