// The download's requests to the service. To be put on the editor's shared network client.
#include "editor/editor_main.h"
#include "editor/online/download_state.h"

namespace vimbrel::editor {

void EditorMain::fetch_catalogue() {
    DownloadXMLError("no network client yet");
}

void EditorMain::fetch_download_file(const QString&, const QString&, const QString&, qint64,
                                     DownloadArrived) {
    throw std::runtime_error("no network client yet");
}

}  // namespace vimbrel::editor
