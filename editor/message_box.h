// The message box `msg`: one instance for every error, notice, success and question. Its text is
// mark-up ("<br>", "<b>", an orange "<font color='#F79E00'>" span); texts from files, documents
// or the network go through escape_markup first. A question's asker attaches its handlers to the
// three buttons; hiding the box detaches them, so no handler outlives its question.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "tavik/anim/clock.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace vimbrel::editor {

class Panel;

// The text with every character that mark-up reserves written as an entity.
QString escape_markup(const QString& text);

class MessageBox : public QWidget {
    Q_OBJECT
  public:
    enum Level { ERROR = -1, NOTIFY = 0, SUCCESS = 1, QUESTION = 2 };
    static constexpr double AUTO_HIDE_MS = 2000;
    using Handler = std::function<void()>;

    // The box stands on `stage` when shown and in `offstage` (never drawn) when hidden.
    MessageBox(tavik::Clock& clock, QWidget* stage, QWidget* offstage);

    // Msgbox: shows `txt` at `level`, replacing the message shown.
    void show_message(const QString& txt, int level = ERROR, const QString& ok_lbl = {},
                      const QString& cancel_lbl = {}, const QString& default_input = {},
                      const QString& alt_lbl = {});
    // hideMsgbox: off the stage, handlers detached, invisible. Idempotent.
    void hide_message();
    // For a question whose OK destroys something: CANCEL takes the focus, so Enter keeps it.
    void make_cancel_default();

    // A question's handlers, run by a press of that button.
    void on_ok(Handler h) { ok_handlers_.push_back(std::move(h)); }
    void on_cancel(Handler h) { cancel_handlers_.push_back(std::move(h)); }
    void on_alt(Handler h) { alt_handlers_.push_back(std::move(h)); }

    bool on_stage() const { return parentWidget() == stage_; }
    int level() const { return level_; }
    QString text() const { return text_; }
    bool showing() const { return on_stage() && !isHidden(); }

    QPushButton* ok_btn() const { return ok_btn_; }
    QLineEdit* text_input() const { return textinput_; }
    QPushButton* cancel_btn() const { return cancel_btn_; }
    QPushButton* alt_btn() const { return alt_btn_; }

    // Guarded runs of the presses (the editor wires its handler guard here).
    std::function<void(const char*, const std::function<void()>&)> guard;

  signals:
    // After a message has been shown.
    void shown(int level, const QString& text);

  protected:
    void mouseReleaseEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;

  private:
    void press(std::vector<Handler>& handlers, bool hide_first);
    void fit_to_text();

    tavik::Clock& clock_;
    QWidget* stage_;
    QWidget* offstage_;
    QWidget* my_;
    QLabel* msgtext_;
    Panel *red_, *blue_, *green_;
    Panel* orange_;
    QLabel* orange_text_;
    QPushButton *ok_btn_, *cancel_btn_, *alt_btn_;
    QLineEdit* textinput_;
    QLabel* txtlabel_;
    std::unique_ptr<tavik::Timer> timer_;
    std::vector<Handler> ok_handlers_, cancel_handlers_, alt_handlers_;
    int level_ = ERROR;
    QString text_;
    bool tap_closes_ = true;
};

// A hint clip of the thumb holder, played on the clock at its frame rate: `scale_msg` shows from
// its second frame to its last and hides again; `video_msg` plays on hidden and shows from frame
// 50, where it stops until it is sent back.
class HintClip : public QWidget {
    Q_OBJECT
  public:
    enum Kind { ScaleHint, VideoHint };
    HintClip(Kind kind, tavik::Clock& clock, const QString& text, QWidget* parent);
    ~HintClip() override;
    void start();
    // Back to the first frame, hidden and stopped.
    void rewind();
    int frame() const { return frame_; }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    void step();
    Kind kind_;
    tavik::Clock& clock_;
    QString text_;
    int frame_ = 1;
    tavik::Clock::HandlerId ticking_ = 0;
};

}  // namespace vimbrel::editor
