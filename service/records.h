// The service's records (owners of user folders, uploads, show versions, reports, render jobs)
// over the SQL interface. Every statement is here, written once for every backend.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "service/sql.h"

namespace vimbrel::service {

std::int64_t now_ms();
// 32 random hex digits.
std::string random_id();

struct Upload {
    std::string user_dir, show_name, file_name, ftype, sha256, today_date, sender;
    std::int64_t bytes = 0;
};

struct Report {
    std::int64_t received_at = 0;
    std::string today_date, name, email, bug, sender;
};

struct RenderJob {
    std::string id, user_dir, show_name, state, message;
    std::int64_t version = 0, percent = 0, created_at = 0, finished_at = 0;
};

class Records {
  public:
    explicit Records(SqlDb& db) : db_(db) {}
    void migrate();
    // Throws when the database does not answer (SqlUnavailable when it is unreachable).
    void ping();

    // Binds user_dir to key_hash when it has no owner yet; true when user_dir now belongs to
    // key_hash (just bound or bound before), false when another key owns it.
    bool claim_owner(const std::string& user_dir, const std::string& key_hash);

    // Records a stored file; a file whose bytes differ from its last upload makes a new version
    // of its slideshow. Returns the slideshow's version.
    std::int64_t add_upload(const Upload& u);
    // The slideshow's current version, or nothing when nothing was uploaded to it.
    std::optional<std::int64_t> show_version(const std::string& user_dir,
                                             const std::string& show_name);

    void add_report(const Report& r);
    std::vector<Report> reports();

    // The newest render job of this version of the show, if any.
    std::optional<RenderJob> render_job(const std::string& user_dir, const std::string& show_name,
                                        std::int64_t version);
    // The newest finished (state "done") job of the show, any version.
    std::optional<RenderJob> latest_done_job(const std::string& user_dir,
                                             const std::string& show_name);
    // Queues a job for this version unless one exists; returns the job of that version.
    RenderJob queue_render(const std::string& user_dir, const std::string& show_name,
                           std::int64_t version);
    // Takes the oldest queued job, or a running one whose lease ran out, for `worker`.
    std::optional<RenderJob> claim_render(const std::string& worker, std::int64_t lease_ms);
    void update_render(const std::string& id, std::int64_t percent, std::int64_t lease_until);
    void finish_render(const std::string& id, bool ok, const std::string& message);
    // Puts a claimed job back in the queue.
    void release_render(const std::string& id);

  private:
    SqlDb& db_;
};

}  // namespace vimbrel::service
