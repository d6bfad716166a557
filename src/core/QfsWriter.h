#pragma once

// Writes "qfs1" archives (see QfsFormat.h): the packer's side of QfsArchive.

#include <cstdint>
#include <string>
#include <vector>

namespace vv {

struct QfsInputFile {
  std::string name;  // "folder/file": normalised to lower case and '/'
  std::string data;
  uint32_t extraCopies = 0;  // further copies of the data, later in the archive
};

struct QfsWriteOptions {
  bool compress = false;  // zlib, for files it makes smaller
  bool encrypt = false;   // encipher the directory
};

// The archive's bytes, or empty with `error` set: a name that is not safe to
// extract (qfs::IsSafeName), a name without a folder, two names that differ
// only in case, or an archive past 4 GB.
std::string BuildQfsArchive(std::vector<QfsInputFile> files, const QfsWriteOptions& options, std::string& error);

// Every regular file under `folder`, named by its path relative to it.
bool CollectQfsFolder(const std::string& folder, std::vector<QfsInputFile>& files, std::string& error);

// Packs a folder into an archive file.
bool PackQfsArchive(const std::string& out, const std::string& folder, const QfsWriteOptions& options,
                    std::string& error);

}  // namespace vv
