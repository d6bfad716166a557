// Opens arbitrary bytes as a video, as the game opens a file: the RIFF
// reader, the headers and their refusals, the walk over "movi" with its
// read-ahead and looping, the first frames through the decoder, and the
// sound ring emptied by the fill callback. Nothing may be read outside a
// chunk, and nothing of a size the file only claims may be made.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "FuzzTarget.h"
#include "TestVideoHost.h"
#include "gui/VideoPlayer.h"
#include "platform/FakeAudioLibrary.h"

namespace {

using namespace vv;

// No renderer: the tiles are not made, the rest of the player runs.
struct FuzzHost : test::TestVideoHost {
  FuzzHost() { audio = &fakeAudio; }
  platform::FakeAudioLibrary fakeAudio;
};

std::string& FilePath() {
  static std::string path = "/tmp/fuzz_video_" + std::to_string(getpid()) + ".avi";
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::ThrowOnFatal();
  test::TestVideoHost::UseClock(true);
  static FuzzHost host;
  SetVideoHost(&host);
  VideoPlayer::SetApplicationReady(true);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* file = std::fopen(FilePath().c_str(), "wb");
  if (!file) return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);
  std::unique_ptr<VideoPlayer> player;
  // Both the looping background's way and the intro's.
  for (const int flags : {int(VideoPlayer::kLoop), 0}) {
    if (!VideoPlayer::Open(player, FilePath().c_str(), flags)) continue;
    player->Start();
    auto& audio = static_cast<FuzzHost*>(CurrentVideoHost())->fakeAudio;
    for (int i = 0; i < 40; ++i) {
      test::TestVideoHost::Now() += 40;
      if (!player->Advance()) break;
      audio.PumpStreams();
    }
    player->Stop();
  }
  VideoPlayer::Close(player);
  return 0;
}
