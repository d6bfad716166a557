/*
 * Turns RGB pictures into VP3.1 frames with the Theora encoder held in its VP3-compatible mode.
 * Open checks the settings, sets up the encoder and sizes the colour planes; it has to succeed
 * before Encode is called. Encode converts a picture to 4:2:0 planes, passes them to the encoder
 * and takes one packet back. The packet's picture data already suits VP3.1 but its frame header
 * does not, so TheoraPacketToVp3 writes a new header and copies the remaining bits behind it.
 */
#include "Vp3Encoder.h"

#include <theora/theoraenc.h>

#include <algorithm>
#include <cmath>

namespace vv::avi {

namespace {

// Bits most significant first.
class BitReader {
 public:
  BitReader(const uint8_t* data, size_t size) : data_(data), bits_(size * 8) {}
  bool Read(int count, uint32_t* value) {
    // at_ never passes bits_, so the subtraction cannot wrap. A read that does not fit fails
    // without moving the position or touching the value.
    if (size_t(count) > bits_ - at_) return false;
    uint32_t v = 0;
    for (int i = 0; i < count; ++i, ++at_) v = v << 1 | ((data_[at_ / 8] >> (7 - at_ % 8)) & 1u);
    *value = v;
    return true;
  }
  size_t Position() const { return at_; }
  size_t Size() const { return bits_; }
  int Bit(size_t at) const { return (data_[at / 8] >> (7 - at % 8)) & 1; }

 private:
  const uint8_t* data_;
  size_t bits_;
  size_t at_ = 0;
};

class BitWriter {
 public:
  explicit BitWriter(std::vector<uint8_t>* out) : out_(out) { out_->clear(); }
  void Write(int count, uint32_t value) {
    for (int i = count - 1; i >= 0; --i) Bit(int((value >> i) & 1u));
  }
  void Bit(int bit) {
    // A new zero byte starts at each multiple of 8 bits, so unused low bits of the last byte stay
    // 0. The tenth bit (used_ 9) sets 0x40 in the second byte.
    if (used_ % 8 == 0) out_->push_back(0);
    if (bit) out_->back() |= uint8_t(0x80u >> (used_ % 8));
    ++used_;
  }

 private:
  std::vector<uint8_t>* out_;
  size_t used_ = 0;
};

}  // namespace

// Returns false, with the frame left empty, for a packet that is not a video frame, is cut short
// in its header or carries more than one quality index. An empty packet is Theora's way of
// repeating the previous picture and becomes an empty frame.
bool TheoraPacketToVp3(const uint8_t* packet, size_t size, std::vector<uint8_t>* frame) {
  frame->clear();
  if (size == 0) return true;
  BitReader in(packet, size);
  uint32_t header = 0, type = 0, quality = 0, more = 0, reserved = 0;
  if (!in.Read(1, &header) || header != 0) return false;
  // A set bit after the quality announces a further quality index, which the VP3.1 header has no
  // place for.
  if (!in.Read(1, &type) || !in.Read(6, &quality) || !in.Read(1, &more) || more != 0) return false;
  if (type == 0 && !in.Read(3, &reserved)) return false;
  BitWriter out(frame);
  out.Write(1, type);
  out.Write(1, 0);
  out.Write(6, quality);
  // Key frames (type 0) get two more header bytes, here 0x00 and 0x08. With quality 40 the frame
  // starts 0x28 0x00 0x08, while an inter frame has the single byte 0xA8.
  if (type == 0) {
    out.Write(4, 0);
    out.Write(4, 0);
    out.Write(5, 1);
    out.Write(3, 0);
  }
  // The copy goes bit by bit because the data changes its alignment: a key frame's header grows
  // from 12 bits to 24, and an inter frame's shrinks from 9 to 8.
  for (size_t at = in.Position(); at < in.Size(); ++at) out.Bit(in.Bit(at));
  return true;
}

struct Vp3Encoder::State {
  th_enc_ctx* encoder = nullptr;
  int width = 0;
  int height = 0;
  std::vector<uint8_t> y, cb, cr;

  ~State() {
    if (encoder) th_encode_free(encoder);
  }
};

Vp3Encoder::Vp3Encoder() : s_(std::make_unique<State>()) {}

// Defined here because the unique_ptr needs the complete State to delete it.
Vp3Encoder::~Vp3Encoder() = default;

bool Vp3Encoder::Open(int width, int height, int fps, int quality, int keyInterval, std::string& error) {
  // A fresh State frees any earlier encoder, so Open can be called again.
  s_ = std::make_unique<State>();
  if (width < 16 || height < 16 || width > 4080 || height > 4080 || width % 16 || height % 16) {
    error = "sides must be multiples of 16 from 16 to 4080";
    return false;
  }
  if (fps < 1 || fps > 120 || quality < 0 || quality > 63 || keyInterval < 1) {
    error = "frames per second 1-120, quality 0-63 and a key interval of at least 1";
    return false;
  }
  th_info info;
  th_info_init(&info);
  info.frame_width = info.pic_width = uint32_t(width);
  info.frame_height = info.pic_height = uint32_t(height);
  info.pic_x = info.pic_y = 0;
  info.colorspace = TH_CS_UNSPECIFIED;
  info.pixel_fmt = TH_PF_420;
  // A bitrate of 0 makes the encoder work to the fixed quality instead.
  info.target_bitrate = 0;
  info.quality = quality;
  info.fps_numerator = uint32_t(fps);
  info.fps_denominator = 1;
  info.aspect_numerator = info.aspect_denominator = 1;
  info.keyframe_granule_shift = 6;
  s_->encoder = th_encode_alloc(&info);
  th_info_clear(&info);
  if (!s_->encoder) {
    error = "the encoder refuses the format";
    return false;
  }
  int vp3 = 1;
  // The encoder writes back whether the mode took effect, so the value is checked as well as the
  // result. The mode matters because the file carries no Theora setup header to tell a decoder
  // which tables to use.
  if (th_encode_ctl(s_->encoder, TH_ENCCTL_SET_VP3_COMPATIBLE, &vp3, sizeof vp3) != 0 || vp3 != 1) {
    error = "the encoder has no VP3-compatible mode";
    return false;
  }
  ogg_uint32_t interval = ogg_uint32_t(keyInterval);
  th_encode_ctl(s_->encoder, TH_ENCCTL_SET_KEYFRAME_FREQUENCY_FORCE, &interval, sizeof interval);
  // The stream's headers are Theora's own; a VP3.1 file has none.
  th_comment comment;
  th_comment_init(&comment);
  ogg_packet packet;
  // The packets are dropped, but the loop must run until none is left: the encoder expects its
  // headers to be fetched before the first picture.
  while (th_encode_flushheader(s_->encoder, &comment, &packet) > 0) {
  }
  th_comment_clear(&comment);
  s_->width = width;
  s_->height = height;
  s_->y.resize(size_t(width) * size_t(height));
  s_->cb.resize(size_t(width / 2) * size_t(height / 2));
  s_->cr.resize(s_->cb.size());
  return true;
}

// The picture must be width x height x 3 bytes in R, G, B order, with no padding between rows.
bool Vp3Encoder::Encode(const uint8_t* rgb, std::vector<uint8_t>* frame, std::string& error) {
  State& s = *s_;
  if (!s.encoder) {
    error = "the encoder is not open";
    return false;
  }
  // Studio-range BT.601, as the decoder converts back; chroma is the mean
  // of each 2 x 2 block.
  const int w = s.width, h = s.height;
  auto pixel = [&](int x, int yy, int c) { return float(rgb[(size_t(yy) * size_t(w) + size_t(x)) * 3 + size_t(c)]); };
  auto clamp = [](float v) { return uint8_t(std::clamp(std::lround(v), 0L, 255L)); };
  // Black gives 16 and white 16 + 0.8588 * 255, rounded to 235.
  for (int yy = 0; yy < h; ++yy)
    for (int x = 0; x < w; ++x)
      s.y[size_t(yy) * size_t(w) + size_t(x)] =
          clamp(16.0f + 0.2568f * pixel(x, yy, 0) + 0.5041f * pixel(x, yy, 1) + 0.0979f * pixel(x, yy, 2));
  for (int yy = 0; yy < h / 2; ++yy)
    for (int x = 0; x < w / 2; ++x) {
      float r = 0, g = 0, b = 0;
      for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx) {
          r += pixel(2 * x + dx, 2 * yy + dy, 0) / 4.0f;
          g += pixel(2 * x + dx, 2 * yy + dy, 1) / 4.0f;
          b += pixel(2 * x + dx, 2 * yy + dy, 2) / 4.0f;
        }
      const size_t at = size_t(yy) * size_t(w / 2) + size_t(x);
      // The weights of each chroma line add up to 0, so greys give 128; pure red gives Cb 90 and
      // Cr 240.
      s.cb[at] = clamp(128.0f - 0.1482f * r - 0.2910f * g + 0.4392f * b);
      s.cr[at] = clamp(128.0f + 0.4392f * r - 0.3678f * g - 0.0714f * b);
    }
  th_ycbcr_buffer planes;
  planes[0] = {w, h, w, s.y.data()};
  planes[1] = {w / 2, h / 2, w / 2, s.cb.data()};
  planes[2] = {w / 2, h / 2, w / 2, s.cr.data()};
  if (th_encode_ycbcr_in(s.encoder, planes) != 0) {
    error = "the encoder refuses the picture";
    return false;
  }
  ogg_packet packet;
  // The 0 says that this is not the last picture. The packet's bytes belong to the encoder, so
  // they are converted into the caller's frame before it is used again.
  if (th_encode_packetout(s.encoder, 0, &packet) <= 0) {
    error = "the encoder gives no frame";
    return false;
  }
  if (!TheoraPacketToVp3(packet.packet, size_t(packet.bytes), frame)) {
    error = "the encoder's frame has a header VP3.1 cannot carry";
    return false;
  }
  return true;
}

}  // namespace vv::avi
