// POST /vimbrel/users/upload.php: one file of a slideshow, streamed to disk.
#pragma once

#include <httplib.h>

#include "service/context.h"

namespace vimbrel::service {

void handle_upload(Context& ctx, const httplib::Request& req, httplib::Response& res,
                   const httplib::ContentReader& reader);

}  // namespace vimbrel::service
