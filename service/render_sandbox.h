// The folder a render job plays from: the uploaded document copied with every media address
// pointed at a file of the show's own folder (hard links under vimbrel/rsc/), so an uploaded
// document can never make the renderer read another file of this machine or fetch an address
// from the network. An address that names no uploaded file becomes one that does not exist,
// and the renderer passes that slide's media over.
#pragma once

#include <string>

namespace vimbrel::service {

// Writes SANDBOX/show.sho (its path in `doc_out`) and SANDBOX/vimbrel/rsc/ from the document
// `doc_name` of `folder`; false with a reason when the document cannot be read or written.
bool prepare_sandbox(const std::string& folder, const std::string& doc_name,
                     const std::string& sandbox, std::string& doc_out, std::string& error);

}  // namespace vimbrel::service
