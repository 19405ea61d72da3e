/*
 * Maps the service's addresses to their answers: uploads and reports come in by POST, while files,
 * viewer pages, render states and preview pictures go out by GET. The viewer, status and poster
 * routes first turn the request into a ShowRef and pass it through show_exists before they use it.
 * A viewer page carries the status and poster addresses of its show, and the status route is what
 * gets a render queued. State is shared through the Context that the route handlers capture by
 * reference.
 */
#include "service/server.h"

#include <map>

#include "common/service_contract.h"
#include "service/files.h"
#include "service/names.h"
#include "service/pages.h"
#include "service/render_queue.h"
#include "service/upload.h"

namespace vimbrel::service {
namespace {

const char* const HTML = "text/html; charset=utf-8";
const char* const TEXT = "text/plain; charset=utf-8";

// Sends an HTML answer with the headers the pages share. `frameable` goes to page_csp, which
// decides the policy by it; the default is the page that is not meant to be framed.
void page(httplib::Response& res, int status, const std::string& html, bool frameable = false) {
    res.status = status;
    res.set_header("Content-Security-Policy", page_csp(frameable));
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Referrer-Policy", "no-referrer");
    res.set_content(html, HTML);
}

// The value 0 to 15 of a hexadecimal digit in either case, or -1 for any other character, which
// form_decode uses to tell an escape from a plain per cent sign.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Undoes form encoding: "+" becomes a space and "%4A" becomes 4 * 16 + 10 = 74, the letter J. A
// per cent sign without two hexadecimal digits after it, as in "100%" or "%zz", is kept as it
// stands rather than refused.
std::string form_decode(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            out += ' ';
        } else if (s[i] == '%' && i + 2 < s.size() + 0 && hex_value(s[i + 1]) >= 0 &&
                   hex_value(s[i + 2]) >= 0) {
            out += char(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// An application/x-www-form-urlencoded body; the first value of each name.
std::map<std::string, std::string> parse_form(std::string_view body) {
    // Pairs are split at "&" and "=" before decoding, so an encoded "%26" or "%3D" stays part of
    // its value. "a=1&b&a=2" gives a = "1" and b = "": emplace leaves an existing name alone,
    // which is what makes the first value win.
    std::map<std::string, std::string> out;
    std::size_t start = 0;
    while (start < body.size()) {
        std::size_t end = body.find('&', start);
        if (end == std::string_view::npos) end = body.size();
        const std::string_view pair = body.substr(start, end - start);
        const std::size_t eq = pair.find('=');
        const std::string name = form_decode(pair.substr(0, eq));
        const std::string value =
            eq == std::string_view::npos ? std::string() : form_decode(pair.substr(eq + 1));
        out.emplace(name, value);
        start = end + 1;
    }
    return out;
}

void handle_report(Context& ctx, const httplib::Request& req, httplib::Response& res,
                   const httplib::ContentReader& reader) {
    const auto limit = std::size_t(ctx.settings.max_report_bytes);
    // Used where part of the body may still be unread. The connection is closed because on a kept
    // one those bytes would be taken for the start of the next request.
    auto refuse = [&](int status, const std::string& why) {
        res.status = status;
        res.set_header("Connection", "close");
        res.set_content("error: " + why + "\n", TEXT);
    };
    // Refuses a declared length above the limit before reading anything. A body sent without a
    // Content-Length passes here and is counted as it arrives.
    if (req.has_header("Content-Length") &&
        req.get_header_value<std::uint64_t>("Content-Length") > limit)
        return refuse(413, "a report is at most " + std::to_string(limit) + " bytes");
    std::string body;
    bool too_long = false;
    const bool read = reader([&](const char* data, std::size_t len) {
        // Checked before appending, so body never grows past the limit; a report of exactly
        // `limit` bytes is accepted.
        if (body.size() + len > limit) {
            too_long = true;
            return false;
        }
        body.append(data, len);
        return true;
    });
    // Must be tested before `read`: stopping the reader makes it report failure too, and an
    // overlong report would otherwise be answered with 400 instead of 413.
    if (too_long) return refuse(413, "a report is at most " + std::to_string(limit) + " bytes");
    if (!read) return refuse(400, "the report could not be read to its end");
    auto form = parse_form(body);
    // Only the presence of the field is required, so "Bug=" with an empty value is accepted. The
    // other fields may be absent: form[...] then gives an empty string.
    if (!form.count("Bug")) {
        res.status = 400;
        res.set_content("error: a Bug field is needed\n", TEXT);
        return;
    }
    Report r;
    // The time of receipt comes from this machine's clock; todayDate is just what the sender wrote
    // in the form.
    r.received_at = now_ms();
    r.today_date = form["todayDate"];
    r.name = form["Name"];
    r.email = form["Email"];
    r.bug = form["Bug"];
    r.sender = req.remote_addr;
    ctx.records.add_report(r);
    res.status = 200;
    res.set_content("report received\n", TEXT);
}

// The slideshow a viewer link names, when its names are safe and its document was uploaded.
struct ShowRef {
    std::string user_dir, file_dir, fcd_name, title, user_name;
};

// The names come from the request, so each must pass is_safe_name before it becomes part of a
// path. An empty or missing document gives the same answer as an unsafe name, and callers cannot
// tell them apart.
bool show_exists(Context& ctx, const ShowRef& s) {
    if (!is_safe_name(s.user_dir) || !is_safe_name(s.file_dir) || !is_safe_name(s.fcd_name))
        return false;
    const std::string path =
        ctx.users_dir + "/" + show_folder(s.user_dir, s.file_dir) + "/" + s.fcd_name;
    std::string ignored;
    return ::access(path.c_str(), R_OK) == 0;
}

// "user_dir MAGIC file_dir MAGIC fcd_name MAGIC title": the title is the rest, so it may hold
// anything, the separator included.
bool split_viewer_id(const std::string& id, ShowRef& s) {
    std::string* parts[] = {&s.user_dir, &s.file_dir, &s.fcd_name};
    std::size_t start = 0;
    for (std::string* p : parts) {
        const std::size_t at = id.find(MAGIC_WORD, start);
        // With fewer than three separators the link is refused. `s` may then be partly filled, so
        // a caller must not use it after false.
        if (at == std::string::npos) return false;
        *p = id.substr(start, at - start);
        start = at + MAGIC_WORD.size();
    }
    s.title = id.substr(start);
    return true;
}

// The user's name for a viewer link, which carries none: the part of user_dir before "__".
std::string name_from_user_dir(const std::string& user_dir) {
    // "ann__x__y" gives "ann"; without "__" find returns npos and the whole user_dir is the name.
    return user_dir.substr(0, user_dir.find("__"));
}

// Answers both kinds of viewer link, the full page and the embedded player. The caller fills in
// `s` beforehand, including user_name, which the two kinds of link get from different places.
void viewer(Context& ctx, const httplib::Request& req, httplib::Response& res, const ShowRef& s,
            bool embed) {
    if (!show_exists(ctx, s))
        return page(res, 404,
                    not_found_page("There is no uploaded slideshow \"" + s.file_dir + "\"."),
                    embed);
    // The three names that identify a show, encoded once and shared by the player, status and
    // poster addresses; show_of_query reads them back from each of these.
    const std::string q = "user_dir=" + url_encode(s.user_dir) +
                          "&file_dir=" + url_encode(s.file_dir) +
                          "&fcd_name=" + url_encode(s.fcd_name);
    ViewerPage p;
    p.title = s.title;
    p.user_name = s.user_name;
    p.embed = embed;
    p.page_url = ctx.public_url + req.target;
    p.player_url = ctx.public_url + "/vimbrel/users/embed.php?" + q +
                   "&user_name=" + url_encode(s.user_name) + "&title=" + url_encode(s.title);
    // Without a host, unlike the other addresses, so the browser asks whichever host it loaded the
    // page from, even when that differs from public_url.
    p.status_url = "/vimbrel/users/status.php?" + q;
    p.image_url = ctx.public_url + "/vimbrel/users/poster.php?" + q;
    // A found show may be framed in either form, whereas the 404 above is frameable just for the
    // embedded player.
    page(res, 200, viewer_page(p), true);
}

ShowRef show_of_query(const httplib::Request& req) {
    ShowRef s;
    s.user_dir = req.get_param_value("user_dir");
    s.file_dir = req.get_param_value("file_dir");
    s.fcd_name = req.get_param_value("fcd_name");
    // A link may leave out the document's name: file_dir "trip" then means "trip.sho". Nothing is
    // checked here; show_exists does that.
    if (s.fcd_name.empty()) s.fcd_name = s.file_dir + ".sho";
    s.user_name = req.get_param_value("user_name");
    s.title = req.get_param_value("title");
    return s;
}

// Quotes a string for JSON. The loop variable is unsigned so that bytes of 0x80 and above, as in
// UTF-8 text, are not taken for control characters and pass through unchanged.
std::string json_string(std::string_view s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c == '<' || c == '>' || c == '&') {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

// The answer changes while a render runs, hence no-store. A missing show still gets a JSON body
// with a state, so a script can read both outcomes in the same way.
void render_status(Context& ctx, const httplib::Request& req, httplib::Response& res) {
    const ShowRef s = show_of_query(req);
    res.set_header("Cache-Control", "no-store");
    if (!show_exists(ctx, s)) {
        res.status = 404;
        res.set_content("{\"state\":\"missing\",\"percent\":0,\"message\":\"no such slideshow\"}",
                        "application/json");
        return;
    }
    // More than a query: it queues a render when the show's current version has no job. The check
    // above must stay before it, or a request for an unknown show would create a job.
    const RenderStatus st = ctx.renders->status(s.user_dir, s.file_dir, s.fcd_name);
    std::string body = "{\"state\":" + json_string(st.state) +
                       ",\"percent\":" + std::to_string(st.percent) +
                       ",\"message\":" + json_string(st.message);
    // The video member is present only once the render is done.
    if (!st.video_path.empty()) body += ",\"video\":" + json_string(st.video_path);
    body += "}";
    res.status = 200;
    res.set_content(body, "application/json");
}

// `rest` is the part of the address the route matched; an empty result from safe_relative_path
// means there is nothing to serve and gives 404. `user_content` is handed on to serve_file, and is
// true just for files from the users folder.
void serve_under(const std::string& root, const std::string& rest, const httplib::Request& req,
                 httplib::Response& res, bool user_content) {
    const std::string rel = safe_relative_path(rest);
    if (rel.empty()) {
        res.status = 404;
        res.set_content("not found\n", TEXT);
        return;
    }
    serve_file(req, res, root + "/" + rel, user_content);
}

}  // namespace

// The handlers keep a reference to `ctx`, so it must outlive the server, and ctx.renders must be
// set before a status or poster request arrives.
void add_routes(httplib::Server& svr, Context& ctx) {
    // The two POST routes take a ContentReader, so the body is handed over in pieces and the
    // handler can stop early instead of having it all collected in memory first.
    svr.Post(
        "/vimbrel/users/upload.php",
        [&ctx](const httplib::Request& req, httplib::Response& res,
               const httplib::ContentReader& reader) { handle_upload(ctx, req, res, reader); });
    svr.Post(
        "/vimbrel/users/report.php",
        [&ctx](const httplib::Request& req, httplib::Response& res,
               const httplib::ContentReader& reader) { handle_report(ctx, req, res, reader); });
    // The group includes "indexed/", so the path stays relative to users_dir and nothing beside
    // that folder is reachable by this route.
    svr.Get("/vimbrel/users/(indexed/.+)",
            [&ctx](const httplib::Request& req, httplib::Response& res) {
                serve_under(ctx.users_dir, req.matches[1], req, res, true);
            });
    svr.Get("/vimbrel/download/(.+)", [&ctx](const httplib::Request& req, httplib::Response& res) {
        serve_under(ctx.download_dir, req.matches[1], req, res, false);
    });
    svr.Get("/vimbrel/renders/(.+)", [&ctx](const httplib::Request& req, httplib::Response& res) {
        // A render being written has a hidden name: never served.
        const std::string rest = req.matches[1];
        // Looks for a dot at the start of any part of the path, so "a/.v3.mp4" is refused while
        // "a/v3.mp4" goes on.
        if (rest.find("/.") != std::string::npos || rest.starts_with(".")) {
            res.status = 404;
            res.set_content("not found\n", TEXT);
            return;
        }
        serve_under(ctx.renders_dir, rest, req, res, false);
    });
    svr.Get("/house/ad.php", [&ctx](const httplib::Request& req, httplib::Response& res) {
        std::string xml;
        if (!read_small_file(ctx.house_dir + "/ad.xml", xml)) {
            res.status = 404;
            res.set_content("no house advertisement\n", TEXT);
            return;
        }
        // The sample's address names the service itself, wherever it is reached.
        for (std::size_t at; (at = xml.find("${BASE}")) != std::string::npos;)
            xml.replace(at, 7, html_escape(ctx.public_url));
        (void)req;
        // The client may keep the advertisement but must ask again before reusing it, so a changed
        // ad.xml is picked up.
        res.set_header("Cache-Control", "no-cache");
        res.set_content(xml, "application/xml; charset=utf-8");
    });
    svr.Get("/vimbrel/admob/admob.html", [](const httplib::Request&, httplib::Response& res) {
        page(res, 200, advert_page(), true);
    });
    svr.Get("/vimbrel/admob/cancel.html", [](const httplib::Request&, httplib::Response& res) {
        page(res, 200, advert_cancel_page(), true);
    });
    svr.Get("/vimbrel/?", [](const httplib::Request&, httplib::Response& res) {
        page(res, 200, product_page());
    });
    svr.Get("/vimbrel/static/viewer.js", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("X-Content-Type-Options", "nosniff");
        res.set_content(std::string(viewer_script()), "text/javascript; charset=utf-8");
    });
    svr.Get("/vimbrel/static/viewer.css", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("X-Content-Type-Options", "nosniff");
        res.set_content(std::string(viewer_style()), "text/css; charset=utf-8");
    });
    svr.Get("/vimbrel/static/logo.png",
            [&ctx](const httplib::Request& req, httplib::Response& res) {
                serve_file(req, res, ctx.house_dir + "/logo.png", false);
            });
    svr.Get("/vimbrel/users/twitter.php",
            [&ctx](const httplib::Request& req, httplib::Response& res) {
                ShowRef s;
                if (!split_viewer_id(req.get_param_value("id"), s))
                    return page(res, 404, not_found_page("This link names no slideshow."));
                s.user_name = name_from_user_dir(s.user_dir);
                viewer(ctx, req, res, s, false);
            });
    svr.Get("/vimbrel/users/embed.php",
            [&ctx](const httplib::Request& req, httplib::Response& res) {
                viewer(ctx, req, res, show_of_query(req), true);
            });
    svr.Get("/vimbrel/users/status.php",
            [&ctx](const httplib::Request& req, httplib::Response& res) {
                render_status(ctx, req, res);
            });
    svr.Get("/vimbrel/users/poster.php",
            [&ctx](const httplib::Request& req, httplib::Response& res) {
                const ShowRef s = show_of_query(req);
                const std::string poster =
                    show_exists(ctx, s) ? ctx.renders->poster(s.user_dir, s.file_dir) : "";
                // An unknown show and a show without a finished picture both get the logo, so the
                // picture address in a viewer page works before the first render is done.
                serve_file(req, res, poster.empty() ? ctx.house_dir + "/logo.png" : poster, false);
            });
    svr.set_error_handler([](const httplib::Request& req, httplib::Response& res) {
        // Fills in a page only where a 404 has no content yet, which keeps the plain text and JSON
        // answers of the handlers above.
        if (res.status == 404 && res.body.empty() && !res.content_length_)
            page(res, 404, not_found_page("There is nothing at " + req.path + "."));
    });
}

}  // namespace vimbrel::service
