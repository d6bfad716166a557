// The effect format, the shader library, the shader classes and the
// constant registers their operations set.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "RenderFixture.h"
#include "render/Effect.h"
#include "render/RenderTypes.h"
#include "render/Shader.h"
#include "FatalTrap.h"

namespace vv::test {
namespace {

TEST(EffectFormat, MalformedTextIsRefusedWithItsLine) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"", "line 0: no technique"},
      {"[pass P]\n", "line 1: a pass outside a technique"},
      {"[technique T]\n[vertex]\n", "line 2: a stage outside a pass"},
      {"[technique T]\n[pass P]\n[vertex]\nvoid main(){}\n", "line 4: a pass without both stages"},
      {"[technique T]\n", "line 1: a technique without passes"},
      {"[shader]\n", "line 1: an unknown section"},
      {"float x;\n", "line 1: text outside a section"},
      {"[technique T]\n[pass P]\n[vertex]\n[vertex]\n", "line 4: a stage given twice"},
      {"[technique T]\n[common]\n", "line 2: [common] comes before the techniques"},
  };
  for (const Case& c : cases) {
    EffectSource source;
    std::string error;
    EXPECT_FALSE(ParseEffect(c.text, std::strlen(c.text), &source, &error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
  // Two techniques, the first with two passes, plus a stream format and a common block, so that
  // each kind of section occurs in one valid text.
  const char good[] =
      "// effect\ninputStreamFormat PosColor\n[common]\nfloat k;\n[technique A]\n[pass P0]\n[vertex]\nv0\n"
      "[fragment]\nf0\n[pass P1]\n[vertex]\nv1\n[fragment]\nf1\n[technique B]\n[pass Q]\n[vertex]\nv\n[fragment]\nf\n";
  EffectSource source;
  std::string error;
  // sizeof counts the terminating zero, which is not part of the text.
  ASSERT_TRUE(ParseEffect(good, sizeof(good) - 1, &source, &error)) << error;
  EXPECT_EQ(source.inputStreamFormat, "PosColor");
  ASSERT_EQ(source.techniques.size(), 2u);
  EXPECT_EQ(source.techniques[0].passes.size(), 2u);
  EXPECT_EQ(source.techniques[0].passes[1].fragment, "#line 15\nf1\n");
  EXPECT_EQ(source.common, "#line 4\nfloat k;\n");
}

class ShaderLibraryTest : public ShadedTest {
 protected:
  // The stream is a temporary, closed at the end of its statement, so the file is complete before
  // the path is returned. Binary mode keeps the line ends as given.
  std::string WriteEffect(const std::string& name, const std::string& text) {
    const std::string path = TempPath(name);
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
};

// The smallest effect the tests draw with: one pass that transforms the position and paints
// everything in vDif. The vv functions are not declared here, so Effect has to supply them to the
// program.
const char kFlat[] = R"([technique Main]
[pass P0]
[vertex]
layout(location = 0) in vec3 aPosition;
void main() { gl_Position = vvToGl(vvTransform(vec4(aPosition, 1.0), 0)); }
[fragment]
uniform vec4 vDif;
out vec4 fragColor;
void main() { fragColor = vDif; }
)";

TEST_F(ShaderLibraryTest, EveryShippedEffectCompilesAndTheLibrariesFillTheirSlots) {
  for (const auto& entry : std::filesystem::directory_iterator(ShaderDir())) {
    if (entry.path().extension() != ".sha") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string error;
    // Create hands back an effect only if some technique compiles, so this builds real programs
    // for each effect in the folder.
    EXPECT_NE(Effect::Create(text.data(), text.size(), &error), nullptr) << entry.path() << ": " << error;
  }
  // Taken before the libraries are loaded again, so that equal counts afterwards prove that
  // existing shaders were reused.
  const size_t created = Device().CreatedShaders().size();
  for (const char* library : {"shaderlib_pro.ini", "shaderlib_emu.ini"})
    Device().LoadShaders((ShaderDir() + library).c_str(), ShaderDir().c_str());
  // Both libraries name the same twenty-four shaders, already created.
  EXPECT_EQ(Device().CreatedShaders().size(), created);
  // A set of pointers, since several slots may share one shader, as 42 and 46 do below; each
  // shader counts once.
  std::set<Shader*> distinct;
  for (int slot = 0; slot < kShaderSlotCount; ++slot)
    if (Device().GetShader(slot)) distinct.insert(Device().GetShader(slot));
  EXPECT_EQ(distinct.size(), 24u);
  // The sun flare's elements, visibility sum and occluders, the world's
  // water, the slots left empty before the occluders, and the HUD's map.
  EXPECT_NE(Device().GetShader(23)->Path().find("lens_flare.sha"), std::string::npos);
  EXPECT_NE(Device().GetShader(24)->Path().find("sun_visibility.sha"), std::string::npos);
  EXPECT_NE(Device().GetShader(25)->Path().find("world_water.sha"), std::string::npos);
  EXPECT_NE(Device().GetShader(27)->Path().find("track_lightmap.sha"), std::string::npos);
  for (int slot : {39, 40}) EXPECT_EQ(Device().GetShader(slot), nullptr) << slot;
  // An ASSERT, because the lines after it read through the pointer.
  ASSERT_NE(Device().GetShader(41), nullptr);
  EXPECT_NE(Device().GetShader(41)->Path().find("minimap.sha"), std::string::npos);
  // Loading the library compiled none of its programs; the first use does.
  EXPECT_FALSE(Device().GetShader(41)->GetEffect().Compiled());
  // Asking for the parameters is itself a first use and compiles the effect, so the check for the
  // uncompiled state has to come before this line.
  EXPECT_EQ(Device().GetShader(41)->ParameterFlags(), kParamTex0 | kParamTex1);
  EXPECT_TRUE(Device().GetShader(41)->GetEffect().Compiled());
  EXPECT_EQ(Device().GetShader(41)->DeclarationStride(), 28u);
  EXPECT_EQ(Device().GetShader(42), Device().GetShader(46));
  EXPECT_EQ(Device().GetShader(43), Device().GetShader(47));
  EXPECT_NE(Device().GetShader(42), Device().GetShader(43));
  // Slot 15 is what materials without a shader fall back on; here it shares its shader with slot
  // 0.
  EXPECT_EQ(Device().GetShader(15), Device().GetShader(0));
  EXPECT_EQ(Device().StateWord(), Device().GetShader(15));
  EXPECT_EQ(Device().LineMaterial().shader, Device().GetShader(16));
  EXPECT_EQ(Device().GetShader(1)->ClassName(), "Dynamic");
  EXPECT_EQ(Device().GetShader(2)->ClassName(), "CustomColor");
  EXPECT_EQ(Device().GetShader(34)->ClassName(), "Skinned");
  EXPECT_EQ(Device().GetShader(3)->ClassName(), "Default");  // the ghost look
  EXPECT_EQ(Device().GetShader(4)->ClassName(), "Water");
  EXPECT_EQ(Device().GetShader(15)->ClassName(), "Default");
  // The car shadows' silhouettes, ground and the driver's skinned silhouette.
  EXPECT_NE(Device().GetShader(13), Device().GetShader(0));
  EXPECT_NE(Device().GetShader(17), nullptr);
  EXPECT_EQ(Device().GetShader(33)->ClassName(), "Skinned");
  EXPECT_EQ(Device().GetShader(39), nullptr);
  ASSERT_NE(Device().GetShader(22), nullptr);
  EXPECT_NE(Device().GetShader(22)->Path().find("particle.sha"), std::string::npos);
  EXPECT_EQ(Device().GetShader(48), nullptr);
  EXPECT_EQ(Device().GetShaderTLayer(4), 13);
  EXPECT_EQ(Device().GetShaderOLayer(16), 4);
  // A slot number outside the table gives layer 0 and is not used as an index.
  EXPECT_EQ(Device().GetShaderOLayer(-1), 0);
  // Parameters and declarations found in the effects.
  EXPECT_EQ(Device().GetShader(35)->ParameterFlags(), kParamTex0 | kParamTex1 | kParamDiffuse);
  EXPECT_EQ(Device().GetShader(5)->ParameterFlags(), kParamTex0 | kParamTex1 | kParamDiffuse);
  EXPECT_EQ(Device().GetShader(1)->ParameterFlags(), kParamTex0 | kParamFactor);
  EXPECT_EQ(Device().GetShader(35)->DeclarationStride(), 28u);
  EXPECT_EQ(Device().GetShader(0)->DeclarationStride(), 0u);
}

TEST_F(ShaderLibraryTest, ShadersAreSharedByClassAndPathIgnoringCase) {
  const std::string path = WriteEffect("flat.sha", kFlat);
  std::string upper = path;
  for (char& ch : upper)
    if (ch >= 'a' && ch <= 'z') ch = char(ch - 32);
  Shader* a = Device().CreateShader("Default", path.c_str(), 0);
  // The second lookup never opens the (upper-case, absent) file.
  EXPECT_EQ(Device().CreateShader("default", upper.c_str(), 3), a);
  Shader* b = Device().CreateShader("Dynamic", path.c_str(), 0);
  EXPECT_NE(a, b);
  // An unknown class name gives a Default shader, but one of its own: sharing goes by the name
  // asked for, not by the class that results.
  Shader* c = Device().CreateShader("Anything", path.c_str(), 0);
  EXPECT_EQ(c->ClassName(), "Default");
  EXPECT_NE(c, a);
}

TEST_F(ShaderLibraryTest, BrokenOrMissingEffectsAreFatal) {

  // A program that does not build is found at its first use (the start
  // compiles nothing it does not draw with), and is as fatal there.
  const std::string broken = WriteEffect("broken.sha", "[technique T]\n[pass P]\n[vertex]\nnonsense\n[fragment]\nx\n");
  Material material;
  material.shader = Device().CreateShader("Default", broken.c_str(), 0);
  ASSERT_NE(material.shader, nullptr);
  // The capture has to begin before the fatal call, because the details of the technique and pass
  // go to stderr and not into the fatal message.
  testing::internal::CaptureStderr();
  EXPECT_FATAL(Device().BeginMaterial(&material), ("Failed to create effect: " + broken).c_str());
  EXPECT_NE(testing::internal::GetCapturedStderr().find(broken + ": technique T, pass P"), std::string::npos);
  // Without a technique the text fails already in parsing, so here the error comes from
  // CreateShader and does not wait for the first use.
  const std::string noTechnique = WriteEffect("empty.sha", "// nothing\n");
  EXPECT_FATAL(Device().CreateShader("Default", noTechnique.c_str(), 0),
               ("Failed to create effect: " + noTechnique).c_str());
  const std::string missing = TempPath("missing.sha");
  EXPECT_FATAL(Device().CreateShader("Default", missing.c_str(), 0), ("Cannot open file: " + missing).c_str());
}

// A layer no render queue bucket has would drop every draw of the slot's
// materials without a word.
TEST_F(ShaderLibraryTest, LayersOutOfRangeAreZeroWithAMessage) {
  const std::string flat = WriteEffect("layered.sha", kFlat);
  // Cuts the file name off and keeps the separator at the end, as the folder is put directly in
  // front of the EffectFile names.
  const std::string folder = flat.substr(0, flat.size() - std::string("layered.sha").size());
  const std::string library = WriteEffect(
      "layers.ini", "Shaders = { { EffectFile = 'layered.sha', OLayer = 99, TLayer = 7 },\n"
                    "  { EffectFile = 'layered.sha', OLayer = 3, TLayer = -1 } }\n");
  testing::internal::CaptureStderr();
  Device().LoadShaders(library.c_str(), folder.c_str());
  const std::string said = testing::internal::GetCapturedStderr();
  // Messages count the table entries from 1, slots count from 0: Shaders[1] is slot 0 and
  // Shaders[2] is slot 1.
  EXPECT_NE(said.find(library + ": Shaders[1].OLayer = 99 is not a layer from 0 to 19; 0 is used"), std::string::npos)
      << said;
  EXPECT_NE(said.find(library + ": Shaders[2].TLayer = -1"), std::string::npos) << said;
  // Only the bad layer is replaced. Slot 0 keeps its TLayer of 7 and slot 1 its OLayer of 3, and
  // both shaders are still loaded.
  EXPECT_EQ(Device().GetShaderOLayer(0), 0);
  EXPECT_EQ(Device().GetShaderTLayer(0), 7);
  EXPECT_EQ(Device().GetShaderOLayer(1), 3);
  EXPECT_EQ(Device().GetShaderTLayer(1), 0);
  EXPECT_NE(Device().GetShader(1), nullptr);
}

TEST_F(ShaderLibraryTest, TheFirstTechniqueThatCompilesIsUsed) {
  // Both techniques are well formed as sections, so parsing keeps the two of them and the choice
  // falls at compile time.
  const std::string text = std::string("[technique Broken]\n[pass P]\n[vertex]\nnot glsl\n[fragment]\nnot glsl\n") + kFlat;
  std::string error;
  std::unique_ptr<Effect> effect = Effect::Create(text.data(), text.size(), &error);
  ASSERT_NE(effect, nullptr) << error;
  EXPECT_EQ(effect->TechniqueName(), "Main");
  EXPECT_EQ(effect->PassCount(), 1);
  // -1 stands for an unknown parameter, since 0 would be a valid index.
  EXPECT_EQ(effect->FindParameter("nothing"), -1);
}

TEST_F(ShaderLibraryTest, MaterialsDrawThroughTheirShaderOrSlot15) {
  const std::string path = WriteEffect("flat2.sha", kFlat);
  Material flat;
  flat.shader = Device().CreateShader("Default", path.c_str(), 0);
  // These four floats reach the effect as vDif in the order red, green, blue, alpha, so the pixel
  // expected is 0xFFFF0000.
  flat.color1[0] = 1;
  flat.color1[1] = 0;
  flat.color1[2] = 0;
  flat.color1[3] = 1;
  const float quad[4][3] = {{8, 8, 0.5f}, {24, 8, 0.5f}, {24, 24, 0.5f}, {8, 24, 0.5f}};
  DrawFan(flat, quad, 4, kFvfXyz, 12);
  EXPECT_EQ(PixelAt(16, 16), 0xFFFF0000u);
  // The draw has ended its material, which leaves no shader current.
  EXPECT_EQ(Device().CurrentShader(), nullptr);
  // Without a shader: slot 15 (texture x vertex colour; no colour is white).
  Material none;
  // Begun by hand, since the current shader can be seen only between BeginMaterial and
  // EndMaterial.
  EXPECT_EQ(Device().BeginMaterial(&none), 1);
  EXPECT_EQ(Device().CurrentShader(), Device().GetShader(15));
  Device().EndMaterial();
  const float quad2[4][3] = {{30, 8, 0.5f}, {40, 8, 0.5f}, {40, 20, 0.5f}, {30, 20, 0.5f}};
  DrawFan(none, quad2, 4, kFvfXyz, 12);
  EXPECT_EQ(PixelAt(35, 12), 0xFFFFFFFFu);
}

// --- registers set by the operations ------------------------------------------

void ExpectRegister(const float* registers, int index, std::array<float, 4> expect, float tolerance = 1e-5f) {
  // A register is four floats, so register 32 starts at float 128.
  for (int i = 0; i < 4; ++i)
    EXPECT_NEAR(registers[index * 4 + i], expect[size_t(i)], tolerance) << "c" << index << "[" << i << "]";
}

TEST_F(ShaderLibraryTest, CustomColorWordReachesC32) {
  Material m;
  m.shader = Device().GetShader(2);
  const Vertex2D tri[3] = {{0, 0, 0.5f, 0xFFFFFFFFu, 0, 0}, {4, 0, 0.5f, 0xFFFFFFFFu, 0, 0},
                           {0, 4, 0.5f, 0xFFFFFFFFu, 0, 0}};
  // Binding alone, with no colour word given, has to leave opaque white in the register.
  Device().BeginMaterial(&m);
  ExpectRegister(Device().VertexConstants(), 32, {1, 1, 1, 1});
  Device().EndMaterial();
  DrawFan(m, tri, 3, kVertex2DFormat, sizeof(Vertex2D), 0x80FF0000u);
  // The word is read as alpha, red, green, blue from the top byte down, while the register holds
  // red first and alpha last: 0x80 is 128, hence 128/255 in the fourth place.
  ExpectRegister(Device().VertexConstants(), 32, {1, 0, 0, 128.0f / 255.0f});
  EXPECT_NEAR(Device().VertexConstants()[32 * 4 + 3], 0.502f, 0.001f);
  // The colour reaches the pixels: red at half alpha over black, unblended.
  EXPECT_EQ(PixelAt(1, 1), 0x80FF0000u);
}

TEST_F(ShaderLibraryTest, LightingUploadScalesByTheColourWord) {
  Light sun;
  sun.color = {0.5f, 0.25f, 1};
  sun.intensity = 2;
  sun.direction = {0, -1, 0};
  Device().SetSunLight(sun, 0);
  const float ambient[4] = {0.5f, 0.25f, 0.1f, 1};
  // Most coefficients differ or are zero, so a mix-up in order shows. Red's 1, 2, 3, 4 arrive in
  // register 17 as 4, 2, 3, 1.
  const float red[4] = {1, 2, 3, 4}, green[4] = {0.5f, 0, 0, 0}, blue[4] = {0, 0, 0, 1};
  Device().SetAmbientSH(ambient, 2, red, green, blue, 0);
  const float specular[4] = {0.2f, 0.4f, 0.6f, 0.8f};
  // Goes into register 22 at once. UploadLighting later writes the register again, scaled by the
  // colour word.
  Device().SetFogParams(specular);
  ExpectRegister(Device().VertexConstants(), 22, {0.2f, 0.4f, 0.6f, 0.8f});
  Device().UploadLighting(0xFF800000u);
  // The word's red byte, 0x80, scales the harmonics of all three channels: registers 18 and 19 use
  // the same factor although the green and blue bytes are 0.
  const float a = 128.0f / 255.0f;
  const float* c = Device().VertexConstants();
  // The first coefficient lands in the fourth place, weighted by 0.2820948, and the others are
  // weighted by 0.3257354; 2 is the intensity given to SetAmbientSH. The 0.25 added is the square
  // of the ambient 0.5, and the colour word does not scale it.
  ExpectRegister(c, 17, {0.3257354f * 2 * 4 * a, 0.3257354f * 2 * 2 * a, 0.3257354f * 2 * 3 * a,
                         0.2820948f * 2 * 1 * a + 0.25f});
  ExpectRegister(c, 18, {0, 0, 0, 0.2820948f * 2 * 0.5f * a + 0.0625f});
  ExpectRegister(c, 19, {0.3257354f * 2 * a, 0, 0, 0.01f});
  // The register holds the direction towards the light, the reverse of the one the light shines
  // in.
  ExpectRegister(c, 20, {0, 1, 0, 0});
  // Colour times intensity: 0.5 * 2, 0.25 * 2 and 1 * 2. The word's alpha byte is 0xFF here, so it
  // takes nothing away.
  ExpectRegister(c, 21, {1, 0.5f, 2, 1});
  ExpectRegister(c, 22, {0.2f, 0.4f, 0.6f, 0.8f});
  ExpectRegister(c, 16, {0, 0, 0, 0});
  // A lower sun intensity scales sun and specular colours.
  Device().UploadLighting(0x00800000u);
  ExpectRegister(Device().VertexConstants(), 21, {0, 0, 0, 0});
  ExpectRegister(Device().VertexConstants(), 22, {0, 0, 0, 0});
}

TEST_F(ShaderLibraryTest, TransformsSceneAndWaterRegisters) {
  Device().BeginScene(2.5f);
  ExpectRegister(Device().VertexConstants(), 14, {2.5f, 2.5f, 2.5f, 2.5f});
  ExpectRegister(Device().VertexConstants(), 15, {0, 0.5f, 1, 2});

  // A camera at (1, 2, 3) looking along +x (its z axis).
  Matrix4 camera;
  camera.m[0][0] = 0; camera.m[0][2] = -1;
  camera.m[2][0] = 1; camera.m[2][2] = 0;
  camera.m[3][0] = 1; camera.m[3][1] = 2; camera.m[3][2] = 3;
  Device().SetViewFromCamera(camera);
  const Matrix4& view = Device().GetViewMatrix();
  // The view matrix is the inverse of the camera's, so the camera's own position lands on the
  // origin. The point checked after it is 4 further along the view axis and must come out at z =
  // 4.
  const Vector3 p = view.TransformPoint({1, 2, 3});
  EXPECT_NEAR(p.x, 0, 1e-6f);
  EXPECT_NEAR(p.y, 0, 1e-6f);
  EXPECT_NEAR(p.z, 0, 1e-6f);
  EXPECT_NEAR(view.TransformPoint({5, 2, 3}).z, 4, 1e-6f);

  FrustumBounds b{-1, 1, -0.75f, 0.75f, 1, 100, 0};
  Device().SetProjection(b);
  const Matrix4& proj = Device().GetProjectionMatrix();
  // With near = 1 the entries are 2 / width = 1 and 2 / height = 2 / 1.5. The depth entries map z
  // = 1 to 0 and z = 100 to 1 after the division by z, which entry [2][3] puts into w.
  EXPECT_FLOAT_EQ(proj.m[0][0], 1);
  EXPECT_FLOAT_EQ(proj.m[1][1], 2 / 1.5f);
  EXPECT_FLOAT_EQ(proj.m[2][2], 100 / 99.0f);
  EXPECT_FLOAT_EQ(proj.m[2][3], 1);
  EXPECT_FLOAT_EQ(proj.m[3][2], -100 / 99.0f);
  EXPECT_FLOAT_EQ(proj.m[3][3], 0);
  EXPECT_EQ(Device().GetProjectionParams().farZ, 100);

  Matrix4 world;
  world.SetTranslation({7, 8, 9});
  Device().SetWorldMatrix(world);
  // Setting a matrix only marks the registers as out of date; UploadTransforms writes them and
  // clears the mark.
  EXPECT_TRUE(Device().MatricesChanged());
  Device().UploadTransforms();
  EXPECT_FALSE(Device().MatricesChanged());
  const float* c = Device().VertexConstants();
  const Matrix4 wvp = world * view * proj;
  for (int r = 0; r < 4; ++r)
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(c[r * 4 + k], wvp.m[k][r], 1e-5f);
  // The first column of the world matrix, with the x translation of 7 in the fourth place.
  ExpectRegister(c, 4, {1, 0, 0, 7});
  // Registers 8 and 9 take the camera's position and its view axis, both from the matrix given to
  // SetViewFromCamera.
  ExpectRegister(c, 8, {1, 2, 3, 0});
  ExpectRegister(c, 9, {1, 0, 0, 0});

  // Without water.qed the water shader's scroll speeds are the defaults.
  Material water;
  water.shader = Device().GetShader(4);
  // Binding the material is enough to write the registers; nothing has to be drawn.
  Device().BeginMaterial(&water);
  Device().EndMaterial();
  ExpectRegister(Device().VertexConstants(), 64, {0.05f, 0.05f, 0.05f, 0.05f});
  ExpectRegister(Device().VertexConstants(), 65, {0.04f, 0.04f, 0.317f, 0.0417f});
  ExpectRegister(Device().VertexConstants(), 66, {0.5f, 0.5f, 0.5f, 0.5f});
}

TEST_F(ShaderLibraryTest, BoneRegistersHoldThirtyTwoBonesAndNoMore) {
  // Eight bones more than the registers take, each told apart by its x translation.
  std::vector<Matrix4> bones(40);
  for (size_t i = 0; i < bones.size(); ++i) bones[i].SetTranslation({float(i), 0, 0});
  // A copy of all registers taken before the call, because afterwards there is no other way to
  // tell whether the ones past the bones were touched.
  std::vector<float> before(Device().VertexConstants(), Device().VertexConstants() + kVertexConstantCount * 4);
  Device().SetBoneMatrices(40, bones.data());
  const float* c = Device().VertexConstants();
  ExpectRegister(c, 32, {1021.8f, 1, 1021.8f, 1});
  // Bone 31 is the last one stored: its translation in the fourth column.
  ExpectRegister(c, 37 + 4 * 31, {1, 0, 0, 31});
  // Bones start at register 37 and lie four registers apart, so bone 32 would begin at 37 + 128 =
  // 165. From there on nothing may have changed.
  for (int r = 37 + 4 * 32; r < kVertexConstantCount; ++r)
    for (int k = 0; k < 4; ++k) EXPECT_EQ(c[r * 4 + k], before[size_t(r * 4 + k)]) << r;
}

}  // namespace
}  // namespace vv::test
