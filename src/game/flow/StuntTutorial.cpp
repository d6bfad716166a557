/*
 * Reads a tutorial's timed pages from a data script, runs their clock and turns the visible ones
 * into draw calls. Load fills the object through Read; Update then advances Elapsed frame by
 * frame, shows the pages that have come due and stands still until HidePages lets time go on.
 * Layout converts the visible items to screen pixels without touching the renderer, and Draw
 * issues what Layout returned. End and Stop both set ended_, after which Update does nothing until
 * Destroy, which Load and Read call first, clears it.
 */
#include "game/flow/StuntTutorial.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "app/PhraseTable.h"
#include "core/File.h"
#include "core/MessageQueue.h"
#include "game/GameButtonText.h"
#include "game/GameMessages.h"
#include "game/GameSound.h"
#include "render/Font.h"
#include "render/FontRegistry.h"
#include "render/Material.h"
#include "render/RenderTypes.h"
#include "render/Renderer.h"
#include "script/RawTableReader.h"
#include "script/ScriptState.h"

namespace vv {

namespace {

constexpr int kOverlayShader = 16;

// Raw reads of the data file's values: a value of another kind reads as
// missing, and nothing the file defines runs while reading.
struct Reader {
  // Must stay declared before raw, whose initialiser reads it: members are initialised in
  // declaration order.
  lua_State* L;
  RawTableReader raw{L};

  // Tells a missing field from one that holds 0, which Int cannot. Like the readers below, it cuts
  // the stack back to just under the value it fetched, so a read leaves the stack as it found it.
  bool Has(int table, const char* name) const {
    const int slot = raw.Field(table, name);
    const bool has = !lua_isnil(L, slot);
    lua_settop(L, slot - 1);
    return has;
  }
  // A number truncated, a boolean 0 or 1, anything else 0.
  static int32_t IntAt(lua_State* L, int slot) {
    if (lua_type(L, slot) == LUA_TBOOLEAN) return lua_toboolean(L, slot) ? 1 : 0;
    return lua_type(L, slot) == LUA_TNUMBER ? ScriptNumberToInt(lua_tonumber(L, slot)) : 0;
  }
  int32_t Int(int table, const char* name) const {
    const int slot = raw.Field(table, name);
    const int32_t v = IntAt(L, slot);
    lua_settop(L, slot - 1);
    return v;
  }
  int32_t GlobalInt(const char* name) const {
    const int slot = raw.Global(name);
    const int32_t v = IntAt(L, slot);
    lua_settop(L, slot - 1);
    return v;
  }
  float Number(int table, const char* name) const {
    const float v = raw.Number(table, name);
    return std::isfinite(v) ? v : 0.0f;
  }
  // Text or a number as text; empty otherwise.
  static std::string TextAt(lua_State* L, int slot, size_t limit) {
    const int type = lua_type(L, slot);
    if (type != LUA_TSTRING && type != LUA_TNUMBER) return {};
    lua_pushvalue(L, slot);  // converting a number must not touch the original
    size_t length = 0;
    const char* text = lua_tolstring(L, -1, &length);
    std::string out(text, std::min(length, limit));
    lua_pop(L, 1);
    // The text ends at its first NUL, as it would for a reader of c_str(). Without one, find gives
    // npos and substr keeps the whole string.
    return out.substr(0, out.find('\0'));
  }
  std::string Text(int table, const char* name, size_t limit) const {
    const int slot = raw.Field(table, name);
    std::string v = TextAt(L, slot, limit);
    lua_settop(L, slot - 1);
    return v;
  }
};

StuntTutorial::Item ReadItem(const Reader& r, int item) {
  StuntTutorial::Item out;
  out.ItemType = r.Int(item, "ItemType");
  const std::array<float, 2> position = r.raw.Floats<2>(item, "Position");
  for (int i = 0; i < 2; ++i) out.Position[i] = std::isfinite(position[i]) ? position[i] : 0.0f;
  // A colour outside the palette is the palette's first.
  const int32_t colour = r.Int(item, "ColorId");
  // Layout indexes the palette with this value unchecked, so the range has to be settled here, and
  // a palette passed in needs kPaletteSize entries.
  out.ColorId = colour >= 0 && colour < StuntTutorial::kPaletteSize ? colour : 0;
  // A missing Alpha means opaque while a written 0 means invisible, hence the Has test. The clamp
  // also keeps Alpha times 255 within one byte when Layout packs the colour.
  out.Alpha = r.Has(item, "Alpha") ? std::clamp(r.Number(item, "Alpha"), 0.0f, 1.0f) : 1.0f;
  if (out.ItemType == StuntTutorial::kText || out.ItemType == StuntTutorial::kButtonText) {
    out.Identifier = r.Int(item, "Identifier");
    out.Width = r.Number(item, "Width");
    out.Center = r.Int(item, "Center") != 0 ? 1 : 0;
    out.Font = r.Text(item, "Font", 255);
  } else if (out.ItemType == StuntTutorial::kBox) {
    out.Width = r.Number(item, "Width");
    out.Height = r.Number(item, "Height");
  }
  return out;
}

}  // namespace

bool StuntTutorial::Load(const std::string& name) {
  Destroy();
  const std::string path = kFolder + name + ".qed";
  if (name.empty() || !FileExists(path.c_str(), 0)) {
    std::fprintf(stderr, "StuntTutorial: no tutorial file '%s'\n", path.c_str());
    // Nothing to show: the first update ends the tutorial.
    BailOut = -1;
    // Loaded although the result is false. Elapsed is 0 and Update compares strictly, so a BailOut
    // of -1 has passed on the first call, where 0 would have to wait for a later one.
    loaded_ = true;
    return false;
  }
  ScriptState state("StuntTutorial");
  state.OpenLibraries();
  state.RunFile(path.c_str(), 0);
  // Read copies the values into the tutorial's own strings and vectors, so nothing here depends on
  // the script state once it goes out of scope.
  Read(state.State());
  return true;
}

void StuntTutorial::Read(lua_State* L) {
  Destroy();
  const int top = lua_gettop(L);
  const Reader r{L};
  BailOut = r.GlobalInt("BailOut");
  LaunchAt = r.GlobalInt("LaunchAt");
  // The file's own count decides how many pages there are, not the length of its table. It is
  // clamped before it sizes the vector: -3 gives no pages and 1000 gives 64.
  const int32_t pageCount = std::clamp(r.GlobalInt("PageCount"), 0, kMaxPages);
  {
    const int slot = r.raw.Global("ReplayFile");
    replayFile_ = Reader::TextAt(L, slot, kReplayFileSize - 1);
    lua_settop(L, top);
  }
  pages_.resize(size_t(pageCount));
  const int pages = r.raw.Global("Pages");
  for (int32_t i = 1; i <= pageCount; ++i) {
    Page& page = pages_[size_t(i - 1)];
    // Script tables count from 1 and the vector from 0, so entry 1 lands in pages_[0]; the items
    // below shift the same way.
    const int entry = r.raw.Index(pages, i);
    page.ShowTime = r.Int(entry, "ShowTime");
    const int32_t itemCount = std::clamp(r.Int(entry, "ItemCount"), 0, kMaxItems);
    page.items.resize(size_t(itemCount));
    const int items = r.raw.Field(entry, "Items");
    for (int32_t j = 1; j <= itemCount; ++j) {
      const int item = r.raw.Index(items, j);
      page.items[size_t(j - 1)] = ReadItem(r, item);
      // Dropping each item before the next keeps the stack depth constant. Left in place, 64 items
      // could outgrow the free slots Lua guarantees a C function.
      lua_settop(L, item - 1);
    }
    lua_settop(L, entry - 1);
  }
  lua_settop(L, top);
  loaded_ = true;
}

void StuntTutorial::Post(int32_t id, int32_t argument) {
  if (queue_) queue_->PostId(id, argument);
}

// The tests below use Elapsed as it was before this frame's time is added, and they are strict.
// With frames of 16 ms, a page with ShowTime 0 is not yet due in the first call and appears in the
// second, when Elapsed is 16.
bool StuntTutorial::Update(int32_t ms) {
  if (PageWaiting || ended_) return false;
  if (!LaunchPosted && LaunchAt < Elapsed) {
    Post(msg::kLaunchBegins, 1);
    LaunchPosted = 1;
    LaunchSoundLead = 1;
  }
  bool began = false;
  // 200 ms before the launch and 50 after it: a page at 1000 sounds once Elapsed passes 800 or
  // 950. The launch is handled above, so its own frame already uses the short lead. The sum is
  // 64-bit because ShowTime comes from the file and could overflow when the lead is subtracted.
  const int64_t lead = kPageSoundLead + (LaunchSoundLead ? 0 : kLaunchSoundLead);
  for (Page& page : pages_) {
    if (!page.SoundPlayed && int64_t(page.ShowTime) - lead < Elapsed) {
      if (gameSound) gameSound->PlayMenuSound(kPageSound);
      page.SoundPlayed = 1;
    }
    // Shown is a latch that HidePages leaves set, so a confirmed page does not come back. The loop
    // goes on after a hit, so pages due in the same call appear together and one confirmation
    // hides them all.
    if (!page.Shown && page.ShowTime < Elapsed) {
      page.Visible = page.Shown = 1;
      PageWaiting = 1;
      began = true;
    }
  }
  if (BailOut < Elapsed) End(false);
  // Added in 64 bits and held at INT32_MAX, so the clock cannot wrap to a negative time; a
  // negative ms counts as 0. The frame in which a page appears still adds its time, and the wait
  // starts with the next call.
  Elapsed = int32_t(std::min<int64_t>(int64_t(Elapsed) + std::max(ms, 0), INT32_MAX));
  return began;
}

void StuntTutorial::HidePages() {
  for (Page& page : pages_) page.Visible = 0;
  PageWaiting = 0;
}

// Setting ended_ is what keeps Update from posting these messages again on the next frame, since
// BailOut stays in the past.
void StuntTutorial::End(bool leftByPlayer) {
  HidePages();
  Post(msg::kRaceStart, 0);
  Post(msg::kDriverOutReset, 0);
  Post(msg::kSelectRememberedCamera, 0);
  if (leftByPlayer) skipNextPause = true;
  ended_ = true;
}

void StuntTutorial::Stop() {
  HidePages();
  ended_ = true;
}

std::vector<StuntTutorial::DrawCommand> StuntTutorial::Layout(float screenWidth, float screenHeight,
                                                             const uint32_t* palette) const {
  // The factors are 1/640 and 1/480, so items are placed on a 640 by 480 grid. On a 1280 by 720
  // screen, the point 320, 240 becomes 640, 360.
  const float sx = screenWidth * 0.0015625f, sy = screenHeight * 0.0020833334f;
  std::vector<DrawCommand> out;
  for (const Page& page : pages_) {
    if (!page.Visible) continue;
    for (const Item& item : page.items) {
      const uint32_t base = palette ? palette[item.ColorId] : 0xFFFFFFFFu;
      const uint32_t alpha = uint32_t(std::lround(item.Alpha * 255.0f));
      // The palette's own alpha byte is masked out and the item's takes its place: an Alpha of 0.5
      // rounds to 128, or 0x80. The command points at the item inside pages_, so it is good only
      // until the pages are cleared or read again.
      DrawCommand c{DrawCommand::kLine, &item, (base & 0x00FFFFFFu) | alpha << 24, 0, 0, 0, 0, 0, item.Center != 0};
      const float px = item.Position[0], py = item.Position[1];
      switch (item.ItemType) {
        case kText:
          // Only a left-aligned text with a width wraps; centring wins over Width. A plain line
          // gets the room up to the right edge, so one at x 100 is 540 grid units wide.
          if (item.Width != 0.0f && !c.centred) {
            c.kind = DrawCommand::kWrapped;
            c.x = px * sx;
            c.width = item.Width * sx;
          } else {
            // A centred line spans the screen whatever its x.
            c.x = c.centred ? 320.0f * sx : px * sx;
            c.width = c.centred ? 640.0f * sx : (640.0f - px) * sx;
          }
          c.y = py * sy;
          break;
        case kBox:
          c.kind = DrawCommand::kBox;
          c.x = px * sx;
          c.y = py * sy;
          c.x1 = (px + item.Width) * sx;
          c.y1 = (py + item.Height) * sy;
          break;
        case kButtonText:
          c.kind = DrawCommand::kButtons;
          c.x = c.centred ? 320.0f * sx : px * sx;
          c.y = py * sy;
          break;
        default:
          // Continues the item loop, not the switch, so an item of an unknown type skips the
          // push_back and draws nothing.
          continue;
      }
      out.push_back(c);
    }
  }
  return out;
}

void StuntTutorial::Draw(Renderer& renderer, float screenWidth, float screenHeight, const uint32_t* palette) const {
  const std::vector<DrawCommand> commands = Layout(screenWidth, screenHeight, palette);
  if (commands.empty()) return;
  const float sx = screenWidth * 0.0015625f, sy = screenHeight * 0.0020833334f;
  // The backing box is flat and see-through, drawn over the picture as the
  // in-race pages' panels are: both faces, writing no depth.
  Material material;
  material.blendMode = 1;
  material.flags = kMaterialTwoSided | kMaterialNoDepthWrite;
  SetMaterialShader(material, renderer, kOverlayShader);
  const FontRegistry* fonts = FontRegistry::Instance();
  const PhraseTable* phrases = PhraseTable::Instance();
  renderer.Begin2D();
  renderer.Set2DMaterial(&material);
  for (const DrawCommand& c : commands) {
    if (c.kind == DrawCommand::kBox) {
      Vertex2D v[4];
      // The corners run round the edge from the top left: top right, bottom right, bottom left.
      const float xs[4] = {c.x, c.x1, c.x1, c.x}, ys[4] = {c.y, c.y, c.y1, c.y1};
      for (int i = 0; i < 4; ++i) {
        v[i].x = xs[i];
        v[i].y = ys[i];
        // A screen quad at depth 0 is not drawn: the flat panels of the
        // in-race pages stand at 1 as well.
        v[i].z = 1.0f;
        v[i].color = c.colour;
      }
      renderer.AddQuad(v);
      continue;
    }
    Font* font = fonts ? fonts->Find(c.item->Font.c_str()) : nullptr;
    // Leaves before the style is saved, so each Save below still meets its Restore. An item whose
    // font is not found is left out, while the others are drawn.
    if (!font) continue;
    const char16_t* text = phrases ? phrases->Get(c.item->Identifier) : PhraseTable::kNoText;
    TextStyle style;
    TextStyle::Save(font, &style, c.centred ? int(kTextCentered) : 0, sx, sy, c.colour);
    if (c.kind == DrawCommand::kWrapped)
      font->DrawTextWrapped(text, c.x, c.y, c.width);
    else if (c.kind == DrawCommand::kLine)
      font->DrawText(c.x, c.y, c.centred ? kTextCentered : 0u, c.width, text);
    else if (gameButtonText)
      gameButtonText->DrawTextWithButtonIcons(*font, text, c.x, c.y);
    else
      font->DrawString(text, c.x, c.y);
    TextStyle::Restore(&style);
  }
  renderer.End2D();
}

// Returns the object to its state before loading but keeps queue_, so the same tutorial object can
// load another file and still post its messages.
void StuntTutorial::Destroy() {
  pages_.clear();
  replayFile_.clear();
  Elapsed = BailOut = LaunchAt = 0;
  PageWaiting = LaunchPosted = LaunchSoundLead = 0;
  loaded_ = ended_ = false;
}

}  // namespace vv
