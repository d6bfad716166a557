#pragma once

// The set-up the sound tables' targets share: a fatal message ends one run,
// the tables' text is the seed, and each run gets a sound system of its own
// over the recording library (nothing registered before, nothing recorded
// left over) with the bytes run as the named table file.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "FuzzDataChunk.h"
#include "FuzzTarget.h"
#include "audio/SoundSystem.h"
#include "platform/FakeAudioLibrary.h"
#include "script/ScriptState.h"

namespace vv::fuzz {

inline void InitSoundTableTarget(int* argc, char*** argv, const char* seed) {
  ThrowOnFatal();
  WriteSeedText(*argc, *argv, seed);
}

struct SoundTableRun {
  SoundTableRun(const uint8_t* data, size_t size, const char* name) { RunDataChunk(file, data, size, name); }

  SoundSystem sound{std::make_unique<platform::FakeAudioLibrary>()};
  ScriptState file{"unnamed"};
};

}  // namespace vv::fuzz
