/*
 * Moves a player profile in and out of an open record's payload; a record without a payload is
 * refused both ways.
 */
#include "career/PlayerSave.h"

#include "core/LittleEndian.h"

namespace vv {

bool HasSaveFormat(const SaveRecord& record) {
  return record.buffer && record.totalSize >= SaveDevice::kHeaderBytes &&
         int32_t(LoadLE32(record.buffer)) == SaveDevice::kFormatId;
}

bool FillPlayerSave(PlayerProfile& profile, SaveRecord& record) {
  return record.payload && profile.WriteSave(record.payload, record.payloadSize) != 0;
}

// The format test comes before ReadSave, so the bytes of a file with another format id do not
// reach the profile.
bool LoadPlayerSave(PlayerProfile& profile, const SaveRecord& record) {
  return record.payload && HasSaveFormat(record) && profile.ReadSave(record.payload, record.payloadSize) != 0;
}

}  // namespace vv
