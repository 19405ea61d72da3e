// The art compiled into the programs as Qt resources (":/art/<name>.svg").
#pragma once

#include <QString>

namespace vimbrel {

// The resource path of the art of that name, or an empty string when there is none.
QString art_resource_path(const QString& name);

}  // namespace vimbrel
