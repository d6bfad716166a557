#pragma once

// What the game object needs of the replays: whole replay files by name and
// one participant's car recording. Paths are "Replays/" + name + ".rep";
// the game object checks the names. The replay subsystem implements it;
// start-up installs it.

#include <string>

#include "core/RefCounted.h"

namespace vv {

class GameReplay : public RefCounted<GameReplay> {
 public:
  virtual ~GameReplay() = default;
  virtual bool LoadReplay(const std::string& path, bool tutorial) = 0;
  virtual bool SaveReplay(const std::string& path) = 0;
  // The car recording of the race session's participant at a position of
  // its list (from 0).
  virtual bool LoadCarRecording(int position, const std::string& path) = 0;
  virtual bool SaveCarRecording(int position, const std::string& path) = 0;
};

}  // namespace vv
