// The routes of the service: every path the editor calls or links to, and the viewer's own.
#pragma once

#include <httplib.h>

#include "service/context.h"

namespace vimbrel::service {

void add_routes(httplib::Server& server, Context& ctx);

}  // namespace vimbrel::service
