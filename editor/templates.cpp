// The sample slideshow, installed on the first run, and the folder copy it uses.
#include <stdexcept>

#include "editor/editor_main.h"

namespace vimbrel::editor {

void EditorMain::install_sample() {
    guard("install_sample", [this] {
        copyInto(Storage::Root::Application, "helpers/sample_rsc", Storage::Root::Private,
                 "vimbrel/rsc");
        QString error;
        if (!storage_.copy(Storage::Root::Application, "helpers/sample_sho/sample_slideshow.sho",
                           Storage::Root::Private, "vimbrel/sample_slideshow.sho", true, &error))
            throw std::runtime_error(error.toStdString());
        update_slidelist("sample_slideshow");
    });
}

void EditorMain::copyInto(Storage::Root from, const QString& directoryToCopy, Storage::Root to,
                          const QString& locationCopyingTo) {
    // A failing file stops this folder's copy; the folders above go on with their next entries.
    guard("copyInto", [&] {
        for (const QString& entry : storage_.list(from, directoryToCopy)) {
            const QString source = directoryToCopy + "/" + entry;
            const QString target = locationCopyingTo + "/" + entry;
            if (storage_.is_folder(from, source)) {
                copyInto(from, source, to, target);
                continue;
            }
            QString error;
            if (!storage_.copy(from, source, to, target, true, &error))
                throw std::runtime_error(error.toStdString());
        }
    });
}

}  // namespace vimbrel::editor
