/*
 * Plays an AVI file with VP31 pictures and uncompressed sound. OpenFile checks the headers, sizes
 * the buffers and makes the texture tiles; Start reads ahead and starts the clock and the sound.
 * Advance, or the loop of PlayBlocking, compares the clock with currentFrame_ and has DecodeFrame
 * take one frame from the queue into the tiles, which Draw shows. Sound met by ReadAhead goes
 * through pending_ into ring_, and the audio library's callback, FillAudio, takes it out; the two
 * sides share only the ring and its atomic counters while playing.
 */
#include "gui/VideoPlayer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gui/VideoPixels.h"
#include "platform/AudioLibrary.h"
#include "platform/VideoDecoder.h"
#include "render/DeviceTexture.h"
#include "render/RenderTypes.h"
#include "render/RenderDevice.h"
#include "render/Renderer.h"
#include "render/TextureChoice.h"

namespace vv {

namespace {

bool g_applicationReady = false;
// Not owned here. Without a host there are no tiles and no sound, and PlayBlocking refuses to run.
VideoHost* g_host = nullptr;

constexpr uint32_t kAvih = RiffFourCc("avih");
constexpr uint32_t kStrh = RiffFourCc("strh");
constexpr uint32_t kStrf = RiffFourCc("strf");
constexpr size_t kMainHeaderBytes = 56;
constexpr size_t kStreamHeaderBytes = 56;
constexpr size_t kBitmapHeaderBytes = 40;
constexpr size_t kWaveFormatBytes = 16;
// Audio blocks when the stream suggests no buffer size.
constexpr uint64_t kDefaultAudioBytes = 524288;
// A ring larger than this is a damaged header, not a video's sound.
constexpr uint64_t kMaxRingBytes = 64u << 20;
// Sound waiting for room in the ring is kept up to this many rings.
constexpr size_t kPendingRings = 4;
// The texture format and flags of the tiles: 32-bit allowed, never reduced.
constexpr int kTileFormatRequest = 6;
constexpr uint32_t kTileFlags = kTexReduceNever | kTexWide;

// Builds the value byte by byte, so neither the alignment of p nor the machine's byte order
// matters: 64 01 00 00 in hex gives 100 + 256 = 356.
uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

}  // namespace

void SetVideoHost(VideoHost* host) { g_host = host; }
VideoHost* CurrentVideoHost() { return g_host; }

void VideoPlayer::SetApplicationReady(bool ready) { g_applicationReady = ready; }
bool VideoPlayer::ApplicationReady() { return g_applicationReady; }

// After a failed open the holder keeps a closed player, which the next Open uses again.
bool VideoPlayer::Open(std::unique_ptr<VideoPlayer>& holder, const char* path, int flags) {
  if (!holder) holder = std::make_unique<VideoPlayer>();
  return holder->OpenFile(path, flags);
}

void VideoPlayer::Close(std::unique_ptr<VideoPlayer>& holder) {
  if (!holder) return;
  holder->CloseAll();
  holder.reset();
}

void VideoPlayer::StartIfOpen(std::unique_ptr<VideoPlayer>& holder) {
  if (holder && holder->IsOpen()) holder->Start();
}

VideoPlayer::VideoPlayer() = default;

VideoPlayer::~VideoPlayer() { CloseAll(); }

// Stop comes first because the audio callback reads ring_: the stream has to be closed before the
// ring is cleared.
void VideoPlayer::CloseAll() {
  Stop();
  reader_.Close();
  FreeTiles();
  queue_.clear();
  queued_ = queueFront_ = 0;
  output_.clear();
  output_.shrink_to_fit();
  ring_.clear();
  pending_.clear();
  decoder_.reset();
  prepared_ = false;
}

// Closes whatever was open before. The flags are stored ahead of ReadHeaders, which tests
// kIgnoreAudio, and Prepare needs the sizes and rates that ReadHeaders found. MakeTiles cannot
// fail the open: without a renderer the video still runs, but shows nothing.
bool VideoPlayer::OpenFile(const char* path, int flags) {
  CloseAll();
  flags_ = flags;
  if (!ApplicationReady() || !reader_.Open(path)) return false;
  if (reader_.Root().listType != RiffFourCc("AVI ") || !ReadHeaders() || !Prepare() || !FindMovi()) {
    CloseAll();
    return false;
  }
  MakeTiles();
  return true;
}

// Walks the stream lists inside "hdrl" and keeps the fields of the picture and sound streams. A
// malformed stream, or one in an unsupported format, fails the whole file; other stream types are
// passed over. A file without a picture stream is refused, while sound is optional.
bool VideoPlayer::ReadHeaders() {
  videoPresent_ = audioPresent_ = false;
  videoIndex_ = audioIndex_ = -1;
  root_ = reader_.Root();
  RiffCursor hdrl, avih;
  if (!reader_.FindChunk(root_, RiffFourCc("hdrl"), true, &hdrl)) return false;
  if (!reader_.FindChunk(hdrl, kAvih, false, &avih) || avih.dataSize < kMainHeaderBytes) return false;
  if (!reader_.ReadChunkData(hdrl, avih)) return false;
  const uint32_t streams = Le32(reader_.Data() + 24);
  // Stream numbers are one digit in the chunk names.
  if (streams > 10) return false;
  for (uint32_t i = 0; i < streams; ++i) {
    RiffCursor strl, strh, strf;
    if (!reader_.FindChunk(hdrl, RiffFourCc("strl"), true, &strl)) return false;
    if (!reader_.FindChunk(strl, kStrh, false, &strh) || strh.dataSize < kStreamHeaderBytes) return false;
    if (!reader_.ReadChunkData(strl, strh)) return false;
    // The stream header is copied out because reading "strf" next goes through the same
    // reader_.Data().
    uint8_t header[kStreamHeaderBytes];
    std::memcpy(header, reader_.Data(), sizeof header);
    if (!reader_.FindChunk(strl, kStrf, false, &strf) || !reader_.ReadChunkData(strl, strf)) return false;
    const uint8_t* format = reader_.Data();
    const uint32_t type = Le32(header);
    if (type == RiffFourCc("vids")) {
      if (strf.dataSize < kBitmapHeaderBytes) return false;
      compression_ = Le32(format + 16);
      if (compression_ != RiffFourCc("vp31") && compression_ != RiffFourCc("VP31")) return false;
      // The height of an AVI bitmap header may be negative, which tells the row order, so only its
      // absolute value becomes height_.
      const int32_t w = int32_t(Le32(format + 4)), h = int32_t(Le32(format + 8));
      // A side beyond the limit would overflow the picture's size.
      if (w <= 0 || w > kMaxSide || h == 0 || h < -kMaxSide || h > kMaxSide) return false;
      width_ = w;
      height_ = std::abs(h);
      videoScale_ = Le32(header + 20);
      videoRate_ = Le32(header + 24);
      videoLength_ = Le32(header + 32);
      const uint32_t suggested = Le32(header + 36);
      slotBytes_ = suggested ? suggested : kDefaultSlotBytes;
      videoPresent_ = true;
      videoIndex_ = int(i);
    } else if (type == RiffFourCc("auds") && !(flags_ & kIgnoreAudio)) {
      if (Le32(header + 4) != 0 || strf.dataSize < kWaveFormatBytes) return false;
      const int tag = Le16(format), channels = Le16(format + 2), bits = Le16(format + 14);
      const int align = Le16(format + 12);
      if (tag != 1) return false;  // compressed sound
      if ((channels != 1 && channels != 2) || (bits != 8 && bits != 16)) return false;
      // Stereo at 16 bits must have an align of 2 * 16 / 8 = 4 bytes. FillAudioBlock relies on
      // this to turn blocks into bytes.
      if (align != channels * bits / 8) return false;
      audioChannels_ = channels;
      audioBits_ = bits;
      audioAlign_ = align;
      // The cap also keeps a huge unsigned rate from turning negative as an int.
      audioRate_ = int(std::min<uint32_t>(Le32(format + 4), 1000000));
      audioLength_ = Le32(header + 32);
      audioSuggested_ = Le32(header + 36);
      // Of several sound streams the last one plays.
      audioPresent_ = true;
      audioIndex_ = int(i);
    }
    // Moves the cursor past the rest of this stream's list, so the next search finds the next
    // "strl".
    reader_.SkipChunk(hdrl, strl);
  }
  reader_.SkipChunk(root_, hdrl);
  return videoPresent_;
}

// Derives the frame rate and sizes the buffers from the header fields, and puts all counters back
// to their start. Setting prepared_ last allows ReadAhead to run.
bool VideoPlayer::Prepare() {
  if (videoScale_ == 0 || videoRate_ == 0) return false;
  frameRate_ = float(double(videoRate_) / double(videoScale_));
  // The rounded rate only sizes the sound buffers: 30000 / 1001 is 29.97 and gives 30. Refusing
  // less than 1 also avoids the division by zero below.
  const long fps = std::lround(frameRate_);
  if (fps < 1 || fps > 1000) return false;
  queue_.assign(kQueueSlots, Frame{});
  queued_ = queueFront_ = 0;
  // framesRead_ is the number of the last frame queued, counted from 0, so -1 means none yet.
  framesRead_ = -1;
  output_.assign(size_t(width_) * size_t(height_) * 3 + 4096, 0);
  decoder_.reset();
  decoderFailed_ = false;
  ring_.clear();
  pending_.clear();
  written_ = 0;
  read_ = 0;
  blocksPlayed_ = 0;
  blockBytes_ = 0;
  if (audioPresent_) {
    const uint64_t s = audioSuggested_ ? uint64_t(audioSuggested_) * uint64_t(fps) : kDefaultAudioBytes;
    // One block is rounded up to a multiple of 4 bytes, and the ring holds fps blocks. With no
    // suggested size at 25 frames a second, 524288 / 25 = 20971 becomes 20972, and the ring gets
    // 524300 bytes.
    const uint64_t block = (s / uint64_t(fps) + 3) & ~uint64_t(3);
    if (block == 0 || block * uint64_t(fps) > kMaxRingBytes) return false;
    blockBytes_ = int(block);
    ring_.assign(size_t(block) * size_t(fps), 0);
  }
  currentFrame_ = -1;
  framesDecoded_ = 0;
  prepared_ = true;
  return true;
}

bool VideoPlayer::FindMovi() { return reader_.FindChunk(root_, RiffFourCc("movi"), true, &movi_); }

// The search starts from a fresh root cursor, and movi_ is set again to the start of the list.
bool VideoPlayer::RewindToMovi() {
  if (!reader_.Rewind()) return false;
  root_ = reader_.Root();
  return FindMovi();
}

// Covers the picture with textures no larger than AdjustTextureSize allows. If that gave 256 by
// 256, a 640 by 480 picture would take columns at 0, 256 and 512 and rows at 0 and 256: six tiles,
// the last column 128 wide and the last row 224 high.
void VideoPlayer::MakeTiles() {
  FreeTiles();
  Renderer* renderer = g_host ? g_host->VideoRenderer() : nullptr;
  if (!renderer) return;
  textureFormat_ = renderer->ChooseTextureFormat(kTileFormatRequest, kKind2D, 0, kTileFlags);
  int tileW = width_, tileH = height_;
  renderer->AdjustTextureSize(&tileW, &tileH, 0, kTexReduceNever);
  if (tileW <= 0 || tileH <= 0) return;
  for (int top = 0; top < height_; top += tileH)
    for (int left = 0; left < width_; left += tileW) {
      Tile tile;
      tile.x0 = left;
      tile.y0 = top;
      tile.x1 = std::min(width_, left + tileW);
      tile.y1 = std::min(height_, top + tileH);
      int texW = tile.x1 - tile.x0, texH = tile.y1 - tile.y0;
      renderer->AdjustTextureSize(&texW, &texH, 0, kTexReduceNever);
      DeviceTexture* texture = renderer->CreateTexture("video tile", kTileFlags | kTexSingleLevel);
      if (texture) {
        texture = renderer->CreateTexture2(texture, texW, texH, 1, kUsageDynamic, textureFormat_, kPoolDefault,
                                           kTileFlags | kTexSingleLevel);
      }
      if (texture) {
        if (texture->width > 0) texW = texture->width;
        if (texture->height > 0) texH = texture->height;
        texture->SetAddressClamp(true, true);
        // A new tile shows black until the first picture.
        int pitch = 0;
        void* bits = nullptr;
        if (texture->LockLevel(0, 0, &pitch, &bits, nullptr, 0)) texture->UnlockLevel(0, 0);
      }
      tile.texture = texture;
      tile.material.textures[0] = texture;
      tile.material.flags = kMaterialNoDepthWrite | kMaterialClampU0 | kMaterialClampV0;
      // Both edges are moved by half a texel. For 128 pixels in a texture 128 wide, u runs from
      // 0.5 / 128 to 128.5 / 128; the part beyond 1 is why the texture and material clamp.
      tile.u0 = 0.5f / float(texW);
      tile.v0 = 0.5f / float(texH);
      tile.u1 = (float(tile.x1 - tile.x0) + 0.5f) / float(texW);
      tile.v1 = (float(tile.y1 - tile.y0) + 0.5f) / float(texH);
      tiles_.push_back(tile);
    }
}

void VideoPlayer::FreeTiles() {
  for (Tile& tile : tiles_)
    if (tile.texture) tile.texture->Release();
  tiles_.clear();
}

void VideoPlayer::PushFrame(const uint8_t* data, size_t size) {
  // The queue never holds more than 32 frames (ReadAhead stops there).
  Frame& slot = queue_[size_t((queueFront_ + queued_) % kQueueSlots)];
  // A frame larger than a slot is dropped: it stays in the queue empty, so
  // the frames after it keep their numbers.
  slot.length = size <= slotBytes_ ? size : 0;
  // The bytes are copied because the reader's buffer is used again for the next chunk.
  if (slot.length) slot.data.assign(data, data + size);
  ++queued_;
}

void VideoPlayer::AppendAudio(const uint8_t* data, size_t size) {
  if (ring_.empty()) return;
  // A chunk larger than the ring keeps what the ring can hold.
  size = std::min(size, ring_.size());
  // A chunk that would take the backlog past the limit is dropped whole, which bounds memory when
  // nothing plays the sound.
  if (pending_.size() + size > kPendingRings * ring_.size()) return;
  pending_.insert(pending_.end(), data, data + size);
  FlushAudio();
}

// Moves as much waiting sound into the ring as fits. written_ and read_ count bytes since Prepare
// and are not wrapped, so their difference is what the ring holds; only the position inside the
// ring is taken modulo its size.
void VideoPlayer::FlushAudio() {
  if (pending_.empty()) return;
  const uint64_t written = written_.load(std::memory_order_relaxed);
  const uint64_t held = written - read_.load(std::memory_order_acquire);
  const size_t room = ring_.size() - size_t(std::min<uint64_t>(held, ring_.size()));
  const size_t n = std::min(room, pending_.size());
  if (n == 0) return;
  const size_t at = size_t(written % ring_.size());
  // The copy may wrap: in a ring of 100 bytes with written at 90, 30 bytes go as 10 at the end and
  // 20 at the start.
  const size_t first = std::min(n, ring_.size() - at);
  std::memcpy(ring_.data() + at, pending_.data(), first);
  std::memcpy(ring_.data(), pending_.data() + first, n - first);
  pending_.erase(pending_.begin(), pending_.begin() + std::ptrdiff_t(n));
  // The release store follows the copies, so a callback that sees the new count also sees the
  // bytes.
  written_.store(written + n, std::memory_order_release);
}

// Reads chunks until frame number target is queued, passing on the sound found between the frames.
// Clearing prepared_ ends the reading until the next Prepare, but frames already queued can still
// be shown. A loop's rewind leaves framesRead_ alone, so frame numbers go on rising.
void VideoPlayer::ReadAhead(int target) {
  FlushAudio();
  while (prepared_ && framesRead_ < target) {
    RiffCursor chunk;
    if (!reader_.NextChunk(movi_, &chunk)) {
      // At the end of "movi" (or at a chunk that does not fit in it).
      if ((flags_ & kLoop) && RewindToMovi() && reader_.NextChunk(movi_, &chunk)) {
        // Going on from the first chunk of "movi".
      } else {
        prepared_ = false;
        break;
      }
    }
    // The first letter is the fourcc's lowest byte. In "00dc" the first two characters give stream
    // 0; the last two are not looked at.
    const char name0 = char(chunk.fourcc & 0xff), name1 = char((chunk.fourcc >> 8) & 0xff);
    const bool ours = name0 == '0' && chunk.listType == 0;
    if (ours && name1 == char('0' + videoIndex_)) {
      // Reading stops with one slot still free, so PushFrame cannot overwrite the front frame.
      if (queued_ >= kQueueSlots - 1) {
        prepared_ = false;
        break;
      }
      if (!reader_.ReadChunkData(movi_, chunk)) {
        prepared_ = false;
        break;
      }
      PushFrame(reader_.Data(), chunk.dataSize);
      ++framesRead_;
    } else if (ours && audioPresent_ && name1 == char('0' + audioIndex_)) {
      if (!reader_.ReadChunkData(movi_, chunk)) {
        prepared_ = false;
        break;
      }
      AppendAudio(reader_.Data(), chunk.dataSize);
    } else {
      reader_.SkipChunk(movi_, chunk);
    }
  }
}

// Fills the queue and the ring before the clock starts, so the first frames and sound blocks do
// not wait for the file. A missing audio library or a failed stream leaves the video playing
// silently.
void VideoPlayer::Start() {
  if (!IsOpen()) return;
  Stop();
  ReadAhead(kReadAhead);
  timer_.Reset();
  currentFrame_ = -1;
  started_ = true;
  platform::AudioLibrary* audio = g_host ? g_host->VideoAudio() : nullptr;
  if (!audioPresent_ || !audio) return;
  blocksPlayed_ = 0;
  const unsigned mode = (audioBits_ == 16 ? platform::kAudio16Bits : platform::kAudio8Bits) |
                        (audioChannels_ == 2 ? platform::kAudioStereo : platform::kAudioMono);
  stream_ = audio->StreamCreate(&VideoPlayer::FillAudio, blockBytes_, mode, audioRate_, this);
  // Reset again, so the time spent creating the stream does not count as playing time.
  timer_.Reset();
  if (!stream_) return;
  // The channel starts paused so that its volume is set before anything is heard. A music volume
  // of 50 gives 50 * 255 / 100 = 127.
  channel_ = audio->StreamPlayEx(platform::kAudioFree, stream_, nullptr, true);
  if (channel_ < 0) return;
  audio->SetVolumeAbsolute(channel_, (flags_ & kMusicVolume) && g_host ? g_host->MusicVolume() * 255 / 100 : 255);
  audio->SetPaused(channel_, false);
}

// The channel is stopped before its stream is closed. Calling this twice does no harm, as the
// pointers and the channel are cleared; the file and the queue are left as they are.
void VideoPlayer::Stop() {
  if (decoder_) decoder_->Close();
  decoder_.reset();
  decoderFailed_ = false;
  platform::AudioLibrary* audio = g_host ? g_host->VideoAudio() : nullptr;
  if (stream_ && audio) {
    if (channel_ >= 0) audio->StopSound(channel_);
    audio->StreamClose(stream_);
  }
  stream_ = nullptr;
  channel_ = -1;
  started_ = false;
}

// Rounds to the nearest frame, so a frame falls due half a frame early: at 25 frames a second, 19
// ms is still frame 0 and 20 ms is frame 1.
int VideoPlayer::FrameAt(int32_t ms) const { return int(std::lround(double(frameRate_) * double(ms) / 1000.0)); }

// Returns false once a video that does not loop is over, by its header's length or because the
// file and the queue have run out. A call decodes at most one frame, the next in order even when
// the clock is further on: VP3 frames can build on earlier ones, so a late video catches up over
// several calls.
bool VideoPlayer::Advance() {
  if (!IsOpen()) return false;
  timer_.Update();
  const int frame = FrameAt(timer_.GetTotal());
  if (!(flags_ & kLoop) && (frame >= int(videoLength_) || (!prepared_ && queued_ == 0))) return false;
  if (frame != currentFrame_) DecodeFrame(currentFrame_ + 1);
  return true;
}

// Tops up the queue, then uses up its front frame. currentFrame_ advances even when the queue is
// empty or the frame is rejected, which keeps it in step with the clock.
void VideoPlayer::DecodeFrame(int frame) {
  currentFrame_ = frame;
  ReadAhead(frame + kReadAhead);
  if (queued_ == 0) return;
  Frame& front = queue_[size_t(queueFront_)];
  const bool empty = front.length == 0;
  bool decoded = false;
  if (!empty && !decoderFailed_) {
    // The decoder is opened at the first frame that has data. A failed open is remembered until
    // Stop, so it is not tried again at each frame.
    if (!decoder_) {
      decoder_ = std::make_unique<platform::VideoDecoder>();
      decoderFailed_ = !decoder_->Open(compression_, width_, height_);
    }
    // A frame the decoder rejects is dropped; the picture stays.
    if (!decoderFailed_) decoded = decoder_->Decode(front.data.data(), front.length, output_.data(), width_ * 3);
  }
  queueFront_ = (queueFront_ + 1) % kQueueSlots;
  --queued_;
  if (!decoded) return;
  ++framesDecoded_;
  UpdateTiles();
}

void VideoPlayer::UpdateTiles() {
  for (Tile& tile : tiles_) {
    if (!tile.texture) continue;
    int pitch = 0;
    void* bits = nullptr;
    if (!tile.texture->LockLevel(0, 0, &pitch, &bits, nullptr, 0)) continue;
    // The tile's first pixel in the whole picture: for a tile at 256, 256 of a picture 640 wide it
    // is (256 * 640 + 256) * 3 = 492288 bytes in. The source pitch stays that of the full picture,
    // so each row steps over the neighbouring tiles.
    const uint8_t* source = output_.data() + (size_t(tile.y0) * size_t(width_) + size_t(tile.x0)) * 3;
    ConvertVideoPixels(textureFormat_, source, width_ * 3, tile.x1 - tile.x0, tile.y1 - tile.y0,
                       static_cast<uint8_t*>(bits), pitch);
    tile.texture->UnlockLevel(0, 0);
  }
}

void VideoPlayer::Draw(float width, float height, float x, float y, uint32_t color) {
  Renderer* renderer = g_host ? g_host->VideoRenderer() : nullptr;
  if (!renderer || tiles_.empty() || width_ <= 0 || height_ <= 0) return;
  // Tile edges are scaled from picture coordinates, so neighbours share the same edge: at 1280
  // wide, a picture 640 wide puts the edge at 256 on x + 512.
  const float scaleX = width / float(width_), scaleY = height / float(height_);
  renderer->Begin2D();
  for (Tile& tile : tiles_) {
    // The colour's top byte is its alpha: 0x80ffffff has 128 and selects blend mode 1, a full 255
    // selects 0.
    tile.material.blendMode = (color >> 24) < 255 ? 1 : 0;
    renderer->Set2DMaterial(&tile.material);
    Rect2D rect;
    rect.x0 = x + float(tile.x0) * scaleX;
    rect.x1 = x + float(tile.x1) * scaleX;
    rect.y0 = y + float(tile.y0) * scaleY;
    rect.y1 = y + float(tile.y1) * scaleY;
    rect.tu0 = tile.u0;
    rect.tv0 = tile.v0;
    rect.tu1 = tile.u1;
    rect.tv1 = tile.v1;
    rect.color = color;
    renderer->AddRect(rect);
  }
  renderer->Flush2D();
  renderer->End2D();
}

// Runs the whole video before returning. The result is true when the host's messages or a skip cut
// it short, and false when it reached its end or could not start. The end test ignores kLoop, so a
// looping video also stops at the header's length.
bool VideoPlayer::PlayBlocking() {
  if (!IsOpen() || !g_host) return false;
  VideoHost& host = *g_host;
  Renderer* renderer = host.VideoRenderer();
  if (renderer) {
    renderer->SetRenderOption(kOptionDepthWrite, 0);
    renderer->SetRenderOption(kOptionDepthCompare, kCompareAlways);
    renderer->SetRenderOption(kOptionCull, kCullNone);
  }
  Start();
  // Input from before the video is thrown away, so an earlier key press does not skip it.
  host.PollInput();
  host.DiscardInput();
  bool cut = false;
  for (;;) {
    if (!host.PumpMessages()) {
      cut = true;
      break;
    }
    timer_.Update();
    const int frame = FrameAt(timer_.GetTotal());
    if (frame >= int(videoLength_)) break;
    // A file whose chunks end before its header's frame count ends when
    // the frame after its last is due.
    if (frame != currentFrame_ && !prepared_ && queued_ == 0 && currentFrame_ >= framesRead_) break;
    if (frame == currentFrame_) {
      host.Sleep(1);
    } else {
      DecodeFrame(currentFrame_ + 1);
      host.PollInput();
      if (renderer && renderer->BeginScene(0.0f)) {
        // A frame of the video is one picture over the whole screen: drawn
        // straight into the window, Present copies nothing (a full-screen
        // pass a frame on a software rasteriser, and before the first
        // frame a shader the driver would compile for the copy).
        if (auto* device = dynamic_cast<RenderDevice*>(renderer)) device->BeginWindowTarget();
        int w = 0, h = 0;
        host.ScreenSize(&w, &h);
        Draw(float(w), float(h), 0.0f, 0.0f, 0xffffffffu);
        renderer->EndScene();
        renderer->Present();
      }
      // Skipping is tested only after a new frame, when input has just been polled, and not during
      // the opening frames.
      if (currentFrame_ > kSkipAfterFrame && host.SkipPressed()) {
        cut = true;
        break;
      }
    }
    host.SoundUpkeep();
    // The volume is set on each pass, so a change of the music volume is heard during the video.
    if (platform::AudioLibrary* audio = host.VideoAudio(); audio && channel_ >= 0)
      audio->SetVolumeAbsolute(channel_, (flags_ & kMusicVolume) ? host.MusicVolume() * 255 / 100 : 255);
  }
  Stop();
  return cut;
}

// Called by the audio library for each block. What FillAudioBlock could not supply becomes
// silence, and the result turns false once the header's count of sample blocks has been played.
bool VideoPlayer::FillAudio(platform::AudioStream*, void* buffer, int bytes, void* user) {
  auto* player = static_cast<VideoPlayer*>(user);
  auto* out = static_cast<uint8_t*>(buffer);
  const int copied = player->FillAudioBlock(out, bytes);
  // Silence after the sound: 0 for 16-bit samples, 128 for 8-bit ones.
  std::memset(out + copied, player->audioBits_ == 8 ? 0x80 : 0, size_t(bytes - copied));
  return player->blocksPlayed_.load(std::memory_order_relaxed) < player->audioLength_;
}

// Copies a full request or nothing, except at the end of the sound. With 4-byte blocks a request
// for 17644 bytes is 4411 blocks; if 1000 are left, 4000 bytes are copied and the caller silences
// the other 13644.
int VideoPlayer::FillAudioBlock(uint8_t* out, int bytes) {
  if (bytes <= 0 || ring_.empty() || audioAlign_ <= 0) return 0;
  const uint32_t played = blocksPlayed_.load(std::memory_order_relaxed);
  const uint32_t left = audioLength_ > played ? audioLength_ - played : 0;
  const uint32_t blocks = std::min<uint32_t>(uint32_t(bytes / audioAlign_), left);
  const size_t n = size_t(blocks) * size_t(audioAlign_);
  const uint64_t read = read_.load(std::memory_order_relaxed);
  // Not yet read from the file: silence this time, the same bytes later.
  if (n == 0 || written_.load(std::memory_order_acquire) - read < n) return 0;
  const size_t at = size_t(read % ring_.size());
  const size_t first = std::min(n, ring_.size() - at);
  std::memcpy(out, ring_.data() + at, first);
  std::memcpy(out + first, ring_.data(), n - first);
  // Stored after the copies: FlushAudio may overwrite these bytes as soon as it sees the new
  // count.
  read_.store(read + n, std::memory_order_release);
  blocksPlayed_.store(played + blocks, std::memory_order_relaxed);
  return int(n);
}

}  // namespace vv
