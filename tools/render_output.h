// What a video render needs around its output: the file written under a temporary name, and
// Ctrl-C or a termination request turned into a flag the render loop checks.
#pragma once

#include <QString>
#include <atomic>
#include <csignal>

namespace vimbrel::render {

// The file being written: a hidden name beside the target until it is complete. Destroyed
// before keep(), it removes what was written.
class PartFile {
  public:
    explicit PartFile(const QString& target);
    ~PartFile();
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    const QString& part() const { return part_; }
    // Renames it to the target in one step, replacing an older file of that name.
    bool keep(QString& error);

  private:
    QString target_, part_;
    bool kept_ = false;
};

// Set by SIGINT, SIGTERM or SIGHUP while an InterruptHandlers exists.
extern std::atomic<bool> interrupted;

// Catches those signals for its lifetime, restoring the earlier handlers after.
class InterruptHandlers {
  public:
    InterruptHandlers();
    ~InterruptHandlers();
    InterruptHandlers(const InterruptHandlers&) = delete;
    InterruptHandlers& operator=(const InterruptHandlers&) = delete;

  private:
    struct sigaction old_int_ {
    }, old_term_{}, old_hup_{};
};

}  // namespace vimbrel::render
