#pragma once

// What the game says when its data is not as it should be but the game can
// go on: a missing optional file, or a value out of its range that gives way
// to a default. Each message goes to standard error once per run, however
// often the file is loaded (a car's files load for every car of a race).

#include <string>

namespace vv {

// "Velvane 2: <file>: <problem>; <instead>."
void DataNotice(const std::string& file, const std::string& problem, const std::string& instead);

// "Velvane 2: <file> is missing; <instead>."
void MissingDataFile(const std::string& file, const std::string& instead);

// Whether the file exists (as FileExists finds it); when it does not, says
// once what is used instead.
bool OptionalDataFile(const std::string& file, const std::string& instead);

}  // namespace vv
