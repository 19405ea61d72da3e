// What the online parts put on the pages they are given: the pages' own buttons
// (editor/page_widgets.h), and the page's DONE relabelled.
#pragma once

#include <QPushButton>

#include "editor/page_widgets.h"

namespace vimbrel::editor::online {

using vimbrel::editor::page_button;

// The page's own DONE button (every page is made with one), relabelled for what it does here.
inline QPushButton* relabel_done(QWidget* page, const QString& label) {
    auto* done = page->findChild<QPushButton*>("done", Qt::FindDirectChildrenOnly);
    if (done) done->setText(label);
    return done;
}

}  // namespace vimbrel::editor::online
