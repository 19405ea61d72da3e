/*
 * Shows messages and questions in one box, and short hints that run by frame count. show_message
 * fills the labels, picks the panel for the level, sizes the box and moves it from its offstage
 * parent onto the stage. From there a message closes by tap, key or timer, while a question waits
 * for a button, whose handlers press() runs. Closing goes through hide_message, which moves the
 * box back and drops the attached handlers. The hint clips share only the clock with the box: each
 * counts its own frames through a handler that it must remove again.
 */
#include "editor/message_box.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>

#include "editor/controls.h"

namespace vimbrel::editor {

QString escape_markup(const QString& text) {
    return text.toHtmlEscaped();
}

namespace {

// BOX_H is the least height and BOX_MAX_H the greatest. fit_to_text works out the real top edge;
// at the least height that is (480 - 240) / 2 = 120, the same as BOX_Y.
constexpr int BOX_X = 120, BOX_Y = 120, BOX_W = 560, BOX_H = 240, BOX_MAX_H = 460;

QPushButton* question_button(const char* name, QWidget* parent, int x) {
    auto* b = place(new QPushButton(parent), name, x, 180, 140, 44);
    b->setCursor(Qt::PointingHandCursor);
    b->setFocusPolicy(Qt::StrongFocus);
    b->setAutoDefault(true);
    return b;
}

}  // namespace

MessageBox::MessageBox(tavik::Clock& clock, QWidget* stage, QWidget* offstage)
    : QWidget(offstage), clock_(clock), stage_(stage), offstage_(offstage) {
    setObjectName("msg");
    setGeometry(BOX_X, BOX_Y, BOX_W, BOX_H);
    setAccessibleName("message");
    setFocusPolicy(Qt::StrongFocus);
    red_ = place(new Panel(this, QColor(176, 36, 36, 245)), "red", 0, 0, BOX_W, BOX_H);
    blue_ = place(new Panel(this, QColor(32, 84, 150, 245)), "blue", 0, 0, BOX_W, BOX_H);
    green_ = place(new Panel(this, QColor(34, 128, 66, 245)), "green", 0, 0, BOX_W, BOX_H);
    // Children made later lie on top, so the text holder follows the three coloured panels to be
    // drawn over them. The orange panel has a label of its own.
    my_ = place(new QWidget(this), "my", 0, 0, BOX_W, BOX_H);
    msgtext_ = place(new QLabel(my_), "msgtext", 20, 16, BOX_W - 40, BOX_H - 32);
    orange_ = place(new Panel(this, QColor(60, 44, 20, 250)), "orange", 0, 0, BOX_W, BOX_H);
    orange_text_ = place(new QLabel(orange_), "text", 20, 16, BOX_W - 40, 150);
    for (QLabel* l : {msgtext_, orange_text_}) {
        l->setTextFormat(Qt::RichText);
        l->setWordWrap(true);
        l->setAlignment(Qt::AlignCenter);
        l->setStyleSheet("color: white; font-family: Arial; font-size: 18px;");
        // A label without text interaction lets mouse events pass to its parent, so a tap on the
        // words still reaches the box.
        l->setTextInteractionFlags(Qt::NoTextInteraction);
    }
    ok_btn_ = question_button("ok_btn", orange_, 50);
    cancel_btn_ = question_button("cancel_btn", orange_, 210);
    alt_btn_ = question_button("alt_btn", orange_, 370);
    ok_btn_->setAccessibleName("OK");
    cancel_btn_->setAccessibleName("Cancel");
    alt_btn_->setAccessibleName("Other");
    textinput_ = place(new QLineEdit(orange_), "textinput", 20, 140, BOX_W - 40, 32);
    txtlabel_ = place(new QLabel(orange_), "txtlabel", 20, 116, BOX_W - 40, 22);
    textinput_->setAccessibleName("answer");
    textinput_->hide();
    txtlabel_->hide();
    setStyleSheet(
        "QPushButton { font-family: Arial; font-size: 16px; color: white; background: #F79E00;"
        " border-radius: 8px; } QPushButton:focus { border: 2px solid white; }");

    // OK and the third button leave the box up while their handlers run, so closing it is left to
    // the handlers. Cancel hides it first: a question without cancel handlers still goes away, and
    // a message shown by one is not hidden afterwards.
    connect(ok_btn_, &QPushButton::clicked, this, [this] { press(ok_handlers_, false); });
    connect(alt_btn_, &QPushButton::clicked, this, [this] { press(alt_handlers_, false); });
    connect(cancel_btn_, &QPushButton::clicked, this, [this] { press(cancel_handlers_, true); });
    hide();
}

void MessageBox::show_message(const QString& txt, int level, const QString& ok_lbl,
                              const QString& cancel_lbl, const QString& default_input,
                              const QString& alt_lbl) {
    // One closing timer at a time: a new message is not closed by an earlier message's timer.
    timer_ =
        std::make_unique<tavik::Timer>(clock_, AUTO_HIDE_MS, 1, [this](int) { hide_message(); });
    // Must be set before fit_to_text, which asks isHidden() whether to lay out two buttons or
    // three.
    alt_btn_->setVisible(!alt_lbl.isEmpty());
    msgtext_->setText(txt);
    // Both labels get the text; the level decides below which one is seen.
    orange_text_->setText(txt);
    my_->setVisible(level != QUESTION);
    green_->setVisible(level == SUCCESS);
    blue_->setVisible(level == NOTIFY);
    red_->setVisible(level == ERROR);
    orange_->setVisible(level == QUESTION);
    ok_btn_->setText(ok_lbl);
    cancel_btn_->setText(cancel_lbl);
    alt_btn_->setText(alt_lbl);
    for (QPushButton* b : {ok_btn_, cancel_btn_, alt_btn_})
        if (!b->text().isEmpty()) b->setAccessibleName(b->text());
    textinput_->setText(default_input);
    textinput_->hide();
    txtlabel_->hide();
    // Stored before fit_to_text, which reads level_ to choose the label to measure and to reserve
    // room for buttons.
    level_ = level;
    text_ = txt;
    fit_to_text();
    setAccessibleDescription(msgtext_->text());
    // Qt hides a widget when its parent changes, so the show() below is needed even if the box was
    // visible before.
    if (parentWidget() != stage_) setParent(stage_);
    raise();
    tap_closes_ = level != QUESTION;
    // A question is answered by its buttons; the box itself takes the focus only to be tapped.
    setFocusPolicy(tap_closes_ ? Qt::StrongFocus : Qt::NoFocus);
    setCursor(tap_closes_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
    show();
    // Undoes what make_cancel_default may have set for an earlier question.
    cancel_btn_->setDefault(false);
    if (level == QUESTION)
        ok_btn_->setFocus();
    else
        setFocus();
    // A notice gets no closing time and stays until it is tapped; a question stays until it is
    // dealt with.
    if (level == SUCCESS || level == ERROR) timer_->start();
    emit shown(level, txt);
}

// Call this after show_message, which clears the default on Cancel and gives the focus to OK.
void MessageBox::make_cancel_default() {
    ok_btn_->setDefault(false);
    cancel_btn_->setDefault(true);
    cancel_btn_->setFocus();
}

// A notice whose text needs 300 pixels gets a height of 300 + 32 = 332 and a top edge of (480 -
// 332) / 2 = 74. The same text as a question adds 72 for the buttons: height 404, top edge 38.
void MessageBox::fit_to_text() {
    // As tall as the text needs (long help texts), centred on the stage.
    const int text_w = BOX_W - 40;
    // The buttons are 44 high and start 64 above the bottom edge, which leaves 20 below them and
    // 24 between them and the text area.
    const int buttons = level_ == QUESTION ? 72 : 0;
    const int text_h =
        std::max(level_ == QUESTION ? 150 : BOX_H - 32,
                 (level_ == QUESTION ? orange_text_ : msgtext_)->heightForWidth(text_w));
    const int h = std::min(BOX_MAX_H, std::max(BOX_H, text_h + 32 + buttons));
    setGeometry(BOX_X, (480 - h) / 2, BOX_W, h);
    for (QWidget* w : {static_cast<QWidget*>(red_), static_cast<QWidget*>(blue_),
                       static_cast<QWidget*>(green_), my_, static_cast<QWidget*>(orange_)})
        w->setGeometry(0, 0, BOX_W, h);
    msgtext_->setGeometry(20, 16, text_w, h - 32);
    orange_text_->setGeometry(20, 16, text_w, h - 32 - buttons);
    // Two or three buttons, centred in a row.
    const int count = alt_btn_->isHidden() ? 2 : 3;
    // Each button is 140 wide with gaps of 20: two start at (560 - 280 - 20) / 2 = 130, three at
    // (560 - 420 - 40) / 2 = 50. The step of 160 is one button and one gap.
    int x = (BOX_W - count * 140 - (count - 1) * 20) / 2;
    for (QPushButton* b : {ok_btn_, cancel_btn_, alt_btn_}) {
        b->move(x, h - 64);
        x += 160;
    }
}

void MessageBox::hide_message() {
    // The focus moves only if the box was on the stage, so a repeated call does not take it from
    // another control.
    if (on_stage()) {
        setParent(offstage_);
        stage_->setFocus();
    }
    ok_handlers_.clear();
    cancel_handlers_.clear();
    alt_handlers_.clear();
    hide();
}

// The handlers are copied because hide_message clears the very vector passed in; iterating over it
// directly would break as soon as a handler closed the box, and with hide_first none would run.
void MessageBox::press(std::vector<Handler>& handlers, bool hide_first) {
    // Every handler attached at the moment of the press runs, even when one hides the box.
    const std::vector<Handler> run = handlers;
    if (hide_first) hide_message();
    for (const Handler& h : run) {
        if (guard)
            guard("msg handler", h);
        else
            h();
    }
}

void MessageBox::mouseReleaseEvent(QMouseEvent*) {
    if (!tap_closes_) return;
    if (guard)
        guard("hideMsgbox", [this] { hide_message(); });
    else
        hide_message();
}

void MessageBox::keyPressEvent(QKeyEvent* e) {
    const bool press_key =
        e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space;
    // While a question is up these keys fall through to the base class, so the box cannot be
    // closed without an answer this way.
    if (press_key && tap_closes_) {
        hide_message();
        return;
    }
    QWidget::keyPressEvent(e);
}

// Hint clips ---------------------------------------------------------------------------------

namespace {
// The scale hint starts at frame 2 and hides on reaching 46, after 44 steps. The video hint starts
// at 1 and appears on reaching 50, after 49 steps.
constexpr int SCALE_HINT_LAST_FRAME = 45;
constexpr int VIDEO_HINT_SHOW_FRAME = 50;
}  // namespace

HintClip::HintClip(Kind kind, tavik::Clock& clock, const QString& text, QWidget* parent)
    : QWidget(parent), kind_(kind), clock_(clock), text_(text) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
}

// The frame handler captures this, so it must not stay registered after the clip is destroyed.
HintClip::~HintClip() {
    if (ticking_) clock_.remove_frame_handler(ticking_);
}

void HintClip::start() {
    // Without this a restart during play would leave two handlers, and the frame count would run
    // at double speed.
    if (ticking_) clock_.remove_frame_handler(ticking_);
    frame_ = 1;
    if (kind_ == ScaleHint) {
        frame_ = 2;
        show();
    }
    ticking_ = clock_.add_frame_handler([this] { step(); });
}

void HintClip::step() {
    ++frame_;
    const bool done =
        kind_ == ScaleHint ? frame_ > SCALE_HINT_LAST_FRAME : frame_ >= VIDEO_HINT_SHOW_FRAME;
    if (!done) return;
    clock_.remove_frame_handler(ticking_);
    // Zero means that no handler is registered; start, rewind and the destructor rely on it to
    // avoid removing one twice.
    ticking_ = 0;
    if (kind_ == ScaleHint) {
        frame_ = 1;
        hide();
    } else {
        show();
    }
}

void HintClip::rewind() {
    if (ticking_) clock_.remove_frame_handler(ticking_);
    ticking_ = 0;
    frame_ = 1;
    hide();
}

void HintClip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 170));
    p.drawRoundedRect(QRectF(rect()), 8, 8);
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(14);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, text_);
}

}  // namespace vimbrel::editor
