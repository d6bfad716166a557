/*
 * Keeps one pointer to the installed context, without owning it, and hands out a single shared
 * default context while none is installed.
 */
#include "camera/CameraContext.h"

#include "physics/RigidBody.h"

namespace vv {

namespace {
CameraContext* installed = nullptr;
}  // namespace

CameraContext& CameraContext::Current() {
  static CameraContext empty;
  return installed ? *installed : empty;
}

void CameraContext::Install(CameraContext* context) { installed = context; }

const Matrix4& CameraContext::Frame(const RigidBody* target) {
  static const Matrix4 origin;
  return target ? target->transform : origin;
}

}  // namespace vv
