// The file part goes straight from the socket to a hidden file in tmp/ and is renamed into the
// slideshow's folder only when it is complete, its fields are sound and the user folder belongs
// to the sender's key: a refused, oversized, dropped or disk-full upload leaves nothing behind
// and never touches an earlier copy.
#include "service/upload.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "service/background_hash.h"
#include "service/files.h"
#include "service/multipart.h"
#include "service/names.h"
#include "service/sha256.h"

namespace vimbrel::service {
namespace {

// Text fields are short; a longer one is refused before it can fill memory.
constexpr std::size_t MAX_FIELD_BYTES = 4096;
// Bytes of the file gathered before each write.
constexpr std::size_t WRITE_BYTES = 256 * 1024;
// Room for the text fields and the multipart framing around the file.
constexpr std::int64_t FORM_OVERHEAD_BYTES = 64 * 1024;

const char* const FIELD_NAMES[] = {"todayDate", "Name", "Email", "FType", "Key"};

bool is_ftype(const std::string& t) {
    return t == "text" || t == "image" || t == "video" || t == "audio";
}

struct Failure {
    int status = 0;
    std::string why;
};

class UploadState {
  public:
    explicit UploadState(Context& ctx) : ctx_(ctx) { pending_.reserve(WRITE_BYTES); }
    ~UploadState() { discard(); }

    bool on_part(const std::string& part_name, const std::string& filename) {
        close_field();
        if (part_name == "Filedata") {
            if (have_file_) return fail(400, "more than one file part");
            if (!is_safe_name(filename)) return fail(400, "bad file name");
            have_file_ = true;
            file_name_ = filename;
            // When the fields came first, a wrong field or key is refused before any byte
            // of the file is read.
            if (fields_complete() && !check_fields()) return false;
            tmp_path_ = ctx_.tmp_dir + "/.upload-" + random_id();
            fd_ = ::open(tmp_path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd_ < 0) return fail_errno("cannot create a temporary file");
            in_file_ = true;
            return true;
        }
        field_ = nullptr;
        for (const char* n : FIELD_NAMES)
            if (part_name == n) field_ = &fields_[n];
        if (field_) field_->clear();
        return true;
    }

    bool on_data(const char* data, std::size_t len) {
        if (in_file_) {
            bytes_ += std::int64_t(len);
            if (bytes_ > ctx_.settings.max_file_bytes)
                return fail(413, "the file is larger than " +
                                     std::to_string(ctx_.settings.max_file_bytes) + " bytes");
            // The library hands over a few KiB at a time: gather them into large writes.
            if (pending_.size() + len > WRITE_BYTES && !flush()) return false;
            pending_.insert(pending_.end(), data, data + len);
            return true;
        }
        if (!field_) return true;
        if (field_->size() + len > MAX_FIELD_BYTES) return fail(400, "a form field is too long");
        field_->append(data, len);
        return true;
    }

    // After the whole body was read: checks, then the rename. Fills `res`.
    void finish(const httplib::Request& req, httplib::Response& res) {
        close_field();
        if (!have_file_) fail(400, "no file part named Filedata");
        if (!failure_.status) check_fields();
        if (!failure_.status) flush();
        if (!failure_.status && ::fdatasync(fd_) != 0) fail_errno("cannot write the file");
        if (!failure_.status && ::close(std::exchange(fd_, -1)) != 0)
            fail_errno("cannot write the file");
        const std::string folder = ctx_.users_dir + "/" + show_folder(email(), name());
        if (!failure_.status && !make_dirs(folder)) fail_errno("cannot make the folder");
        const std::string final_path = folder + "/" + file_name_;
        if (!failure_.status && ::rename(tmp_path_.c_str(), final_path.c_str()) != 0)
            fail_errno("cannot store the file");
        if (failure_.status) return answer_failure(res);
        tmp_path_.clear();
        // The rename is durable once the folder's entry is on disk.
        const int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dfd >= 0) {
            ::fsync(dfd);
            ::close(dfd);
        }
        Upload u;
        u.user_dir = email();
        u.show_name = name();
        u.file_name = file_name_;
        u.ftype = fields_["FType"];
        u.sha256 = hash_.finish();
        u.today_date = fields_["todayDate"];
        u.sender = req.remote_addr;
        u.bytes = bytes_;
        ctx_.records.add_upload(u);
        res.status = 200;
        res.set_content("stored " + file_name_ + "\n", "text/plain; charset=utf-8");
    }

    // The body could not be read to its end: the connection dropped, the form was malformed
    // or a check above stopped it.
    void answer_unread(httplib::Response& res) {
        if (!failure_.status) fail(400, "the form could not be read to its end");
        answer_failure(res);
        // The rest of the body was not read: the connection cannot carry another request.
        res.set_header("Connection", "close");
    }

    void fail_early(httplib::Response& res, int status, const std::string& why) {
        fail(status, why);
        answer_failure(res);
        res.set_header("Connection", "close");
    }

  private:
    const std::string& name() { return fields_["Name"]; }
    const std::string& email() { return fields_["Email"]; }

    bool fields_complete() const {
        for (const char* n : {"Name", "Email", "FType", "Key"})
            if (!fields_.count(n)) return false;
        return true;
    }

    bool check_fields() {
        if (!is_safe_name(name())) return fail(400, "bad Name");
        if (!is_safe_name(email())) return fail(400, "bad Email");
        if (!is_ftype(fields_["FType"]))
            return fail(400, "FType must be text, image, video or audio");
        const std::string& key = fields_["Key"];
        if (!is_valid_key(key)) return fail(403, "a Key of 16 to 128 letters and digits is needed");
        if (!ctx_.records.claim_owner(email(), sha256_hex(key)))
            return fail(403, "this user folder belongs to another key");
        return true;
    }

    bool flush() {
        const char* p = pending_.data();
        std::size_t left = pending_.size();
        while (left > 0) {
            const ssize_t n = ::write(fd_, p, left);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return fail_errno("cannot write the file");
            p += n;
            left -= std::size_t(n);
        }
        pending_ = hash_.submit(std::move(pending_));
        pending_.reserve(WRITE_BYTES);
        return true;
    }

    void close_field() {
        field_ = nullptr;
        in_file_ = false;
    }

    bool fail(int status, std::string why) {
        if (!failure_.status) failure_ = {status, std::move(why)};
        return false;
    }

    bool fail_errno(const std::string& what) {
        const int e = errno;
        if (e == ENOSPC || e == EDQUOT) return fail(507, what + ": the disk is full");
        return fail(500, what + ": " + std::strerror(e));
    }

    void answer_failure(httplib::Response& res) {
        discard();
        res.status = failure_.status;
        res.set_content("error: " + failure_.why + "\n", "text/plain; charset=utf-8");
    }

    void discard() {
        if (fd_ >= 0) ::close(std::exchange(fd_, -1));
        if (!tmp_path_.empty()) ::unlink(tmp_path_.c_str());
        tmp_path_.clear();
    }

    Context& ctx_;
    std::map<std::string, std::string> fields_;
    std::string* field_ = nullptr;
    bool have_file_ = false, in_file_ = false;
    std::string file_name_, tmp_path_;
    int fd_ = -1;
    std::vector<char> pending_;
    std::int64_t bytes_ = 0;
    BackgroundHash hash_;
    Failure failure_;
};

}  // namespace

void handle_upload(Context& ctx, const httplib::Request& req, httplib::Response& res,
                   const httplib::ContentReader& reader) {
    UploadState state(ctx);
    const std::string boundary = multipart_boundary(req.get_header_value("Content-Type"));
    if (boundary.empty())
        return state.fail_early(res, 400, "a multipart/form-data body with a boundary is needed");
    if (req.has_header("Content-Length")) {
        const auto len = req.get_header_value<std::uint64_t>("Content-Length");
        if (std::int64_t(len) > ctx.settings.max_file_bytes + FORM_OVERHEAD_BYTES)
            return state.fail_early(res, 413,
                                    "the file is larger than " +
                                        std::to_string(ctx.settings.max_file_bytes) + " bytes");
    }
    // The body is read raw and parsed here: the request is no longer announced as multipart,
    // so the library hands the bytes over as they come instead of parsing them itself.
    auto& headers = const_cast<httplib::Request&>(req).headers;
    headers.erase("Content-Type");
    headers.emplace("Content-Type", "application/octet-stream");
    MultipartParser parser(
        boundary,
        [&](const std::string& name, const std::string& filename) {
            return state.on_part(name, filename);
        },
        [&](const char* data, std::size_t len) { return state.on_data(data, len); });
    const bool read =
        reader([&](const char* data, std::size_t len) { return parser.feed(data, len); });
    if (!read || !parser.complete()) return state.answer_unread(res);
    state.finish(req, res);
}

}  // namespace vimbrel::service
