// The streaming multipart parser gives the same parts however the body is cut into pieces,
// and refuses bodies that are not whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service/multipart.h"

using vimbrel::service::multipart_boundary;
using vimbrel::service::MultipartParser;

namespace {

// Feeds multipart bodies to the parser in pieces of a chosen size and compares the parts that come
// back. parse() runs one parser over one body, and its two callbacks build a Result: the first
// opens a Part, the second appends bytes to the last one opened, so the first has to come before
// the second. tricky_content() supplies file bytes full of near delimiters, and the last test
// covers multipart_boundary() alone.
struct Part {
    std::string name, filename, content;
    bool operator==(const Part&) const = default;
};

struct Result {
    bool fed = true, complete = false;
    std::vector<Part> parts;
};

// feed() gets the body from front to back, at most piece bytes a call: 10 bytes with a piece of 4
// go in as 4, 4 and 2. The loop stops at the first false. piece must be above zero, or at would
// not move.
Result parse(const std::string& boundary, const std::string& body, std::size_t piece) {
    Result r;
    MultipartParser p(
        boundary,
        [&](const std::string& name, const std::string& filename) {
            r.parts.push_back({name, filename, ""});
            return true;
        },
        [&](const char* d, std::size_t n) {
            r.parts.back().content.append(d, n);
            return true;
        });
    for (std::size_t at = 0; at < body.size() && r.fed; at += piece)
        r.fed = p.feed(body.data() + at, std::min(piece, body.size() - at));
    r.complete = p.complete();
    return r;
}

// A file whose bytes come close to the delimiter again and again without being it.
std::string tricky_content(const std::string& boundary) {
    // The modulo keeps each prefix at least one character short of the boundary (0 to 15 of the 16
    // used below), and the x after it breaks the match.
    std::string s;
    for (int i = 0; i < 40; ++i)
        s += "\r\n--" + boundary.substr(0, std::size_t(i) % boundary.size()) + "x\r\n-\r";
    // The length 4 is given because the text starts with a zero byte. Its final CRLF stands right
    // before the CRLF of the real delimiter, and only the second belongs to the delimiter.
    s += std::string("\0\xff\r\n", 4);
    return s;
}

}  // namespace

TEST(Multipart, EveryPieceSizeGivesTheSameParts) {
    const std::string b = "----qtBoundary42";
    const std::string file = tricky_content(b);
    const std::string body = "preamble\r\n--" + b +
                             "\r\nContent-Disposition: form-data; name=\"Name\"\r\n\r\ntrip\r\n--" +
                             b + "\r\ncontent-disposition: form-data; name=Email\r\n\r\n\r\n--" +
                             b +
                             "  \r\nContent-Disposition: form-data; name=\"Filedata\"; "
                             "filename=\"a;b.jpg\"\r\nContent-Type: image/jpeg\r\n\r\n" +
                             file + "\r\n--" + b + "--\r\nepilogue";
    const std::vector<Part> expected = {
        {"Name", "", "trip"}, {"Email", "", ""}, {"Filedata", "a;b.jpg", file}};
    for (std::size_t piece = 1; piece <= body.size(); ++piece) {
        const Result r = parse(b, body, piece);
        ASSERT_TRUE(r.fed) << piece;
        ASSERT_TRUE(r.complete) << piece;
        ASSERT_EQ(r.parts, expected) << piece;
    }
}

TEST(Multipart, BodiesThatAreNotWholeAreRefused) {
    const std::string b = "xyz";
    const std::string part = "--xyz\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nv";
    // Cut before the closing delimiter: fed, but never complete.
    EXPECT_FALSE(parse(b, part, 7).complete);
    EXPECT_FALSE(parse(b, part + "\r\n--xyz", 7).complete);
    // A part without a Content-Disposition, headers that never end, junk after a delimiter.
    EXPECT_FALSE(parse(b, "--xyz\r\nX: y\r\n\r\nv\r\n--xyz--", 5).fed);
    EXPECT_FALSE(parse(b, "--xyz\r\nX: " + std::string(20000, 'h'), 4096).fed);
    // Spaces after a delimiter are accepted in the test above, other text is not.
    EXPECT_FALSE(parse(b, "--xyz junk\r\n", 3).fed);
    EXPECT_FALSE(parse(b, "--xyz\r\nContent-Disposition: form-data; name=\"a\r\n\r\n", 9).fed);
}

TEST(Multipart, TheBoundaryOfAContentType) {
    EXPECT_EQ(multipart_boundary("multipart/form-data; boundary=abc"), "abc");
    EXPECT_EQ(multipart_boundary("Multipart/Form-Data; charset=utf-8; boundary=\"a b;c\""),
              "a b;c");
    EXPECT_EQ(multipart_boundary("multipart/form-data"), "");
    EXPECT_EQ(multipart_boundary("application/x-www-form-urlencoded; boundary=abc"), "");
    // MIME allows a boundary of at most 70 characters; 71 give the empty string, like a type
    // without a boundary.
    EXPECT_EQ(multipart_boundary("multipart/form-data; boundary=" + std::string(71, 'b')), "");
}
