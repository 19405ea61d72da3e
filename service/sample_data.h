// The sample content a new data folder starts with: the catalogue (download.xml, music, a
// template), the house advertisement and the logo. Installed on the first start only, so an
// operator's own catalogue is never overwritten.
#pragma once

#include <string>

#include "service/context.h"

namespace vimbrel::service {

bool install_samples(Context& ctx, std::string& error);

}  // namespace vimbrel::service
