#include "service/render_queue.h"

namespace vimbrel::service {

RenderQueue::RenderQueue(Context& ctx) : ctx_(ctx) {}
RenderQueue::~RenderQueue() {
    stop();
}
void RenderQueue::start() {}
void RenderQueue::stop() {}

RenderStatus RenderQueue::status(const std::string&, const std::string&, const std::string&) {
    return {"queued", 0, "", ""};
}

std::string RenderQueue::poster(const std::string&, const std::string&) {
    return {};
}

void RenderQueue::work(int) {}
bool RenderQueue::run_job(const RenderJob&, const std::string&) {
    return false;
}

}  // namespace vimbrel::service
