// A real vimbrel-service on 127.0.0.1 (a free port, a temporary data folder) for the tests,
// with a raw HTTP client that can send any bytes, malformed or cut short.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace vimbrel::test {

struct HttpAnswer {
    int status = 0;                              // 0: no answer (the connection closed first)
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
};

struct FormField {
    std::string name, value;
};

struct UploadForm {
    std::string today = "Fri Dec 25 10:00:00 2026";
    std::string name = "trip";
    std::string email = "ann__example.com";
    std::string ftype = "text";
    std::string key = "k3yOfAnn0123456789abcdef";
    std::string file_name = "trip.sho";
    std::string content = "<vimbrel/>";
};

// A unique empty folder under the system's temporary folder; removed by the destructor.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

class Service {
  public:
    // Starts the service with --data `data` --listen 127.0.0.1:0 and `extra` arguments;
    // `wrapper` goes in front of the command (e.g. a shell that mounts a tmpfs first).
    Service(const std::string& data, const std::vector<std::string>& extra = {},
            const std::vector<std::string>& wrapper = {});
    ~Service();
    bool running() const { return port_ > 0; }
    int port() const { return port_; }
    pid_t pid() const { return pid_; }
    std::string base() const;
    void stop();

    HttpAnswer get(const std::string& target, const std::vector<std::string>& headers = {}) const;
    // Sends `raw` as it is (a whole request or a part of one) and reads the answer.
    HttpAnswer send_raw(const std::string& raw) const;
    // Sends the first `cut` bytes of `raw` and closes the connection.
    void send_cut(const std::string& raw, std::size_t cut) const;
    HttpAnswer upload(const UploadForm& f) const;
    HttpAnswer post_form(const std::string& path, const std::vector<FormField>& fields) const;

  private:
    pid_t pid_ = -1;
    int port_ = -1;
};

// The multipart body and headers of an upload, the fields in the editor's order.
std::string upload_request(const UploadForm& f);
std::string url_encode(const std::string& s);
// Every regular file under `dir`, relative, sorted.
std::vector<std::string> files_under(const std::string& dir);
std::string read_file(const std::string& path);

}  // namespace vimbrel::test
