// What every request handler shares: the settings, the records and the data folder's layout.
#pragma once

#include <string>

#include "service/records.h"
#include "service/settings.h"

namespace vimbrel::service {

class RenderQueue;

struct Context {
    Context(const Settings& s, Records& r) : settings(s), records(r) {}
    Settings settings;
    Records& records;
    std::string users_dir;     // DIR/users: uploaded slideshows under indexed/C1/C2/USER/NAME/
    std::string download_dir;  // DIR/download: the catalogue and its files
    std::string house_dir;     // DIR/house: ad.xml
    std::string renders_dir;   // DIR/renders: the MP4 of each rendered show version
    std::string tmp_dir;       // DIR/tmp: hidden temporary files, renamed into place
    std::string public_url;    // base address for absolute links on pages
    RenderQueue* renders = nullptr;
};

}  // namespace vimbrel::service
