// Loads arbitrary bytes as a property database; when they are accepted,
// walks every table and property through the accessors and the dump.

#include <cstddef>
#include <cstdint>

#include "core/PropertyDb.h"
#include "core/PropertyDbFile.h"
#include "core/PropertyDbSource.h"

namespace {

// Reads each property by its declared type, once per array element, and drops the values: only the
// reading itself is under test. The unused second parameter is there so that ForEachChild can take
// this function as its callback.
void Visit(vv::PropertyDb* table, void*) {
  for (int i = 0; i < table->GetNumProperties(); ++i) {
    const char* name = table->GetPropertyName(i);
    int n = table->GetArraySize(name);
    // Room for the widest vector read below, four floats.
    float v[4];
    for (int k = 0; k < n; ++k) {
      switch (table->GetPropertyType(name)) {
        case vv::PROPTYPE_BYTE: (void)table->GetByte(name, k); break;
        case vv::PROPTYPE_BOOL: (void)table->GetBool(name, k); break;
        case vv::PROPTYPE_INT: (void)table->GetInt(name, k); break;
        case vv::PROPTYPE_FLOAT: (void)table->GetFloat(name, k); break;
        case vv::PROPTYPE_COLOR: (void)table->GetColor(name, k); break;
        case vv::PROPTYPE_VECTOR2: table->GetVector2(v, name, k); break;
        case vv::PROPTYPE_VECTOR3: table->GetVector3(v, name, k); break;
        case vv::PROPTYPE_VECTOR4: table->GetVector4(v, name, k); break;
        case vv::PROPTYPE_TABLEREF: (void)table->GetTableRefPath(name, k); break;
        // The string getters take no index, so an array of n strings reads the same value n times.
        case vv::PROPTYPE_STRING: (void)table->GetString(name); break;
        case vv::PROPTYPE_WSTRING: (void)table->GetWString(name); break;
        default: break;
      }
    }
  }
  (void)table->GetPath();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (vv::LoadPropertyDbImage(data, size)) {
    vv::PropertyDb* root = vv::GetPropertyDb();
    // The root gets its own call; ForEachChild then hands the tables below it to the same
    // function.
    Visit(root, nullptr);
    root->ForEachChild(&Visit, nullptr, false, true, -1);
    (void)vv::FormatPropertyDbSource(vv::ExtractPropertyDb(*root));
    root->FindTable("Runtime.Table", true);
    // The loaded database is reached through a global, so it is released before the next input
    // loads; a refused input skips this.
    vv::FreePropertyDb();
  }
  return 0;
}
