// The lists of the effect pages, filled from the option file "helpers/comboboxes.xml" once it
// has arrived, with their starting rows.
#include <QAbstractItemView>
#include <QComboBox>
#include <QStyledItemDelegate>

#include "editor/editor_main.h"
#include "editor/slide/current_slide.h"

namespace vimbrel::editor {

namespace {

// Drop-down rows 50 units high.
class RowHeight : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Only the height is replaced; the width still follows from the row's content.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        s.setHeight(50);
        return s;
    }
};

}  // namespace

// The outer guard covers just the start of the load. The text arrives in a later callback, which
// therefore runs under a guard of its own.
void EditorMain::InitComboboxes() {
    guard("InitComboboxes", [this] {
        tavik::LoadCallbacks<std::string> cb;
        cb.done = [this](std::string text) {
            guard("comboboxes_xml_loaded", [&] { comboboxes_xml_loaded(text); });
        };
        // An unreadable option file reports nothing: the lists stay empty.
        cb.failed = [](const std::string&) {};
        comboboxes_request_ = host_.load_text("helpers/comboboxes.xml", std::move(cb));
    });
}

void EditorMain::comboboxes_xml_loaded(const std::string& text) {
    const auto vocabulary = vimbrel::OptionVocabulary::parse(text);
    const auto& lists = vimbrel::OptionVocabulary::filled_lists();
    // All lists are filled before any starting row is set. A missing list or table throws here, so
    // the second loop can use each list unchecked.
    for (std::string_view name : lists) {
        QComboBox* list = current_slide_->list(name);
        const vimbrel::OptionTable* table = vocabulary.table(name);
        if (!list || !table) throw std::runtime_error("no list or table " + std::string(name));
        populate_combo_from_XML(*table, list);
    }
    for (std::string_view name : lists)
        current_slide_->list(name)->setCurrentIndex(vimbrel::OptionVocabulary::starting_row(name));
}

// The label is what the user sees; the value goes along as the item's data. Rows are appended
// without clearing, so a second call would double them.
void EditorMain::populate_combo_from_XML(const vimbrel::OptionTable& table, QComboBox* list,
                                         bool format) {
    for (const vimbrel::OptionRow& row : table.rows)
        list->addItem(QString::fromStdString(row.label), QString::fromStdString(row.value));
    if (format) FormatCombobox(list);
}

void EditorMain::FormatCombobox(QComboBox* list) {
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(16);
    list->setFont(f);
    list->view()->setFont(f);
    // The type test keeps a repeated call from adding another delegate. The list is made its
    // parent because `setItemDelegate` does not take ownership.
    if (!dynamic_cast<RowHeight*>(list->itemDelegate())) list->setItemDelegate(new RowHeight(list));
}

}  // namespace vimbrel::editor
