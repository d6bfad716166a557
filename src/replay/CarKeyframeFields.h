/*
 * Holds the constants that CarKeyframePacked's constructor gives to its channels, one descriptor
 * for each kind of field. Each scalar entry is a lowest value, a highest value, a step and six
 * difference classes; the three-element arrays hold one such entry per vector axis.
 */
#pragma once

// The fields of a car keyframe: ranges, steps and difference classes.

#include "replay/FieldDescriptor.h"

namespace vv::CarKeyframeFields {

// 10000 / 2 makes 5000 steps over the range.
inline constexpr FieldDescriptor kRpm{0.0f, 10000.0f, 2.0f, {5, 7, 8, 9, 10, 11}};
inline constexpr FieldDescriptor kSuspension{0.0f, 1.0f, 0.005f, {2, 3, 4, 5, 6, 7}};
inline constexpr FieldDescriptor kWheelSpin{-128.0f, 350.0f, 0.6f, {2, 3, 4, 5, 6, 7}};
inline constexpr FieldDescriptor kWheelRate{-10.0f, 10.0f, 0.1f, {2, 3, 4, 5, 6, 7}};
inline constexpr FieldDescriptor kNitro{0.0f, 1.0f, 0.008f, {2, 3, 4, 5, 6, 7}};
inline constexpr FieldDescriptor kSteering{-1.0f, 1.0f, 0.004f, {2, 3, 4, 5, 6, 7}};
// Shared by throttle, brake and handbrake, so a change here affects all three.
inline constexpr FieldDescriptor kPedal{0.0f, 1.0f, 0.008f, {2, 3, 4, 5, 6, 7}};
// The axes differ in range but not in step: 1,200,000 steps for the first and last, 325,000 for
// the middle one.
inline constexpr FieldDescriptor kPosition[3] = {{-600.0f, 600.0f, 0.001f, {9, 11, 12, 13, 14, 15}},
                                                 {-75.0f, 250.0f, 0.001f, {3, 5, 7, 9, 11, 13}},
                                                 {-600.0f, 600.0f, 0.001f, {8, 11, 12, 13, 14, 15}}};
// Both class lists derived (from W = 24).
inline constexpr RotationDescriptor kRotation{24, 24, {}, {}};
inline constexpr FieldDescriptor kVelocity[3] = {{-200.0f, 200.0f, 0.01f, {5, 7, 8, 9, 10, 11}},
                                                 {-200.0f, 200.0f, 0.01f, {3, 5, 6, 7, 8, 10}},
                                                 {-200.0f, 200.0f, 0.01f, {6, 7, 8, 9, 10, 11}}};
inline constexpr FieldDescriptor kSpin[3] = {{-20.0f, 20.0f, 0.01f, {3, 4, 5, 6, 7, 9}},
                                             {-20.0f, 20.0f, 0.01f, {3, 4, 5, 6, 7, 8}},
                                             {-20.0f, 20.0f, 0.01f, {3, 4, 5, 6, 7, 9}}};
inline constexpr FieldDescriptor kDriveSpeed{-450.0f, 450.0f, 0.01f, {6, 8, 9, 10, 11, 13}};

}  // namespace vv::CarKeyframeFields
