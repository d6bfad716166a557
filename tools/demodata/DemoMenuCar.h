#pragma once

// The garage's car models ("data/menu/cars/menucar_%i.qgm"): a car's body
// model, lighter for the menus, standing on its tyres on a round stand with
// a soft shadow under it. The paint material is renamed "body", the one
// whose texture the menus give from the chosen skin; textures of the car's
// own folder become the shared "common.tga", so that every texture is found
// in the shared car folder. The car's projected shadow is left out.

#include <string>

#include "render/ModelData.h"

namespace vv::demo {

// The stand's radius and the shadow quad's half size, metres.
inline constexpr float kMenuStandRadius = 2.9f;

bool BuildMenuCar(const ModelData& body, const ModelData& tires, ModelData& out, std::string& error);

}  // namespace vv::demo
