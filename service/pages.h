// The HTML pages of the service: the viewer and embedding pages, the product page, the advert
// pages and the not-found page. Every outside value goes through html_escape.
#pragma once

#include <string>
#include <string_view>

namespace vimbrel::service {

std::string html_escape(std::string_view text);
// Percent-encodes everything but unreserved characters, for values put into a URL.
std::string url_encode(std::string_view text);

struct ViewerPage {
    std::string title, user_name;
    std::string page_url;    // absolute address of this page
    std::string player_url;  // absolute address of the embedding page (player card)
    std::string status_url;  // relative address of the render status
    std::string image_url;   // absolute address of the preview picture
    bool embed = false;
};

std::string viewer_page(const ViewerPage& p);
std::string not_found_page(std::string_view what);
std::string product_page();
std::string advert_page();
std::string advert_cancel_page();

// The script and style sheet the viewer page loads (no inline script, so the CSP forbids all).
std::string_view viewer_script();
std::string_view viewer_style();

// The Content-Security-Policy of our pages; embeddable pages may be framed anywhere.
std::string page_csp(bool frameable);

}  // namespace vimbrel::service
