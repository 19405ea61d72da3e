// The command line of vimbrel-service.
#pragma once

#include <string>

#include "service/settings.h"

namespace vimbrel::service {

struct Options {
    std::string command;  // empty: serve; "reports": list the problem reports
    bool help = false;
    Settings settings;
};

const char* usage();
// False with a one-line reason for a command line that cannot be read.
bool parse_options(int argc, char** argv, Options& o, std::string& error);

}  // namespace vimbrel::service
