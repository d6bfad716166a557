// The game object hands the sound messages to the sound system and, until
// the front end exists, loads the samples when the menus begin.

#include <gtest/gtest.h>

#include <vector>

#include "core/MessageIds.h"
#include "core/MessageQueue.h"
#include "game/flow/GameFlow.h"
#include "game/GameSound.h"

namespace vv {
namespace {

class RecordingSound : public GameSound {
 public:
  void HandleMessage(const Message& message) override { messages.push_back(message.id); }
  void Update() override { ++updates; }
  void LoadSampleBanks() override { ++loads; }
  void FreeSampleBanks() override { ++frees; }
  void MuteEffects(bool muted) override { mutes.push_back(muted); }
  bool CurrentSong(std::u16string*, std::u16string*) override { return false; }

  std::vector<int> messages;
  std::vector<bool> mutes;
  int updates = 0, loads = 0, frees = 0;
};

Message Make(int id) {
  Message m;
  m.id = id;
  m.SetCategory();
  return m;
}

TEST(GameSound, SoundMessagesReachTheSoundSystemAndTheMenusStayTheFrontEndsOwn) {
  RecordingSound sound;
  gameSound = &sound;
  GameFlow* game = GameFlow::Acquire();
  game->Queue()->Send(Make(EVENT_MUSIC_STOP));
  game->Queue()->Send(Make(4027));
  game->Queue()->Send(Make(1015));  // not a sound message
  EXPECT_EQ(sound.messages, (std::vector<int>{EVENT_MUSIC_STOP, 4027}));
  // The second begin in the front end leaves it through its exit first;
  // the samples are the front end's to load.
  game->Queue()->Send(Make(EVENT_MENU_BEGIN));
  game->Queue()->Send(Make(EVENT_MENU_BEGIN));
  EXPECT_EQ(game->GetMode(), GameFlow::kModeFrontEnd);
  EXPECT_EQ(sound.loads, 0);
  GameFlow::Release();
  gameSound = nullptr;
}

}  // namespace
}  // namespace vv
