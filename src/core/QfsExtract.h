#pragma once

// Writes the files of a "qfs1" archive under a folder: the unpacker's side
// of PackQfsArchive, for the data tool.

#include <string>

namespace vv {

// Writes every entry of the archive under `folder` (created when missing)
// and nowhere else, all of them or none. Before anything is written, every
// name is checked: one that could land outside the folder (qfs::IsSafeName)
// or that two entries share is refused, naming the entry. The entries are
// written to a fresh folder inside `folder` and moved into place once every
// one was written whole and the folder can take them all; on any failure
// (an entry that cannot be opened, read or written, a file where a folder
// is due, the archive's fatal damage) nothing of the extract is left, nor
// the folder when the extract made it. Names in messages are shown with
// qfs::PrintableName. Returns false with `error` set.
bool ExtractQfsArchive(const std::string& archive, const std::string& folder, std::string& error);

}  // namespace vv
