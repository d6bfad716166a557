#include "game/rules/RulesSettings.h"

namespace vv {

void MapRulesSettings(const char* path, const PropertyMapping* mappings, void* block) {
  PropertyDb* root = GetPropertyDb();
  if (!root) return;
  // Keys the table lacks keep the defaults the block holds; a missing table
  // is fatal, as for every required table.
  root->AddMappedTable(path, mappings, TABLE_PERSISTENT, block);
}

}  // namespace vv
