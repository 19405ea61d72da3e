/*
 * Makes the pages' controls on a common row grid: a caption spans x 20 to 150, and a list starts
 * at 150 and ends at 400. The controls become children of the page passed in, which then owns
 * them.
 */
#include "editor/page_widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include "editor/controls.h"

namespace vimbrel::editor {

QLabel* page_caption(QWidget* page, const QString& text, int y) {
    auto* l = new QLabel(text, page);
    l->setGeometry(20, y, 130, 40);
    l->setStyleSheet("color: #D8E2EA; font-family: Arial; font-size: 15px;");
    return l;
}

QComboBox* page_list(QWidget* page, const char* name, const QString& label, int y) {
    page_caption(page, label, y);
    auto* c = place(new QComboBox(page), name, 150, y, 250, 40);
    c->setAccessibleName(label);
    // StrongFocus takes focus by Tab and by click but not by the mouse wheel, which a combo box
    // would otherwise accept.
    c->setFocusPolicy(Qt::StrongFocus);
    return c;
}

QCheckBox* page_check(QWidget* page, const char* name, const QString& label, int x, int y, int w) {
    auto* c = place(new QCheckBox(label, page), name, x, y, w, 36);
    c->setAccessibleName(label);
    c->setFocusPolicy(Qt::StrongFocus);
    return c;
}

QPushButton* page_button(QWidget* parent, const char* name, const QString& label, int x, int y,
                         int w, int h) {
    auto* b = place(new QPushButton(label, parent), name, x, y, w, h);
    b->setAccessibleName(label);
    b->setCursor(Qt::PointingHandCursor);
    b->setFocusPolicy(Qt::StrongFocus);
    // With autoDefault set, Enter presses the focused button; without it only Space would.
    b->setAutoDefault(true);
    return b;
}

}  // namespace vimbrel::editor
