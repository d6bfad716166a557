/*
 * Builds the messages about faulty or missing data and passes them through one function that
 * remembers what it has printed.
 */
#include "core/DataNotice.h"

#include <cstdio>
#include <set>

#include "core/File.h"

namespace vv {

namespace {

void SayOnce(const std::string& message) {
  static std::set<std::string> said;
  // The whole text is the key, so a second problem with the same file is still reported.
  if (!said.insert(message).second) return;
  std::fprintf(stderr, "Velvane 2: %s.\n", message.c_str());
  std::fflush(stderr);
}

}  // namespace

void DataNotice(const std::string& file, const std::string& problem, const std::string& instead) {
  SayOnce(file + ": " + problem + "; " + instead);
}

void MissingDataFile(const std::string& file, const std::string& instead) { SayOnce(file + " is missing; " + instead); }

bool OptionalDataFile(const std::string& file, const std::string& instead) {
  if (FileExists(file.c_str(), 0)) return true;
  MissingDataFile(file, instead);
  return false;
}

}  // namespace vv
