// The look of the controls the online parts put on their pages and panels (the same as the other
// pages' controls).
#pragma once

#include <QLabel>
#include <QPushButton>

#include "editor/controls.h"

namespace vimbrel::editor::online {

inline QPushButton* page_button(QWidget* parent, const char* name, const QString& label, int x,
                                int y, int w, int h = 44) {
    auto* b = place(new QPushButton(label, parent), name, x, y, w, h);
    b->setAccessibleName(label);
    b->setCursor(Qt::PointingHandCursor);
    b->setFocusPolicy(Qt::StrongFocus);
    b->setAutoDefault(true);
    return b;
}

// The page's own DONE button (every page is made with one), relabelled for what it does here.
inline QPushButton* relabel_done(QWidget* page, const QString& label) {
    auto* done = page->findChild<QPushButton*>("done", Qt::FindDirectChildrenOnly);
    if (done) done->setText(label);
    return done;
}

}  // namespace vimbrel::editor::online
