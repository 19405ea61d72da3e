// What a host implements to draw the scene. The engine only changes nodes; a renderer draws
// the tree from the root down in child order (later children on top), skipping invisible nodes.
#pragma once

#include "tavik/scene/node.h"

namespace tavik {

class Renderer {
  public:
    virtual ~Renderer() = default;
    virtual void draw(const Node& root) = 0;
};

}  // namespace tavik
