#pragma once

// The view frustum lives with the renderer, below the cars that cull with
// it; the world's code keeps including it from here.

#include "render/Frustum.h"
