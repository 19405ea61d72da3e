// Uploads against the real service: the editor's order of files then the existence check, the
// size limit, hostile names, the folder's key, a dropped connection and a full disk.
#include <gtest/gtest.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "service_rig.h"

using namespace vimbrel::test;
namespace fs = std::filesystem;

namespace {

// Sends valid, oversized, hostile and interrupted uploads to a real service and judges them by the
// answer's status and by what the data folder holds afterwards. A test starts its own service on
// its own temporary folder and changes some fields of an UploadForm whose defaults describe a
// valid upload. Accepted files are read back over HTTP or measured on disk. Where a write is cut
// short, the test waits for tmp to empty, because the service may still be tidying up. Generated
// content is repeatable, so stored bytes can be compared exactly.
std::string bytes(std::size_t n, char seed) {
    std::string s(n, '\0');
    // The seed is shifted by 0 to 250: from 'p' (112) the first byte is 112 and the second 112 +
    // 131 = 243. The i / 7 term stretches the period from 251 to 1757 bytes, so that misplaced
    // blocks are easier to notice.
    for (std::size_t i = 0; i < n; ++i) s[i] = char(seed + (i * 131 + i / 7) % 251);
    return s;
}

// Uploads are checked only by what the data folder holds afterwards; the records beside it
// change with every request.
std::vector<std::string> stored_files(const std::string& dir) {
    std::vector<std::string> out;
    // A substring match also drops the side files that SQLite keeps under the database's name.
    for (auto& f : files_under(dir))
        if (f.find("service.sqlite3") == std::string::npos) out.push_back(f);
    return out;
}

bool wait_until_empty(const std::string& dir) {
    // At most 100 checks with 50 ms between them, about 5 s in all.
    for (int i = 0; i < 100; ++i) {
        if (files_under(dir).empty()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

}  // namespace

TEST(ServiceUpload, DocumentPicturesAndMusicThenTheExistenceCheckFindsTheShow) {
    TempDir data;
    Service svc(data.path());
    ASSERT_TRUE(svc.running());
    const std::string show = "<vimbrel><item id=\"0\"/></vimbrel>";
    const std::string picture = bytes(300000, 'p'), music = bytes(123457, 'm');
    struct File {
        std::string ftype, name, content;
    } files[] = {{"text", "trip.sho", show},
                 {"image", "beach.jpg", picture},
                 {"video", "clip.mp4", bytes(5000, 'v')},
                 {"audio", "song.mp3", music}};
    for (const File& f : files) {
        UploadForm u;
        u.ftype = f.ftype;
        u.file_name = f.name;
        u.content = f.content;
        EXPECT_EQ(svc.upload(u).status, 200) << f.name;
    }
    // ann__example.com: the prefix is the first two characters upper-cased.
    const std::string folder = "/vimbrel/users/indexed/A/N/ann__example.com/trip/";
    const HttpAnswer sho = svc.get(folder + "trip.sho");
    EXPECT_EQ(sho.status, 200);
    EXPECT_EQ(sho.body, show);
    EXPECT_EQ(svc.get(folder + "beach.jpg").body, picture);
    EXPECT_EQ(svc.get(folder + "song.mp3").body, music);
    EXPECT_EQ(svc.get(folder + "song.mp3").headers["content-type"], "audio/mpeg");
    // Another show of the same user is not there.
    EXPECT_EQ(svc.get("/vimbrel/users/indexed/A/N/ann__example.com/other/other.sho").status, 404);
    // Uploaded bytes are served as data, never as a page of ours.
    EXPECT_EQ(svc.get(folder + "trip.sho").headers["content-security-policy"],
              "default-src 'none'; sandbox");
    EXPECT_TRUE(files_under(data.path() + "/tmp").empty());

    // Seeking: a byte range of a stored file.
    HttpAnswer part = svc.get(folder + "beach.jpg", {"Range: bytes=1000-1999"});
    // Both ends of a range count, so 1000-1999 is 1000 bytes; the number after the slash in the
    // header is the full size.
    EXPECT_EQ(part.status, 206);
    EXPECT_EQ(part.body, picture.substr(1000, 1000));
    EXPECT_EQ(part.headers["content-range"], "bytes 1000-1999/300000");
}

TEST(ServiceUpload, TheFolderFollowsThePrefixRule) {
    TempDir data;
    Service svc(data.path());
    ASSERT_TRUE(svc.running());
    // Unless the first two characters are both letters or digits the prefix is 0/0, as for a sign
    // in second place (a_b) or a name of one character. Upper-casing touches the prefix alone:
    // Zed__x.org keeps its spelling as a folder.
    struct Case {
        std::string email, prefix;
    } cases[] = {{"bo__x.org", "B/O"}, {"Zed__x.org", "Z/E"},  {"9lives__x.org", "9/L"},
                 {"_u__x.org", "0/0"}, {".dot__x.org", "0/0"}, {"a", "0/0"},
                 {"a_b__x.org", "0/0"}};
    for (const Case& c : cases) {
        UploadForm u;
        u.email = c.email;
        EXPECT_EQ(svc.upload(u).status, 200) << c.email;
        EXPECT_EQ(
            svc.get("/vimbrel/users/indexed/" + c.prefix + "/" + c.email + "/trip/trip.sho").status,
            200)
            << c.email;
    }
}

TEST(ServiceUpload, AFileOfExactlyTheLimitIsStoredAndOneByteMoreIsRefused) {
    TempDir data;
    const std::size_t limit = 1 << 20;
    Service svc(data.path(), {"--max-file-bytes", std::to_string(limit)});
    ASSERT_TRUE(svc.running());
    UploadForm u;
    u.ftype = "image";
    u.file_name = "big.jpg";
    // The limit counts the file, not the request: with the form around it this body is longer than
    // 1048576 bytes and must still be accepted.
    u.content = bytes(limit, 'b');
    ASSERT_EQ(svc.upload(u).status, 200);
    const std::string stored = data.path() + "/users/indexed/A/N/ann__example.com/trip/big.jpg";
    EXPECT_EQ(fs::file_size(stored), limit);

    u.file_name = "bigger.jpg";
    u.content = bytes(limit + 1, 'c');
    EXPECT_EQ(svc.upload(u).status, 413);
    EXPECT_FALSE(fs::exists(data.path() + "/users/indexed/A/N/ann__example.com/trip/bigger.jpg"));
    EXPECT_TRUE(wait_until_empty(data.path() + "/tmp"));

    // A body announced far over the limit is refused before it is read.
    const std::string head =
        "POST /vimbrel/users/upload.php HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
        "Content-Type: multipart/form-data; boundary=zz\r\nContent-Length: 99999999999\r\n\r\n";
    // The announced body is not sent, so the 413 has to come from Content-Length alone.
    EXPECT_EQ(svc.send_raw(head).status, 413);
}

TEST(ServiceUpload, HostileNamesAreRefusedAndWriteNothing) {
    TempDir root;
    // The data folder sits one level below the root, so a file written one step outside it still
    // appears in the listing of the root.
    const std::string data = root.path() + "/data";
    Service svc(data);
    ASSERT_TRUE(svc.running());
    // Taken once the service is up, so that files it creates at startup do not count as new.
    const auto before = stored_files(root.path());
    // Besides climbing and absolute paths there are names over the 255 bytes Linux allows, leading
    // dashes, and Windows device names in either case or with an extension. The value with a NUL
    // gives its length, since a plain literal would end there.
    struct Case {
        const char* field;
        std::string value;
    } cases[] = {
        {"Name", ".."},
        {"Name", "../../escape"},
        {"Name", "a/b"},
        {"Name", "a\\b"},
        {"Name", std::string("a\0b", 3)},
        {"Name", std::string(300, 'n')},
        {"Name", "-rf"},
        {"Name", "NUL"},
        {"Name", ""},
        {"Email", "../../../tmp"},
        {"Email", "/etc"},
        {"Email", "ann@example.com"},
        {"Email", "con"},
        {"Email", std::string(256, 'e')},
        {"file", "../../../../escape.sho"},
        {"file", "/tmp/escape.sho"},
        {"file", "..\\escape.sho"},
        {"file", "-x.sho"},
        {"file", "COM1.sho"},
        {"file", "."},
        {"FType", "program"},
    };
    for (const Case& c : cases) {
        // One field is replaced and the others stay valid, so a 400 can be put down to that field.
        UploadForm u;
        if (std::string(c.field) == "Name") u.name = c.value;
        if (std::string(c.field) == "Email") u.email = c.value;
        if (std::string(c.field) == "file") u.file_name = c.value;
        if (std::string(c.field) == "FType") u.ftype = c.value;
        EXPECT_EQ(svc.upload(u).status, 400) << c.field << " " << c.value;
    }
    // A NUL inside the file part's name.
    std::string raw = upload_request(UploadForm{});
    // The text from filename= to the closing quote is 19 characters, and 20 with the NUL; the
    // explicit length carries the NUL into the string.
    raw.replace(raw.find("filename=\"trip.sho\""), 19, std::string("filename=\"tr\0ip.sho\"", 20));
    EXPECT_EQ(svc.send_raw(raw).status, 400);
    // Nothing new anywhere around or inside the data folder but its records.
    EXPECT_EQ(stored_files(root.path()), before);
    EXPECT_FALSE(fs::exists(root.path() + "/escape"));
    EXPECT_FALSE(fs::exists(root.path() + "/escape.sho"));
    EXPECT_FALSE(fs::exists("/tmp/escape.sho"));
}

TEST(ServiceUpload, AUserFolderBelongsToTheFirstKey) {
    TempDir data;
    Service svc(data.path());
    ASSERT_TRUE(svc.running());
    UploadForm first;
    first.content = "<vimbrel>first</vimbrel>";
    ASSERT_EQ(svc.upload(first).status, 200);

    UploadForm other = first;
    other.key = "someoneElsesKey0123456789";
    other.content = "<vimbrel>overwritten</vimbrel>";
    EXPECT_EQ(svc.upload(other).status, 403);
    other.name = "another_show";  // the whole user folder is bound, not one show
    other.file_name = "another_show.sho";
    EXPECT_EQ(svc.upload(other).status, 403);
    UploadForm keyless = first;
    keyless.key = "";
    EXPECT_EQ(svc.upload(keyless).status, 403);
    const std::string folder = "/vimbrel/users/indexed/A/N/ann__example.com/";
    // A 403 alone would not show that nothing was written, so the first content is read back and
    // the second show must be absent.
    EXPECT_EQ(svc.get(folder + "trip/trip.sho").body, first.content);
    EXPECT_EQ(svc.get(folder + "another_show/another_show.sho").status, 404);

    // The owner may upload a new version, and another user folder takes another key.
    first.content = "<vimbrel>second</vimbrel>";
    EXPECT_EQ(svc.upload(first).status, 200);
    EXPECT_EQ(svc.get(folder + "trip/trip.sho").body, first.content);
    other.email = "bob__example.com";
    EXPECT_EQ(svc.upload(other).status, 200);
    // The binding outlives a restart.
    svc.stop();
    // The first service has stopped, so this one can know the binding only from what was stored in
    // the data folder.
    Service again(data.path());
    ASSERT_TRUE(again.running());
    other.email = "ann__example.com";
    EXPECT_EQ(again.upload(other).status, 403);
}

TEST(ServiceUpload, AConnectionDroppedMidFileLeavesNoFile) {
    TempDir data;
    Service svc(data.path());
    ASSERT_TRUE(svc.running());
    UploadForm u;
    u.file_name = "half.jpg";
    u.ftype = "image";
    u.content = bytes(4 << 20, 'h');
    const std::string raw = upload_request(u);
    // Half of the request is about 2 MiB of a 4 MiB file, so the cut falls inside the file's
    // bytes, well after the headers.
    svc.send_cut(raw, raw.size() / 2);
    EXPECT_TRUE(wait_until_empty(data.path() + "/tmp"));
    EXPECT_FALSE(fs::exists(data.path() + "/users/indexed/A/N/ann__example.com/trip/half.jpg"));
    // The service goes on serving.
    EXPECT_EQ(svc.upload(UploadForm{}).status, 200);
}

TEST(ServiceUpload, AFullDiskAnswers507AndKeepsTheEarlierCopy) {
    // Root can make a mount namespace directly; another user needs a user namespace as well, which
    // some systems forbid, so a trial run decides.
    if (::geteuid() != 0 && ::system("unshare -rm true 2>/dev/null") != 0)
        GTEST_SKIP() << "no mount namespace for a small tmpfs";
    TempDir data;
    // The service runs in a mount namespace of its own with a 16 MiB tmpfs as its data folder;
    // the test looks into it through /proc/PID/root.
    const std::vector<std::string> wrapper = {
        "unshare",
        geteuid() == 0 ? "-m" : "-rm",
        "sh",
        "-c",
        "mount -t tmpfs -o size=16m tmpfs \"$1\" && shift && exec \"$@\"",
        "sh",
        data.path()};
    Service svc(data.path(), {}, wrapper);
    ASSERT_TRUE(svc.running());
    const std::string inside = "/proc/" + std::to_string(svc.pid()) + "/root" + data.path();
    UploadForm u;
    u.ftype = "image";
    u.file_name = "photo.jpg";
    u.content = bytes(100000, 'e');
    ASSERT_EQ(svc.upload(u).status, 200);
    struct statvfs vfs {};
    ASSERT_EQ(::statvfs(inside.c_str(), &vfs), 0);
    const std::size_t free_bytes = std::size_t(vfs.f_bavail) * vfs.f_frsize;
    const std::string earlier = u.content;
    // The free space was measured after the first photo was stored, so 1 MiB more cannot fit. The
    // file name is unchanged on purpose: writing straight over the old file would destroy the copy
    // read back below.
    u.content = bytes(free_bytes + (1 << 20), 'f');
    EXPECT_EQ(svc.upload(u).status, 507);
    EXPECT_EQ(svc.get("/vimbrel/users/indexed/A/N/ann__example.com/trip/photo.jpg").body, earlier);
    EXPECT_TRUE(wait_until_empty(inside + "/tmp"));
}
