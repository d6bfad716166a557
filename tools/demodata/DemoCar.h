#pragma once

// The demo car: its folder ("data/cars/car01/") built from the sources in
// demo/cars/car01/, and the shared car folder ("data/cars/shared/") from
// demo/cars/shared/. Everything the car loader would stop on is refused
// here with a message, before anything is written.

#include <string>
#include <vector>

#include "DemoFiles.h"
#include "car/AnimationClipFile.h"
#include "car/CrashDataFile.h"
#include "render/ModelData.h"

namespace vv::demo {

struct DemoCarSources {
  std::string bodyModel;    // body.model: the body's mesh description
  std::string wipersModel;  // wipers.model (empty: the car has no wipers)
  std::string panelsIni, bodyIni, lightsIni;
  // The paint of skin1, skin2 and skinai1 to skinai4 (ARGB) and the
  // livery's stripe; empty: the first demo car's.
  std::vector<uint32_t> paints;
  uint32_t stripe = 0xFFF0F0F0;
  // The axis the wipers turn about: the windscreen's outward normal, in
  // the car's coordinates (a windscreen that stands upright faces +z).
  Vector3 wiperAxis{0.0f, 0.0f, 1.0f};
};

// body.qgm, crash.dat, panels.ini, body.ini, lights.ini, wipers.qgm with
// wiper_left.qsa and wiper_right.qsa, skin%d.tga and skinai%d.tga (1 and
// 2) with their "_damaged" twins.
bool BuildDemoCar(const DemoCarSources& sources, DemoFiles& out, std::string& error);

// tire_0.qgm from its description (and tire_1.qgm, tire_2.qgm ... from
// more, for the cars whose Tires.MeshId names them), and every shared car
// texture.
bool BuildDemoCarShared(const std::string& tireModel, DemoFiles& out, std::string& error,
                        const std::vector<std::string>& moreTires = {});

// Node names of the body model that become parts (case-insensitive, as
// the car loader classifies them).
bool IsCarPartNode(const std::string& name);

// The crash meshes of the named nodes ("body" gives "body_crash"): per
// surface of the node's first level its vertex bytes, and per vertex its
// rest place and a crushed place pushed in towards the node's middle.
bool BuildCrashData(const ModelData& model, const std::vector<std::string>& nodes, CrashDataFile& out,
                    std::string& error);

// A clip of one turning arm (bone 0) carrying a blade (bone 1): the wiper
// sweeps from 0 to `sweepDegrees` about `axis` (the windscreen's normal;
// its arm lies along x, across the glass) over the clip.
AnimationClipFile WiperClip(float sweepDegrees, const Vector3& axis = {0.0f, 0.0f, 1.0f});

}  // namespace vv::demo
