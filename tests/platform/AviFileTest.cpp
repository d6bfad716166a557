// The AVI writer's files as FFmpeg's own demuxer reads them: the streams,
// their formats, every chunk as a packet, and the video packets decoding
// through the game's codec layer.

#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <cstdio>
#include <string>
#include <vector>

#include "AviWriter.h"
#include "TempDir.h"
#include "Vp3Encoder.h"
#include "platform/VideoDecoder.h"

namespace vv::platform {
namespace {

// Twelve VP3 frames and twelve PCM chunks go into one AVI in turn, and the kept copies in `frames`
// are what the demuxed packets are compared with.
TEST(AviFile, FfmpegsDemuxerReadsTheWritersStreamsAndPackets) {
  constexpr int kW = 96, kH = 64, kFps = 25, kFrames = 12, kRate = 22050;
  avi::Vp3Encoder encoder;
  std::string error;
  // The last number is the key frame spacing that the packet flags are checked against below.
  ASSERT_TRUE(encoder.Open(kW, kH, kFps, 50, 10, error)) << error;
  avi::AviWriter writer(kW, kH, kFps);
  writer.AddStream(avi::Vp3VideoStream(kW, kH, kFps));
  writer.AddStream(avi::PcmAudioStream(2, kRate, 16, kFps));
  std::vector<uint8_t> rgb(size_t(kW) * kH * 3);
  std::vector<std::vector<uint8_t>> frames;
  for (int f = 0; f < kFrames; ++f) {
    // The frame number shifts the pattern by 13 each time. The largest shift is 11 * 13 = 143,
    // below 256, so no two frames carry the same picture.
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t((i * 7 + size_t(f) * 13) & 0xff);
    std::vector<uint8_t> frame;
    ASSERT_TRUE(encoder.Encode(rgb.data(), &frame, error)) << error;
    frames.push_back(frame);
    writer.AddChunk(0, frame);
    // One video frame's worth of sound: 22050 / 25 = 882 sample frames of 4 bytes (two 16-bit
    // channels), so 3528 bytes.
    writer.AddChunk(1, std::vector<uint8_t>(size_t(kRate / kFps) * 4, uint8_t(f)));
  }
  test::TempDir dir;
  const std::vector<uint8_t> bytes = writer.Finish();
  const std::string path = dir.Write("check.avi", std::string(bytes.begin(), bytes.end()));

  av_log_set_level(AV_LOG_ERROR);
  AVFormatContext* format = nullptr;
  ASSERT_EQ(avformat_open_input(&format, path.c_str(), nullptr, nullptr), 0);
  ASSERT_GE(avformat_find_stream_info(format, nullptr), 0);
  ASSERT_EQ(format->nb_streams, 2u);
  const AVCodecParameters* video = format->streams[0]->codecpar;
  const AVCodecParameters* audio = format->streams[1]->codecpar;
  EXPECT_EQ(video->codec_id, AV_CODEC_ID_VP3);
  EXPECT_EQ(video->width, kW);
  EXPECT_EQ(video->height, kH);
  EXPECT_EQ(audio->codec_id, AV_CODEC_ID_PCM_S16LE);
  EXPECT_EQ(audio->sample_rate, kRate);
  EXPECT_EQ(audio->ch_layout.nb_channels, 2);
  EXPECT_EQ(av_q2d(format->streams[0]->avg_frame_rate), double(kFps));

  VideoDecoder decoder;
  ASSERT_TRUE(decoder.Open(FourCc('V', 'P', '3', '1'), kW, kH));
  std::vector<uint8_t> picture(size_t(kW) * kH * 3);
  AVPacket* packet = av_packet_alloc();
  int videoPackets = 0, audioBytes = 0;
  while (av_read_frame(format, packet) == 0) {
    if (packet->stream_index == 0) {
      // Stops the test before an extra video packet could index past the end of `frames`.
      ASSERT_LT(videoPackets, kFrames);
      EXPECT_EQ(std::vector<uint8_t>(packet->data, packet->data + packet->size), frames[size_t(videoPackets)]);
      // With twelve frames, packets 0 and 10 must be the key frames.
      EXPECT_EQ((packet->flags & AV_PKT_FLAG_KEY) != 0, videoPackets % 10 == 0) << videoPackets;
      // One decoder takes the packets in file order, since a frame between key frames is built on
      // those before it.
      EXPECT_TRUE(decoder.Decode(packet->data, size_t(packet->size), picture.data(), kW * 3)) << videoPackets;
      ++videoPackets;
    } else {
      // Only the sum is kept, so the test doesn't depend on how the demuxer cuts the sound into
      // packets. It must come to 12 * 3528 = 42336.
      audioBytes += packet->size;
    }
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  avformat_close_input(&format);
  EXPECT_EQ(videoPackets, kFrames);
  EXPECT_EQ(audioBytes, kFrames * (kRate / kFps) * 4);
}

}  // namespace
}  // namespace vv::platform
