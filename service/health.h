// GET /healthz for load balancers and monitors: 200 when the records answer and the data folder
// takes a write, else 503; the body names each check.
#pragma once

#include <httplib.h>

#include "service/context.h"

namespace vimbrel::service {

void add_health_route(httplib::Server& svr, Context& ctx);

}  // namespace vimbrel::service
