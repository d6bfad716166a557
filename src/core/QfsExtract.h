#pragma once

// Writes the files of a "qfs1" archive under a folder: the unpacker's side
// of PackQfsArchive, for the data tool.

#include <string>

namespace vv {

// Writes every entry of the archive under `folder` (created when missing)
// and nowhere else. Before anything is written, every name is checked: one
// that could land outside the folder (qfs::IsSafeName) or that two entries
// share is refused, naming the entry. An entry that cannot be opened or
// read whole is reported as corrupt and its partial file removed, also when
// the archive's damage is fatal. Returns false with `error` set.
bool ExtractQfsArchive(const std::string& archive, const std::string& folder, std::string& error);

}  // namespace vv
