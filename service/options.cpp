/*
 * Turns the command line into an Options value in one pass from left to right. An optional first
 * word picks the command, then each option stores its value in o.settings, with numbers going
 * through read_int for their range. A repeated option replaces the earlier value. The first bad
 * argument ends the parse with a reason in error, and by then o may be partly filled, so it should
 * be used only after a true return.
 */
#include "service/options.h"

#include <cstdlib>
#include <filesystem>

namespace vimbrel::service {

// The defaults quoted here are typed by hand and parse_options sets none of them, so a changed
// default must be changed in this text as well.
const char* usage() {
    return "usage: vimbrel-service --data DIR [--listen HOST:PORT] [--database URL]\n"
           "                       [--public-url URL] [--max-file-bytes N] [--threads N]\n"
           "                       [--render-tool PATH] [--render-seconds N]\n"
           "                       [--render-memory-mb N] [--workers N] [--worker]\n"
           "                       [--max-connections-per-address N] [--max-header-bytes N]\n"
           "                       [--database-connections N]\n"
           "       vimbrel-service reports --data DIR [--database URL]\n"
           "\n"
           "  --data DIR            the data folder: uploads, catalogue, adverts, renders, "
           "records\n"
           "  --listen HOST:PORT    where to answer (default 127.0.0.1:8470; port 0: any free\n"
           "                        port, printed on the first line)\n"
           "  --database URL        records: sqlite:PATH (default DIR/service.sqlite3), or\n"
           "                        postgresql://... shared by several service processes\n"
           "  --database-connections N  PostgreSQL connections open at most (default 16)\n"
           "  --public-url URL      the base address others reach this service at, for the\n"
           "                        links on its pages (default http://HOST:PORT)\n"
           "  --max-file-bytes N    the largest file an upload may carry (default 1073741824)\n"
           "  --threads N           connections served at once; more wait (default 1024)\n"
           "  --max-connections-per-address N  open connections from one client address\n"
           "                        (default 128; more get 429; raise it behind a proxy)\n"
           "  --max-header-bytes N  request line and headers of one request (default 65536;\n"
           "                        more get 431)\n"
           "  --render-tool PATH    the render tool (default: vimbrel-render beside this program,\n"
           "                        else the build tree's)\n"
           "  --render-seconds N    time limit of one render (default 600)\n"
           "  --render-memory-mb N  address-space limit of one render (default 2048)\n"
           "  --workers N           renders this process runs at once (default 1; 0: none)\n"
           "  --worker              run render jobs only, without HTTP (with a shared\n"
           "                        --database and --data)\n"
           "  reports               list the problem reports received, oldest first\n"
           "  --help                show this text\n";
}

namespace {

bool read_int(const std::string& v, long long lo, long long hi, long long& out) {
    if (v.empty()) return false;
    char* end = nullptr;
    // strtoll sets errno on overflow but never clears it, so an old error would otherwise refuse a
    // good number.
    errno = 0;
    const long long n = std::strtoll(v.c_str(), &end, 10);
    // *end is the first character not read, so "12k" stops at "k" and fails. out is written only
    // on success.
    if (errno || *end || n < lo || n > hi) return false;
    out = n;
    return true;
}

}  // namespace

bool parse_options(int argc, char** argv, Options& o, std::string& error) {
    Settings& s = o.settings;
    int i = 1;
    // The command counts only as the first argument, so a folder named reports after --data is
    // still a value.
    if (argc > 1 && std::string(argv[1]) == "reports") {
        o.command = "reports";
        i = 2;
    }
    for (; i < argc; ++i) {
        const std::string a = argv[i];
        // Returns before the check for --data, so help needs no other option.
        if (a == "--help" || a == "-h") {
            o.help = true;
            return true;
        }
        // This flag takes no value, so it must be handled before the step that claims the next
        // argument.
        if (a == "--worker") {
            s.worker_only = true;
            continue;
        }
        if (i + 1 >= argc) {
            error = a.starts_with("--") ? a + " wants a value" : "unknown argument " + a;
            return false;
        }
        const std::string v = argv[++i];
        long long n = 0;
        if (a == "--data") {
            // The path is fixed against the current folder now, and "." and ".." are folded as
            // text without a look at the disk: "../d/" run from "/srv/a" becomes "/srv/d/", then
            // loses its last slash. A lone "/" is kept.
            s.data_dir = std::filesystem::absolute(v).lexically_normal().string();
            while (s.data_dir.size() > 1 && s.data_dir.back() == '/') s.data_dir.pop_back();
        } else if (a == "--database") {
            s.database = v;
        } else if (a == "--listen") {
            // The last colon divides host and port, since an IPv6 host has colons of its own:
            // "[::1]:8470" gives "[::1]" and 8470, and the brackets come off below to leave "::1".
            const auto colon = v.rfind(':');
            if (colon == std::string::npos || !read_int(v.substr(colon + 1), 0, 65535, n)) {
                error = "--listen wants HOST:PORT, not " + v;
                return false;
            }
            s.listen_host = v.substr(0, colon);
            if (s.listen_host.size() > 1 && s.listen_host.front() == '[')
                s.listen_host = s.listen_host.substr(1, s.listen_host.size() - 2);
            s.listen_port = int(n);
        } else if (a == "--public-url") {
            // Without trailing slashes, a path that begins with "/" can be appended without
            // doubling it.
            s.public_url = v;
            while (!s.public_url.empty() && s.public_url.back() == '/') s.public_url.pop_back();
        } else if (a == "--max-file-bytes") {
            // The comma operator sets error first and then makes the return value false. The
            // ceiling is 2 to the power 50 bytes.
            if (!read_int(v, 1, 1LL << 50, n)) return error = a + " wants a byte count", false;
            s.max_file_bytes = n;
        } else if (a == "--threads") {
            if (!read_int(v, 1, 10000, n)) return error = a + " wants 1 to 10000", false;
            s.threads = int(n);
        } else if (a == "--render-tool") {
            s.render_tool = v;
        } else if (a == "--render-seconds") {
            if (!read_int(v, 1, 86400, n)) return error = a + " wants 1 to 86400", false;
            s.render_seconds = int(n);
        } else if (a == "--render-memory-mb") {
            if (!read_int(v, 64, 1 << 20, n)) return error = a + " wants 64 or more", false;
            s.render_memory_mb = int(n);
        } else if (a == "--max-connections-per-address") {
            if (!read_int(v, 1, 100000, n)) return error = a + " wants 1 to 100000", false;
            s.per_address = int(n);
        } else if (a == "--max-header-bytes") {
            if (!read_int(v, 1024, 1 << 24, n)) return error = a + " wants 1024 or more", false;
            s.header_bytes = int(n);
        } else if (a == "--database-connections") {
            if (!read_int(v, 1, 1000, n)) return error = a + " wants 1 to 1000", false;
            s.db_connections = int(n);
        } else if (a == "--workers" || a == "--render-workers") {
            if (!read_int(v, 0, 64, n)) return error = a + " wants 0 to 64", false;
            s.render_workers = int(n);
        } else {
            error = "unknown option " + a;
            return false;
        }
    }
    // Checked after the loop because options may come in any order; the reports command needs the
    // folder too.
    if (s.data_dir.empty()) {
        error = "--data DIR is needed";
        return false;
    }
    return true;
}

}  // namespace vimbrel::service
