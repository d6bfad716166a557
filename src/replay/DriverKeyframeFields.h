/*
 * Constant tables that give each kind of rag-doll value its coding parameters: one rotation entry,
 * and for each vector three entries in x, y, z order. The keyframe's time has no entry. Writing
 * and reading need the same numbers, or stored values decode differently.
 */
#pragma once

// The fields of a driver (rag-doll) keyframe.

#include "replay/FieldDescriptor.h"

namespace vv::DriverKeyframeFields {

inline constexpr RotationDescriptor kRotation{24, 16, {2, 3, 4, 5, 6, 8}, {6, 8, 9, 10, 11, 12}};
// Height has its own range, -75 to 250, while x and z span -1000 to 1000.
inline constexpr FieldDescriptor kRootPosition[3] = {{-1000.0f, 1000.0f, 0.001f, {3, 4, 6, 9, 12, 14}},
                                                     {-75.0f, 250.0f, 0.001f, {3, 5, 7, 9, 10, 12}},
                                                     {-1000.0f, 1000.0f, 0.001f, {5, 6, 9, 11, 13, 14}}};
// Offsets are measured from the root, so 2 either way replaces the root's 1000.
inline constexpr FieldDescriptor kRelativePosition[3] = {{-2.0f, 2.0f, 0.001f, {2, 3, 5, 7, 8, 10}},
                                                         {-2.0f, 2.0f, 0.001f, {2, 3, 5, 7, 8, 9}},
                                                         {-2.0f, 2.0f, 0.001f, {4, 5, 6, 7, 9, 10}}};
inline constexpr FieldDescriptor kRootVelocity[3] = {{-200.0f, 200.0f, 0.001f, {2, 3, 5, 8, 9, 11}},
                                                     {-200.0f, 200.0f, 0.001f, {2, 4, 6, 8, 10, 11}},
                                                     {-200.0f, 200.0f, 0.001f, {3, 4, 5, 7, 9, 11}}};
// Same range as the root's velocity, but a step of 0.01 instead of 0.001: 40,000 steps instead of
// 400,000.
inline constexpr FieldDescriptor kRelativeVelocity[3] = {{-200.0f, 200.0f, 0.01f, {2, 3, 4, 5, 6, 7}},
                                                         {-200.0f, 200.0f, 0.01f, {2, 3, 4, 5, 6, 7}},
                                                         {-200.0f, 200.0f, 0.01f, {2, 3, 4, 5, 6, 7}}};
inline constexpr FieldDescriptor kAngularVelocity[3] = {{-20.0f, 20.0f, 0.01f, {3, 5, 6, 7, 10, 11}},
                                                        {-20.0f, 20.0f, 0.01f, {2, 4, 6, 7, 10, 11}},
                                                        {-20.0f, 20.0f, 0.01f, {3, 4, 6, 7, 8, 10}}};

}  // namespace vv::DriverKeyframeFields
