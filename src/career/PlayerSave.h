#pragma once

// A player save between the profile and a record the save device handed
// out: the profile and its first record table in the payload.

#include "career/PlayerProfile.h"
#include "career/SaveDevice.h"

namespace vv {

// Fills a record opened for writing; false when the payload cannot hold
// the profile.
bool FillPlayerSave(PlayerProfile& profile, SaveRecord& record);
// Loads a record opened for reading. A header of another format, or bytes
// the profile refuses, load nothing: false, the profile as it was.
bool LoadPlayerSave(PlayerProfile& profile, const SaveRecord& record);
// The record's header says a file of this game's format.
bool HasSaveFormat(const SaveRecord& record);

}  // namespace vv
