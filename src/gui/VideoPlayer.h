#pragma once

// Plays the game's AVI videos: VP3.1 pictures decoded by the platform's
// codec into a grid of texture tiles drawn as 2-D quads, and the uncompressed
// PCM sound, when there is one, streamed through the audio library. The
// player runs blocking (PlayBlocking: its own loop until the video ends or
// is skipped) or is driven frame by frame (Advance and Draw) by the front
// end. Files stream forward through a RiffReader, 31 frames ahead.
//
// Videos are data: a malformed file makes Open fail with nothing held, and
// playback never reads outside a chunk.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Timer.h"
#include "gui/RiffReader.h"
#include "render/Material.h"

namespace vv {

class DeviceTexture;
class Renderer;

namespace platform {
class AudioLibrary;
class AudioStream;
class VideoDecoder;
}  // namespace platform

// What the player uses around it; start-up installs the game's (renderer,
// audio, window, input and the sound upkeep), tests their own.
class VideoHost {
 public:
  virtual ~VideoHost() = default;
  virtual Renderer* VideoRenderer() = 0;
  // Null plays no sound.
  virtual platform::AudioLibrary* VideoAudio() = 0;
  // The screen's size in the units the renderer's 2-D batch takes.
  virtual void ScreenSize(int* width, int* height) = 0;
  // Window messages; false once the window is closing.
  virtual bool PumpMessages() = 0;
  virtual void PollInput() = 0;
  // Forgets the presses pending now.
  virtual void DiscardInput() = 0;
  // A press of A, Start or Extra3, as an action or a menu button.
  virtual bool SkipPressed() = 0;
  // The sound layer's frame upkeep (master volume, music, echo).
  virtual void SoundUpkeep() = 0;
  // The music-volume option, 0-100.
  virtual int MusicVolume() = 0;
  virtual void Sleep(int ms) = 0;
};
void SetVideoHost(VideoHost* host);
VideoHost* CurrentVideoHost();

class VideoPlayer {
 public:
  // Flags of Open.
  enum : int {
    kLoop = 1,
    kIgnoreAudio = 8,
    kMusicVolume = 0x10,  // the sound follows the music volume
  };
  static constexpr int kQueueSlots = 33;
  static constexpr int kReadAhead = 31;
  static constexpr size_t kDefaultSlotBytes = 128 * 1024;
  static constexpr int kMaxSide = 4096;
  // The frame after which the skip keys end PlayBlocking.
  static constexpr int kSkipAfterFrame = 10;

  // Whether the application is ready to show videos (set at the end of the
  // application's start, cleared at its shutdown).
  static void SetApplicationReady(bool ready);
  static bool ApplicationReady();

  // The holder keeps one player, made on first use. Open fails (false)
  // before the application is ready or for a file that is not a valid
  // video; the player then holds no file.
  static bool Open(std::unique_ptr<VideoPlayer>& holder, const char* path, int flags);
  // Stops, closes the file, frees the tiles and buffers and the player.
  static void Close(std::unique_ptr<VideoPlayer>& holder);
  static void StartIfOpen(std::unique_ptr<VideoPlayer>& holder);

  VideoPlayer();
  ~VideoPlayer();
  VideoPlayer(const VideoPlayer&) = delete;
  VideoPlayer& operator=(const VideoPlayer&) = delete;

  bool IsOpen() const { return reader_.IsOpen(); }
  void Start();
  void Stop();
  // False once a video that does not loop is past its last frame.
  bool Advance();
  // The tiles as quads over the rectangle, tinted with the ARGB colour.
  void Draw(float width, float height, float x, float y, uint32_t color);
  // True when cut short (a skip key after frame 10, or the window closing),
  // false when the video played to its end.
  bool PlayBlocking();

  // What the file holds and how it plays.
  struct Tile {
    DeviceTexture* texture = nullptr;
    Material material{};
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // in video pixels
    float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
  };
  const std::vector<Tile>& Tiles() const { return tiles_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  float FrameRate() const { return frameRate_; }
  int FrameCount() const { return int(videoLength_); }
  int CurrentFrame() const { return currentFrame_; }
  int FramesDecoded() const { return framesDecoded_; }
  bool HasAudio() const { return audioPresent_; }
  int AudioStreamIndex() const { return audioIndex_; }
  int AudioBlockBytes() const { return blockBytes_; }
  int AudioRingBytes() const { return int(ring_.size()); }
  int AudioChannel() const { return channel_; }
  int TextureFormat() const { return textureFormat_; }
  // The last decoded picture: three bytes a pixel, blue first, top row first.
  const uint8_t* Picture() const { return output_.data(); }

  // The PCM stream's fill callback (the audio library's pump thread).
  static bool FillAudio(platform::AudioStream* stream, void* buffer, int bytes, void* user);

 private:
  bool OpenFile(const char* path, int flags);
  bool ReadHeaders();
  bool Prepare();
  void MakeTiles();
  void FreeTiles();
  void CloseAll();
  void ReadAhead(int target);
  bool FindMovi();
  bool RewindToMovi();
  void PushFrame(const uint8_t* data, size_t size);
  void AppendAudio(const uint8_t* data, size_t size);
  void FlushAudio();
  void DecodeFrame(int frame);
  void UpdateTiles();
  int FrameAt(int32_t ms) const;
  int FillAudioBlock(uint8_t* out, int bytes);

  struct Frame {
    std::vector<uint8_t> data;
    size_t length = 0;
  };

  RiffReader reader_;
  int flags_ = 0;
  RiffCursor root_;
  RiffCursor movi_;
  bool videoPresent_ = false;
  int videoIndex_ = -1;
  uint32_t compression_ = 0;
  uint32_t videoLength_ = 0;
  uint32_t videoScale_ = 0, videoRate_ = 0;
  size_t slotBytes_ = kDefaultSlotBytes;
  int width_ = 0, height_ = 0;
  float frameRate_ = 0.0f;
  // The frame queue: a ring of kQueueSlots.
  std::vector<Frame> queue_;
  int queued_ = 0;
  int queueFront_ = 0;
  int framesRead_ = -1;
  std::vector<uint8_t> output_;
  std::unique_ptr<platform::VideoDecoder> decoder_;
  bool decoderFailed_ = false;
  std::vector<Tile> tiles_;
  int textureFormat_ = 0;

  bool audioPresent_ = false;
  int audioIndex_ = -1;
  uint32_t audioLength_ = 0;  // blocks
  int audioChannels_ = 0, audioRate_ = 0, audioBits_ = 0, audioAlign_ = 0;
  uint32_t audioSuggested_ = 0;
  int blockBytes_ = 0;
  // The ring of whole blocks: the game thread writes, the pump thread reads.
  std::vector<uint8_t> ring_;
  std::atomic<uint64_t> written_{0};
  std::atomic<uint64_t> read_{0};
  std::atomic<uint32_t> blocksPlayed_{0};
  // Sound read ahead of what the ring has room for: it waits here.
  std::vector<uint8_t> pending_;
  platform::AudioStream* stream_ = nullptr;
  int channel_ = -1;

  bool started_ = false;
  bool prepared_ = false;
  Timer timer_;
  int currentFrame_ = -1;
  int framesDecoded_ = 0;
};

}  // namespace vv
