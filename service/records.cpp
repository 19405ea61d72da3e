/*
 * Keeps owners, uploads, show versions, reports and render jobs in the database behind the SQL
 * interface. A changed upload raises its show's version, and a render job is queued per version. A
 * worker then claims the job under a time-limited lease, extends the lease as it reports progress,
 * and finishes the job or releases it. Steps that read before they write share a transaction, and
 * inserts that may meet an existing row settle it with ON CONFLICT.
 */
#include "service/records.h"

#include <chrono>
#include <random>

namespace vimbrel::service {

// Wall-clock time, because the stored values are compared by other processes; a steady clock's
// starting point would mean nothing to them.
std::int64_t now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Four 32-bit draws give eight digits each, highest four bits first: 0x1a2b3c4d becomes
// "1a2b3c4d". Each thread has its own device, so no lock is needed.
std::string random_id() {
    static thread_local std::random_device dev;
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 4; ++i) {
        const std::uint32_t v = dev();
        for (int s = 28; s >= 0; s -= 4) out += digits[(v >> s) & 15];
    }
    return out;
}

bool Records::claim_owner(const std::string& user_dir, const std::string& key_hash) {
    // Inserting first and reading back afterwards settles a race: when two keys claim the same
    // folder, one insert wins and both callers compare themselves with the stored row.
    db_.query(
        "INSERT INTO owners (user_dir, key_hash, created_at) VALUES (?, ?, ?)"
        " ON CONFLICT (user_dir) DO NOTHING",
        {user_dir, key_hash, now_ms()});
    auto rows = db_.query("SELECT key_hash FROM owners WHERE user_dir = ?", {user_dir});
    if (rows.empty()) return false;
    // Both are hex digests of the same length: compare without an early exit.
    const std::string bound = as_text(rows[0][0]);
    // The loop below indexes both strings by the length of one, so the lengths must be equal.
    if (bound.size() != key_hash.size()) return false;
    unsigned diff = 0;
    for (std::size_t i = 0; i < bound.size(); ++i) diff |= unsigned(bound[i] ^ key_hash[i]);
    return diff == 0;
}

std::int64_t Records::add_upload(const Upload& u) {
    std::int64_t version = 0;
    db_.transaction([&] {
        const std::int64_t now = now_ms();
        // Read before the insert below, which would otherwise be found as its own predecessor.
        auto last = db_.query(
            "SELECT sha256 FROM uploads WHERE user_dir = ? AND show_name = ? AND file_name = ?"
            " ORDER BY received_at DESC LIMIT 1",
            {u.user_dir, u.show_name, u.file_name});
        // The first upload of a file name counts as a change. The comparison is per file but the
        // version is per show: new bytes for two files raise it by 2, while sending the same bytes
        // again is recorded and leaves it alone.
        const bool changed = last.empty() || as_text(last[0][0]) != u.sha256;
        db_.query(
            "INSERT INTO uploads (id, user_dir, show_name, file_name, ftype, bytes, sha256,"
            " today_date, sender, received_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            {random_id(), u.user_dir, u.show_name, u.file_name, u.ftype, u.bytes, u.sha256,
             u.today_date, u.sender, now});
        if (changed)
            db_.query(
                "INSERT INTO shows (user_dir, show_name, version, updated_at) VALUES (?, ?, 1, ?)"
                " ON CONFLICT (user_dir, show_name) DO UPDATE SET version = shows.version + 1,"
                " updated_at = excluded.updated_at",
                {u.user_dir, u.show_name, now});
        // Read inside the transaction, so the result includes the increment just made.
        auto rows = db_.query("SELECT version FROM shows WHERE user_dir = ? AND show_name = ?",
                              {u.user_dir, u.show_name});
        version = rows.empty() ? 0 : as_int(rows[0][0]);
    });
    return version;
}

std::optional<std::int64_t> Records::show_version(const std::string& user_dir,
                                                  const std::string& show_name) {
    auto rows = db_.query("SELECT version FROM shows WHERE user_dir = ? AND show_name = ?",
                          {user_dir, show_name});
    if (rows.empty()) return std::nullopt;
    return as_int(rows[0][0]);
}

void Records::add_report(const Report& r) {
    db_.query(
        "INSERT INTO reports (id, received_at, today_date, name, email, bug, sender)"
        " VALUES (?, ?, ?, ?, ?, ?, ?)",
        {random_id(), r.received_at, r.today_date, r.name, r.email, r.bug, r.sender});
}

std::vector<Report> Records::reports() {
    std::vector<Report> out;
    for (auto& row :
         db_.query("SELECT received_at, today_date, name, email, bug, sender FROM reports"
                   " ORDER BY received_at, id")) {
        out.push_back({as_int(row[0]), as_text(row[1]), as_text(row[2]), as_text(row[3]),
                       as_text(row[4]), as_text(row[5])});
    }
    return out;
}

namespace {

// job_of reads these columns by position and fills RenderJob in the order of its fields, so all
// three must change together.
const char* const JOB_COLUMNS =
    "id, user_dir, show_name, state, message, version, percent, created_at, finished_at";

RenderJob job_of(const SqlRow& r) {
    return {as_text(r[0]), as_text(r[1]), as_text(r[2]), as_text(r[3]), as_text(r[4]),
            as_int(r[5]),  as_int(r[6]),  as_int(r[7]),  as_int(r[8])};
}

}  // namespace

// The conflict target in queue_render needs a unique key on these three columns, so at most one
// row matches.
std::optional<RenderJob> Records::render_job(const std::string& user_dir,
                                             const std::string& show_name, std::int64_t version) {
    auto rows = db_.query(std::string("SELECT ") + JOB_COLUMNS +
                              " FROM render_jobs WHERE user_dir = ? AND show_name = ?"
                              " AND version = ?",
                          {user_dir, show_name, version});
    if (rows.empty()) return std::nullopt;
    return job_of(rows[0]);
}

std::optional<RenderJob> Records::latest_done_job(const std::string& user_dir,
                                                  const std::string& show_name) {
    // Ordered by version and not by finishing time: if version 3 finishes after version 4, version
    // 4 is still returned.
    auto rows = db_.query(std::string("SELECT ") + JOB_COLUMNS +
                              " FROM render_jobs WHERE user_dir = ? AND show_name = ?"
                              " AND state = 'done' ORDER BY version DESC LIMIT 1",
                          {user_dir, show_name});
    if (rows.empty()) return std::nullopt;
    return job_of(rows[0]);
}

RenderJob Records::queue_render(const std::string& user_dir, const std::string& show_name,
                                std::int64_t version) {
    // An existing job is left as it is, whatever its state, so a version whose render failed is
    // not queued again by this call.
    db_.query(
        "INSERT INTO render_jobs (id, user_dir, show_name, version, state, percent, message,"
        " worker, lease_until, created_at, finished_at)"
        " VALUES (?, ?, ?, ?, 'queued', 0, '', '', 0, ?, 0)"
        " ON CONFLICT (user_dir, show_name, version) DO NOTHING",
        {random_id(), user_dir, show_name, version, now_ms()});
    return *render_job(user_dir, show_name, version);
}

std::optional<RenderJob> Records::claim_render(const std::string& worker, std::int64_t lease_ms) {
    std::optional<RenderJob> job;
    db_.transaction([&] {
        const std::int64_t now = now_ms();
        // A job claimed at 1000 with a lease of 30000 has lease_until 31000 and can be taken over
        // from 31001. Ordering by creation puts an expired old job ahead of newer queued ones. The
        // row lock lasts until the transaction ends, so the UPDATE below happens before another
        // worker can take the same row.
        auto rows = db_.query(std::string("SELECT ") + JOB_COLUMNS +
                                  " FROM render_jobs WHERE state = 'queued'"
                                  " OR (state = 'running' AND lease_until < ?)"
                                  " ORDER BY created_at LIMIT 1" +
                                  db_.skip_locked(),
                              {now});
        // Leaves only the lambda: the transaction commits without changes and the caller gets an
        // empty job.
        if (rows.empty()) return;
        job = job_of(rows[0]);
        db_.query(
            "UPDATE render_jobs SET state = 'running', worker = ?, lease_until = ?, percent = 0"
            " WHERE id = ?",
            {worker, now + lease_ms, job->id});
        // The row was read before the UPDATE, so the copy is brought in line with what was
        // written.
        job->state = "running";
        job->percent = 0;
    });
    return job;
}

void Records::release_render(const std::string& id) {
    // The worker's name stays in the row, but claim_render looks only at the state and the lease.
    db_.query("UPDATE render_jobs SET state = 'queued', percent = 0, lease_until = 0 WHERE id = ?",
              {id});
}

// Here lease_until is a point in time on now_ms's scale, unlike the duration claim_render takes.
void Records::update_render(const std::string& id, std::int64_t percent, std::int64_t lease_until) {
    db_.query("UPDATE render_jobs SET percent = ?, lease_until = ? WHERE id = ?",
              {percent, lease_until, id});
}

// Both final states fall outside what claim_render selects, so a finished job is not handed out
// again. A failed job goes back to 0 percent, and finished_at replaces the 0 set when the job was
// queued.
void Records::finish_render(const std::string& id, bool ok, const std::string& message) {
    db_.query(
        "UPDATE render_jobs SET state = ?, percent = ?, message = ?, finished_at = ?"
        " WHERE id = ?",
        {std::string(ok ? "done" : "failed"), std::int64_t(ok ? 100 : 0), message, now_ms(), id});
}

}  // namespace vimbrel::service
