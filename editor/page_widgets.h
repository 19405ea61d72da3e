// The pieces every page is built from: captions, lists, check boxes and buttons placed in the
// page's stage units, with their accessible names and focus.
#pragma once

#include <QString>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QWidget;

namespace vimbrel::editor {

// A caption at the left of a page's row.
QLabel* page_caption(QWidget* page, const QString& text, int y);
// A list named `name` with its caption on the row at `y`.
QComboBox* page_list(QWidget* page, const char* name, const QString& label, int y);
QCheckBox* page_check(QWidget* page, const char* name, const QString& label, int x, int y,
                      int w = 380);
QPushButton* page_button(QWidget* parent, const char* name, const QString& label, int x, int y,
                         int w, int h = 44);

}  // namespace vimbrel::editor
