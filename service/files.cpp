/*
 * Checks relative paths, creates folders, and reads, writes and serves files through raw
 * descriptors. Only safe_relative_path() examines the parts of a path; the functions that open
 * files use theirs as given. serve_file() opens and checks the file at once, but the bytes leave
 * later, through a content provider that owns the descriptor.
 */
#include "service/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "service/names.h"
#include "service/records.h"

namespace vimbrel::service {

std::string safe_relative_path(std::string_view rest) {
    std::string out;
    std::size_t start = 0;
    // The loop also runs when start equals the size, so "a/" yields a last empty part for
    // is_safe_name() to judge, as does empty input. For "a/b" start goes 0, 2, 4 and the loop ends
    // after two parts.
    while (start <= rest.size()) {
        std::size_t end = rest.find('/', start);
        if (end == std::string_view::npos) end = rest.size();
        const std::string_view part = rest.substr(start, end - start);
        if (!is_safe_name(part)) return {};
        if (!out.empty()) out += '/';
        out += part;
        start = end + 1;
    }
    return out;
}

bool make_dirs(const std::string& dir) {
    std::string sofar;
    std::size_t pos = 0;
    while (pos != std::string::npos) {
        // Searching from pos + 1 steps over a leading slash: "/srv/data" gives "/srv", then the
        // whole path once find() returns npos.
        pos = dir.find('/', pos + 1);
        sofar = dir.substr(0, pos);
        if (sofar.empty()) continue;
        if (::mkdir(sofar.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    struct stat st {};
    // mkdir() reports EEXIST for a plain file of that name too, so the full path must still prove
    // to be a folder.
    return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string content_type_of(std::string_view name) {
    const auto dot = name.rfind('.');
    std::string ext;
    if (dot != std::string_view::npos)
        for (char c : name.substr(dot + 1)) ext += char((c >= 'A' && c <= 'Z') ? c + 32 : c);
    struct Type {
        const char* ext;
        const char* type;
    };
    static const Type types[] = {
        {"sho", "application/xml; charset=utf-8"},
        {"xml", "application/xml; charset=utf-8"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"png", "image/png"},
        {"gif", "image/gif"},
        {"webp", "image/webp"},
        {"mp3", "audio/mpeg"},
        {"m4a", "audio/mp4"},
        {"aac", "audio/aac"},
        {"wav", "audio/wav"},
        {"ogg", "audio/ogg"},
        {"mp4", "video/mp4"},
        {"3gp", "video/3gpp"},
        {"flv", "video/x-flv"},
        {"f4v", "video/mp4"},
        {"txt", "text/plain; charset=utf-8"},
    };
    for (const Type& t : types)
        if (ext == t.ext) return t.type;
    return "application/octet-stream";
}

void serve_file(const httplib::Request&, httplib::Response& res, const std::string& path,
                bool user_content) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    // Checked on the open descriptor, so type and size belong to the very file that is sent, even
    // if another is renamed over the path meanwhile.
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0) ::close(fd);
        res.status = 404;
        res.set_content("not found\n", "text/plain; charset=utf-8");
        return;
    }
    // The provider runs after serve_file() has returned; its copies share this pointer, and the
    // last one to go closes the descriptor.
    auto file = std::shared_ptr<int>(new int(fd), [](int* p) {
        ::close(*p);
        delete p;
    });
    res.set_header("Accept-Ranges", "bytes");
    res.set_header("X-Content-Type-Options", "nosniff");
    // Uploaded bytes are never run as a page of ours.
    if (user_content) res.set_header("Content-Security-Policy", "default-src 'none'; sandbox");
    const std::string name = path.substr(path.rfind('/') + 1);
    // The status stays unset so the library answers 206 for a range request.
    res.set_content_provider(
        std::size_t(st.st_size), content_type_of(name),
        [file](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            char buf[65536];
            while (length > 0) {
                const ssize_t n = ::pread(*file, buf, std::min(length, sizeof buf), off_t(offset));
                // Zero means the file is now shorter than the size already announced, so the
                // answer is broken off.
                if (n <= 0) return false;
                if (!sink.write(buf, std::size_t(n))) return false;
                offset += std::size_t(n);
                length -= std::size_t(n);
            }
            return true;
        });
}

// A failed open leaves `out` untouched; a failed read leaves in it the part read so far.
bool read_small_file(const std::string& path, std::string& out) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    out.clear();
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        out.append(buf, std::size_t(n));
    }
    ::close(fd);
    return true;
}

bool write_file_atomic(const std::string& path, std::string_view data, const std::string& tmp_dir) {
    const std::string tmp = tmp_dir + "/.write-" + random_id();
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n <= 0) break;
        done += std::size_t(n);
    }
    // A short write leaves done below the size. Syncing before the rename keeps `path` from naming
    // data that has not reached the disk; on failure it keeps its old content.
    const bool ok = done == data.size() && ::fsync(fd) == 0;
    if (::close(fd) != 0 || !ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

}  // namespace vimbrel::service
