// The camera: one still picture at a time, taken on the event loop (no loop of its own), into a
// temporary folder the camera owns. The folder stays while the picture is being taken in and is
// removed at the next capture, once no copy may still read it, or when the camera goes.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

class QTemporaryDir;

namespace vimbrel::editor {

class Camera : public QObject {
    Q_OBJECT
  public:
    // What takes the picture: the machine's camera (machine_device) or a stand-in.
    class Device {
      public:
        using Done = std::function<void(const QString& path, const QString& error)>;
        virtual ~Device() = default;
        // Takes one picture into the file `target`; reports once, later, on the event thread:
        // the picture's path, or why there is none.
        virtual void capture(const QString& target, Done done) = 0;
        // Ends a capture under way; it reports nothing any more.
        virtual void stop() = 0;
    };
    // A capture's result: the picture's path, or why there is none.
    struct Shot {
        QString path, error;
    };
    using Done = std::function<void(const Shot&)>;

    static constexpr int TIME_LIMIT_MS = 10000;
    static bool machine_has_one();
    static std::unique_ptr<Device> machine_device();

    explicit Camera(std::unique_ptr<Device> device, QObject* parent = nullptr);
    ~Camera() override;

    // Replaces the device (not while a capture runs).
    void set_device(std::unique_ptr<Device> device);
    void set_time_limit(int ms) { limit_.setInterval(ms); }
    // Whether copies of earlier pictures may still be reading them: their folders stay till not.
    void set_in_use(std::function<bool()> in_use) { in_use_ = std::move(in_use); }

    bool busy() const { return busy_; }
    // Starts a capture; `done` runs once, later, on the event thread. False, starting nothing,
    // while a capture runs.
    bool start(Done done);
    // The folder of the last picture taken or being taken (empty when none).
    QString folder() const;

  private:
    void finish(int serial, const Shot& shot);
    void remove_old_folders();

    std::unique_ptr<Device> device_;
    std::function<bool()> in_use_;
    QTimer limit_;
    bool busy_ = false;
    int serial_ = 0;
    Done done_;
    std::unique_ptr<QTemporaryDir> folder_;
    std::vector<std::unique_ptr<QTemporaryDir>> old_folders_;
};

}  // namespace vimbrel::editor
