#pragma once

// The stunt tutorial overlay: while the recorded replay of a stunt plays,
// timed pages of text, button prompts and boxes appear over it. Each page
// stops the tutorial's clock until the player confirms it; at one time the
// driver is launched, at another the tutorial ends and the stunt starts for
// real. The tutorial file is a data script under
// "data/scripts/StuntTutorials/".

#include <cstdint>
#include <string>
#include <vector>

#include "script/Lua.h"

namespace vv {

class MessageQueue;
class Renderer;

// Set when the player leaves a tutorial with the back action: the pause
// action that follows (the same press) is swallowed once.
inline bool skipNextPause = false;

class StuntTutorial {
 public:
  static constexpr const char* kFolder = "data/scripts/StuntTutorials/";
  // Room for the replay's name with its end mark; a longer name is cut.
  static constexpr size_t kReplayFileSize = 128;
  // Files come from outside: more pages or items than any tutorial needs
  // are not read.
  static constexpr int32_t kMaxPages = 64;
  static constexpr int32_t kMaxItems = 64;
  static constexpr int32_t kPaletteSize = 256;
  // The page sound comes this long before its page, and this much earlier
  // again while the launch is still to come.
  static constexpr int32_t kPageSoundLead = 50;
  static constexpr int32_t kLaunchSoundLead = 150;
  static constexpr int kPageSound = 5;  // the tutorial-page menu sound

  enum ItemType : int32_t { kText = 0, kBox = 2, kButtonText = 3 };

  struct Item {
    int32_t ItemType = kText;
    float Position[2] = {0, 0};
    float Width = 0, Height = 0;
    int32_t Identifier = 0;  // the phrase of a text
    int32_t ColorId = 0;     // palette index, 0..255
    float Alpha = 1.0f;      // 0..1
    std::string Font;
    int32_t Center = 0;
  };
  struct Page {
    std::vector<Item> items;
    int32_t ShowTime = 0;
    uint8_t Visible = 0, Shown = 0, SoundPlayed = 0;
  };

  // What one item draws, in screen pixels.
  struct DrawCommand {
    enum Kind { kLine, kWrapped, kBox, kButtons } kind;
    const Item* item;
    uint32_t colour;     // the palette's colour with the item's alpha
    float x, y, width;   // text: position and width; box: top left and
    float x1, y1;        // bottom right
    bool centred;
  };

  // The queue takes the tutorial's messages (none: they go nowhere).
  explicit StuntTutorial(MessageQueue* queue = nullptr) : queue_(queue) {}

  // Reads "data/scripts/StuntTutorials/" + name + ".qed". A missing file
  // is reported on standard error and leaves an empty tutorial, which ends
  // at its first update and so starts the stunt.
  bool Load(const std::string& name);
  // The tutorial of the globals a tutorial file defined in the state.
  void Read(lua_State* L);
  // One frame of tutorial time; true when a page began to wait in it.
  bool Update(int32_t ms);
  // The player confirmed the waiting page.
  void HidePages();
  // The tutorial is over: the stunt starts (2001, 1017, 1018).
  void End(bool leftByPlayer);
  // The event ended while the tutorial played: its pages go and it ends
  // without starting the stunt, which is over.
  void Stop();
  // The visible pages' items on a screen of that size.
  std::vector<DrawCommand> Layout(float screenWidth, float screenHeight, const uint32_t* palette) const;
  // Over the race views, on a screen of that size in pixels.
  void Draw(Renderer& renderer, float screenWidth, float screenHeight, const uint32_t* palette) const;
  void Destroy();

  const std::string& ReplayFile() const { return replayFile_; }
  const std::vector<Page>& Pages() const { return pages_; }
  bool IsLoaded() const { return loaded_; }

  int32_t Elapsed = 0;
  int32_t BailOut = 0;
  int32_t LaunchAt = 0;
  uint8_t PageWaiting = 0, LaunchPosted = 0, LaunchSoundLead = 0;

 private:
  void Post(int32_t id, int32_t argument);

  MessageQueue* queue_;
  std::string replayFile_;
  std::vector<Page> pages_;
  bool loaded_ = false;
  bool ended_ = false;
};

}  // namespace vv
