#pragma once

// The fields of a dynamic track object's keyframe.

#include "replay/FieldDescriptor.h"

namespace vv::ObjectKeyframeFields {

inline constexpr RotationDescriptor kRotation{24, 16, {2, 3, 4, 5, 6, 8}, {6, 8, 9, 10, 11, 12}};
inline constexpr FieldDescriptor kPosition[3] = {{-1000.0f, 1000.0f, 0.001f, {3, 4, 5, 8, 9, 10}},
                                                 {-25.0f, 250.0f, 0.001f, {2, 3, 5, 9, 12, 13}},
                                                 {-1000.0f, 1000.0f, 0.001f, {3, 4, 5, 8, 9, 10}}};
// The y classes repeat a 5: the stream format was fixed with them.
inline constexpr FieldDescriptor kVelocity[3] = {{-100.0f, 100.0f, 0.1f, {2, 3, 4, 5, 9, 10}},
                                                 {-100.0f, 100.0f, 0.1f, {2, 3, 5, 5, 6, 7}},
                                                 {-100.0f, 100.0f, 0.1f, {2, 3, 4, 5, 9, 10}}};
inline constexpr FieldDescriptor kAngularVelocity[3] = {{-20.0f, 20.0f, 0.01f, {2, 3, 4, 5, 7, 9}},
                                                        {-20.0f, 20.0f, 0.01f, {2, 3, 4, 5, 7, 9}},
                                                        {-20.0f, 20.0f, 0.01f, {2, 3, 4, 5, 7, 9}}};

}  // namespace vv::ObjectKeyframeFields
