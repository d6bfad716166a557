// Runs bytes as each of the three music playlists and reads them as the
// sound system's load does: at most the player's limit of songs, each with
// a file and a start position of 0 or more.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "FuzzDataFile.h"
#include "audio/MusicPlayer.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  vv::fuzz::InitDataFileTarget(argc, argv, "playlists",
                               "Loop = { Count = 2,\n"
                               "  { File = 'data/music/a.ogg', Artist = 'Band', Song = 'One', StartPos = 0 },\n"
                               "  { File = 'data/music/b.ogg', Artist = 'Band', Song = 'Two', StartPos = 1500 } }\n");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int kind = int(size % vv::MusicPlayer::kPlaylistCount);
  if (!vv::fuzz::PrepareDataFile(vv::MusicPlayer::kPlaylistPaths[kind], data, size)) return 0;
  vv::MusicPlayer music;
  try {
    music.LoadPlaylist(kind);
  } catch (const vv::fuzz::Fatal&) {
    return 0;
  }
  const auto& entries = music.Entries(kind + 1);
  if (entries.size() > size_t(vv::MusicPlayer::kMaxSongs)) std::abort();
  for (const auto& entry : entries)
    if (entry.file.empty() || entry.startPos < 0) std::abort();
  return 0;
}
