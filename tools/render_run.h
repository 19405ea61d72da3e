// One headless run of a show on a virtual clock.
#pragma once

#include "render_options.h"
#include "show_source.h"

namespace vimbrel::render {

// Plays the show to its close (and on to the last snapshot). Returns the exit status: 0 when the
// show closed and every snapshot was written, 1 otherwise (the reason is on standard error).
int run_show(const Options& options, const ShowSource& show);

}  // namespace vimbrel::render
