/*
 * Stores the shared current-renderer pointer, null until set.
 */
#include "render/Renderer.h"

namespace vv {

namespace {
Renderer* g_current = nullptr;
}  // namespace

Renderer::~Renderer() = default;

Renderer* CurrentRenderer() { return g_current; }
// The replaced renderer is not deleted.
void SetCurrentRenderer(Renderer* renderer) { g_current = renderer; }

}  // namespace vv
