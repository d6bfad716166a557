#pragma once

// The one road by which the game writes a file of its own (settings, device
// choice, action maps, and later careers, high scores and replays): nothing
// the player had is lost to a crash, a full disk or a file that cannot be
// replaced.

#include <cstddef>
#include <string>

namespace vv {

// Makes `data` the whole content of the disk file `path` (a game path,
// matched ignoring case on disk; its folder is created when missing; a
// symbolic link is followed to the file it names). The bytes go to a
// temporary file of a name no other save uses (another thread's or another
// game's in the same folder) beside the target, every write is checked, the file is
// flushed to the disk, renamed over the target, and the folder is flushed.
// On any failure the previous file stays as it was, the temporary file is
// removed, and "Velvane 2: <what> cannot be saved to <path> (<reason>) ..."
// goes to standard error and errno holds the reason (ENOSPC for a full
// disk); the caller goes on. Temporary files that games
// which ended mid-save left for the target are removed. Returns whether it
// was saved.
//
// A file keeps the permissions it had; a new one is readable by everyone
// (0644, less the umask). A file holding a secret (passwords, login tokens)
// is saved kSecret: readable and writable by its owner alone (0600), from
// the temporary file on, whatever the old file allowed.
enum class SaveMode { kShared, kSecret };
bool SaveFile(const std::string& path, const void* data, size_t size, const char* what,
              SaveMode mode = SaveMode::kShared);

// Writes every byte to the descriptor, going on after short writes and
// interruptions; false with errno set when a write fails.
bool WriteAll(int fd, const void* data, size_t size);

}  // namespace vv
