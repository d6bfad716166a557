/*
 * Tests the property database as the program uses it at run time: finding tables by path, reading
 * and writing typed elements, creating runtime tables, and tying properties to fields of C++
 * structures. Lookups start at a global root, follow child names or table references, and end at a
 * property whose type and element are checked before its data is touched. Misuse is mostly fatal
 * rather than a returned error, hence the many EXPECT_FATAL checks, after which a test carries on
 * with the same database. Tables from the file are permanent, while runtime tables take slots and
 * heap space that must be given back.
 */
#include "core/PropertyDb.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "FatalTrap.h"
#include "PropertyDbTestUtil.h"
#include "core/PropertyDbFile.h"

namespace vv {
namespace {

// The tests count on details here: Settings has ten properties, the third Car reference is empty,
// Green has no properties, and Label and Title have fixed capacities of 8 and 4 characters
// including the NUL.
constexpr const char* kSource = R"(
Velvane2 = {
  Cars = {
    Count = int(4),
    Car = tableref{"Data.Cars.Red", "Data.Cars.Blue", "", "Data.Cars.Grey"},
  },
  Settings = {
    Speed = float(2.5),
    Laps = int{3, 5},
    Points = vector3{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}},
    Go = command(),
    Label = string("abc", 8),
    Title = wstring("Hi", 4),
    Tint = color(0x80FF4020),
    Enabled = true,
    Level = byte(7),
    Home = tableref("Data.Cars.Red"),
  },
}
Data = {
  Cars = {
    Red = { Mass = float(1000) },
    Blue = { Mass = float(1200) },
    Green = {},
    Grey = { Mass = float(900) },
  },
}
)";

class PropertyDbTest : public ::testing::Test {
 protected:
  // The source is compiled and loaded again for each test, so values written by one do not reach
  // the next.
  void SetUp() override { test::LoadDbSource(kSource); }
  void TearDown() override { FreePropertyDb(); }
  PropertyDb* Root() { return GetPropertyDb(); }
  PropertyDb* Settings() { return Root()->GetTable("Velvane2.Settings"); }
};

TEST_F(PropertyDbTest, PathsFollowChildNamesAndTableReferenceElements) {
  PropertyDb* root = Root();
  EXPECT_STREQ(root->GetTable("Velvane2.Cars.Car[3]")->GetName(), "Grey");
  EXPECT_STREQ(root->GetTable("Velvane2.Cars.Car")->GetName(), "Red");  // element 0
  EXPECT_STREQ(root->GetTable("VELVANE2.cars.car[1]")->GetName(), "Blue");
  EXPECT_FLOAT_EQ(root->GetTable("Velvane2.Cars.Car[1]")->GetFloat("mass"), 1200);
  // An empty path returns the table it is asked of.
  EXPECT_EQ(root->GetTable("Velvane2.Cars")->GetTable(""), root->GetTable("Velvane2.Cars"));
  // A zero element names no table.
  EXPECT_FALSE(root->HasTable("Velvane2.Cars.Car[2]"));
  EXPECT_FALSE(root->HasTable("Velvane2.Nothing"));
  // The message carries the whole path that was asked for, not just the part that failed.
  EXPECT_FATAL(root->GetTable("Velvane2.Nothing.Else"), "PropertyDb: Table 'Velvane2.Nothing.Else' not found!");
  // Car has elements 0 to 3. An empty element inside the array makes HasTable return false, but an
  // index outside it is fatal.
  EXPECT_FATAL(root->GetTable("Velvane2.Cars.Car[4]"), "PropertyDb: out-of-bounds access of property 'Car'");
  EXPECT_FATAL(root->GetTable("Velvane2.Cars.Car[-1]"), "PropertyDb: out-of-bounds access of property 'Car'");
}

TEST_F(PropertyDbTest, TreeNavigationAndPaths) {
  PropertyDb* cars = Root()->GetTable("Data.Cars");
  // The root has no name and adds nothing to a path, so paths begin with the name of its child.
  EXPECT_EQ(Root()->GetPath(), "");
  EXPECT_EQ(Root()->GetTable("Velvane2.Cars")->GetPath(), "Velvane2.Cars");
  EXPECT_EQ(cars->GetNumChildren(), 4);
  EXPECT_EQ(cars->GetNumRows(), 4);
  EXPECT_STREQ(cars->GetChild(0)->GetName(), "Red");
  EXPECT_STREQ(cars->GetChild(3)->GetName(), "Grey");
  EXPECT_EQ(cars->GetChild(2)->GetParent(), cars);
  EXPECT_EQ(Root()->GetParent(), nullptr);
  EXPECT_FATAL(cars->GetChild(4), "PropertyDb: Out-of-bounds child access (Cars, 4)");
  EXPECT_EQ(cars->GetTableType(), TABLE_PERSISTENT);
}

TEST_F(PropertyDbTest, DescribesProperties) {
  PropertyDb* s = Settings();
  EXPECT_EQ(s->GetNumProperties(), 10);
  EXPECT_STREQ(s->GetPropertyName(0), "Speed");
  // An index equal to the count returns null instead of being fatal, so names can be walked until
  // null appears.
  EXPECT_EQ(s->GetPropertyName(10), nullptr);
  EXPECT_TRUE(s->HasProperty("POINTS"));
  EXPECT_FALSE(s->HasProperty("Point"));
  EXPECT_EQ(s->GetPropertyType("Points"), uint32_t(PROPTYPE_VECTOR3));
  // Four vectors of three 4-byte floats: 4 * 12 = 48 bytes.
  EXPECT_EQ(s->GetPropertySize("Points"), 48u);
  EXPECT_EQ(s->GetPropertyFlags("Points"), uint32_t(PROP_ARRAY));
  EXPECT_EQ(s->GetArraySize("Points"), 4);
  EXPECT_EQ(s->GetArraySize("Go"), 0);
  // For a string the array size is its capacity in characters, not the length of "abc".
  EXPECT_EQ(s->GetArraySize("Label"), 8);
  EXPECT_FALSE(s->SetValue("New", PROPTYPE_INT, 4, 0));
  // Label stores its text inside the property, and the pool string setter refuses it with false.
  EXPECT_FALSE(s->SetPoolString("Label", "x", 0));
  EXPECT_FATAL(s->GetPropertySize("Missing"),
               "PropertyDb: could not found property 'Missing' in table 'Settings'");
}

TEST_F(PropertyDbTest, GettersCheckTypeAndElement) {
  PropertyDb* s = Settings();
  float v[3];
  EXPECT_EQ(s->GetInt("Laps", 1), 5);
  EXPECT_FLOAT_EQ(s->GetVector3(v, "Points", 3)[2], 12);
  EXPECT_EQ(s->GetColor("Tint"), 0x80FF4020u);
  EXPECT_EQ(s->GetByte("Level"), 7);
  EXPECT_EQ(s->GetBool("Enabled"), 1);
  EXPECT_STREQ(s->GetString("Label"), "abc");
  EXPECT_EQ(s->GetWString("Title"), u"Hi");
  EXPECT_STREQ(s->GetTableRef("Home")->GetName(), "Red");
  EXPECT_EQ(s->GetTableRefPath("Home"), "Data.Cars.Red");
  EXPECT_EQ(Root()->GetTable("Velvane2.Cars")->GetTableRef("Car", 2), nullptr);
  EXPECT_EQ(Root()->GetTable("Velvane2.Cars")->GetTableRefPath("Car", 2), "");

  // The first code is the type the getter asks for, the second the type stored: int is 6 and float
  // is 7.
  EXPECT_FATAL(s->GetInt("Speed"),
               "PropertyDb: property 'Speed' in table 'Settings' is of wrong type (code: 6, database: 7)");
  EXPECT_FATAL(s->GetWString("Label"),
               "PropertyDb: property 'Label' in table 'Settings' is of wrong type (code: 3, database: 2)");
  // Laps holds two elements, so 2 is the first index past the end; -1 is refused as well.
  EXPECT_FATAL(s->GetInt("Laps", 2), "PropertyDb: out-of-bounds access of property 'Laps'");
  EXPECT_FATAL(s->GetInt("Laps", -1), "PropertyDb: out-of-bounds access of property 'Laps'");
  EXPECT_FATAL(s->GetVector3(v, "Points", 4), "PropertyDb: out-of-bounds access of property 'Points'");
  EXPECT_FATAL(s->GetFloat("Nope"), "PropertyDb: could not found property 'Nope' in table 'Settings'");
}

TEST_F(PropertyDbTest, SettersWriteElementsAndRefuseWhatDoesNotFit) {
  PropertyDb* s = Settings();
  float v[3];
  s->SetInt("Laps", 9, 1);
  s->SetFloat("Speed", -1.25f);
  s->SetVector3("Points", 0.5f, 1.5f, 2.5f, 2);
  s->SetColor("Tint", 0x01020304);
  s->SetByte("Level", 200);
  s->SetBool("Enabled", 0);
  EXPECT_EQ(s->GetInt("Laps", 0), 3);
  EXPECT_EQ(s->GetInt("Laps", 1), 9);
  EXPECT_FLOAT_EQ(s->GetFloat("Speed"), -1.25f);
  EXPECT_FLOAT_EQ(s->GetVector3(v, "Points", 2)[1], 1.5f);
  // Writing element 2 must leave its neighbour alone: element 3 still starts with 10.
  EXPECT_FLOAT_EQ(s->GetVector3(v, "Points", 3)[0], 10);
  EXPECT_EQ(s->GetColor("Tint"), 0x01020304u);
  EXPECT_EQ(s->GetByte("Level"), 200);
  EXPECT_EQ(s->GetBool("Enabled"), 0);

  // Seven characters and the NUL fill the capacity of 8 exactly; the eight characters tried below
  // would need 9.
  EXPECT_TRUE(s->SetString("Label", "1234567"));
  EXPECT_STREQ(s->GetString("Label"), "1234567");
  EXPECT_TRUE(s->SetWString("Title", u"Yo!"));
  EXPECT_EQ(s->GetWString("Title"), u"Yo!");

  EXPECT_TRUE(s->SetTableRef("Home", "Data.Cars.Grey"));
  EXPECT_EQ(s->GetTableRefPath("Home"), "Data.Cars.Grey");
  // A path that leads nowhere still returns true. The old reference to Grey is replaced by an
  // empty one instead of being kept.
  EXPECT_TRUE(s->SetTableRef("Home", "Data.Nowhere"));
  EXPECT_EQ(s->GetTableRef("Home"), nullptr);

  // What does not fit is fatal instead of writing past the property.
  EXPECT_FATAL(s->SetString("Label", "12345678"), "PropertyDb/SetString - trying to set too long string to 'Label'.");
  EXPECT_FATAL(s->SetWString("Title", u"Hey!"), "PropertyDb/SetWString - trying to set too long wstring to 'Title'.");
  EXPECT_FATAL(s->SetString("Speed", "x"),
               "PropertyDb: property 'Speed' in table 'Settings' is of wrong type (code: 2, database: 7)");
  EXPECT_FATAL(s->SetInt("Laps", 1, 2), "PropertyDb: out-of-bounds access of property 'Laps'");
  EXPECT_FATAL(s->SetVector3("Points", 0, 0, 0, -1), "PropertyDb: out-of-bounds access of property 'Points'");
  // A command holds no data and so has no elements, which makes even index 0 out of bounds. That
  // is what gets reported here, not the difference in type.
  EXPECT_FATAL(s->SetByte("Go", 1), "PropertyDb: out-of-bounds access of property 'Go'");
  // The refused SetString must leave the earlier text whole, with nothing partly written.
  EXPECT_STREQ(s->GetString("Label"), "1234567");
}

TEST_F(PropertyDbTest, RawAccessChecksLengths) {
  PropertyDb* s = Settings();
  int32_t laps[2] = {11, 12};
  // The checked form refuses 4 bytes for a property of 8, whereas SetRaw below accepts a shorter
  // write and is fatal only when the data is too long.
  EXPECT_FALSE(s->SetRawChecked("Laps", laps, 4));
  EXPECT_TRUE(s->SetRawChecked("Laps", laps, 8));
  EXPECT_EQ(s->GetInt("Laps", 1), 12);
  int32_t out[3] = {};
  // A buffer that is too small gets nothing, not a part: the result is 0 and out stays untouched.
  // With enough room the result is the property's size, 8, not the buffer's 12.
  EXPECT_EQ(s->GetRaw("Laps", out, 4), 0u);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(s->GetRaw("Laps", out, sizeof out), 8u);
  EXPECT_EQ(out[1], 12);
  EXPECT_TRUE(s->SetRaw("Laps", laps, 4));
  EXPECT_EQ(s->GetDataPtr("Laps"), s->GetDataPtr("laps"));
  EXPECT_FATAL(s->SetRaw("Laps", out, 12), "PropertyDb/SetRaw - trying to set 12 bytes to 'Laps' of 8 bytes.");
}

TEST_F(PropertyDbTest, RuntimeTablesAreCreatedAlongPathsAndFreedByDelete) {
  PropertyDb* root = Root();
  // Passing true creates the tables missing along the path, here both Session and Player.
  PropertyDb* deep = root->FindTable("Velvane2.Session.Player", true);
  ASSERT_NE(deep, nullptr);
  PropertyDb* session = root->GetTable("velvane2.session");
  EXPECT_EQ(deep->GetTableType(), TABLE_RUNTIME);
  EXPECT_EQ(session->GetTableType(), TABLE_RUNTIME);
  EXPECT_EQ(deep->GetPath(), "Velvane2.Session.Player");
  // A new table becomes its parent's first child.
  EXPECT_EQ(root->GetTable("Velvane2")->GetChild(0), session);
  EXPECT_EQ(root->GetTable("Velvane2")->GetNumChildren(), 3);

  // A runtime table with children stays; once they are gone it goes too.
  session->Delete();
  EXPECT_TRUE(root->HasTable("Velvane2.Session.Player"));
  root->DeleteTreeAt("Velvane2.Session");
  EXPECT_FALSE(root->HasTable("Velvane2.Session"));
  EXPECT_EQ(root->GetTable("Velvane2")->GetNumChildren(), 2);
  // A table of the file is never removed.
  root->DeleteTableAt("Data.Cars.Green");
  EXPECT_TRUE(root->HasTable("Data.Cars.Green"));

  // The freed slots are taken again: all 256 fit, the 257th is fatal.
  PropertyDb* parent = root->GetTable("Data");
  // Session and Player used two slots earlier. Had they not been returned, this loop would run out
  // at T254.
  for (int i = 0; i < kRuntimeTableCount; ++i)
    ASSERT_NE(parent->FindTable(("T" + std::to_string(i)).c_str(), true), nullptr) << i;
  EXPECT_FATAL(parent->FindTable("One too many", true), "PropertyDb: max # of runtime tables exceeded.");
  // The 256 runtime tables and Cars, which came from the file.
  EXPECT_EQ(parent->GetNumChildren(), 257);
}

TEST_F(PropertyDbTest, ForEachChildVisitsInOrderWithinDepth) {
  Root()->FindTable("Data.Cars.Green.Inner", true);
  std::vector<std::string> seen;
  // The callback has no captures and receives the result list through the user pointer.
  auto record = [](PropertyDb* t, void* user) { static_cast<std::vector<std::string>*>(user)->push_back(t->GetName()); };
  PropertyDb* data = Root()->GetTable("Data");
  data->ForEachChild(record, &seen, false, true, -1);
  EXPECT_EQ(seen, (std::vector<std::string>{"Cars", "Red", "Blue", "Green", "Inner", "Grey"}));
  seen.clear();
  // The first flag chooses children before their parent, so Inner now comes before Green and Cars
  // comes last.
  data->ForEachChild(record, &seen, true, true, -1);
  EXPECT_EQ(seen, (std::vector<std::string>{"Red", "Blue", "Inner", "Green", "Grey", "Cars"}));
  seen.clear();
  // Cars, on level one, has no properties of its own, yet the walk still goes down through it to
  // level two. Green is left out for lack of properties, and Inner lies on level three.
  data->ForEachChild(record, &seen, false, false, 2);  // only tables with properties, two levels
  EXPECT_EQ(seen, (std::vector<std::string>{"Red", "Blue", "Grey"}));
  seen.clear();
  // Depth 0 visits nothing, whereas -1 sets no limit.
  data->ForEachChild(record, &seen, false, true, 0);
  EXPECT_TRUE(seen.empty());
}

TEST_F(PropertyDbTest, TableReferencesToRuntimeTablesAreNegativeAndDieWithTheTable) {
  PropertyDb* s = Settings();
  PropertyDb* temp = Root()->FindTable("Data.Temp", true);
  s->SetTableRef("Home", "Data.Temp");
  int16_t element;
  // A reference is stored as a signed 16-bit number, and the sign marks a runtime table. Such
  // numbers make sense only in memory: the loader refuses a file with a reference of -1.
  std::memcpy(&element, s->GetDataPtr("Home"), 2);
  EXPECT_LT(element, 0);
  EXPECT_EQ(s->GetTableRef("Home"), temp);
  EXPECT_EQ(Root()->GetTable("Velvane2.Settings.Home"), temp);
  temp->Delete();
  // Home was not written again. Deleting the table is enough to make references to it read as
  // null, so callers must be ready for null after a Delete.
  EXPECT_EQ(s->GetTableRef("Home"), nullptr);
}

// --- mapped tables -----------------------------------------------------------

struct CarTunables {
  float mass;
  int32_t laps[2];
  char label[16];
  float unused;
};

// Each entry gives a name, a packed type, size and flags word, and the field's offset from the
// base address. The size is that of the whole field in bytes, 8 for the two ints of laps, and the
// entry with a null name ends the list.
const PropertyMapping kCarMapping[] = {
    {"Mass", MakePropertyTypeWord(PROPTYPE_FLOAT, 4, 0), offsetof(CarTunables, mass)},
    {"Laps", MakePropertyTypeWord(PROPTYPE_INT, 8, PROP_ARRAY), offsetof(CarTunables, laps)},
    {"Label", MakePropertyTypeWord(PROPTYPE_STRING, 16, 0), offsetof(CarTunables, label)},
    {"NotInTable", MakePropertyTypeWord(PROPTYPE_FLOAT, 4, 0), offsetof(CarTunables, unused)},
    {nullptr, 0, 0},
};

TEST_F(PropertyDbTest, MappedPersistentTableSharesStorageBothWays) {
  PropertyDb* red = Root()->GetTable("Data.Cars.Red");
  CarTunables car{};
  car.unused = 42;
  const PropertyMapping mapping[] = {kCarMapping[0], kCarMapping[3], {nullptr, 0, 0}};
  EXPECT_EQ(Root()->AddMappedTable("Data.Cars.Red", mapping, TABLE_PERSISTENT, &car), red);
  // Mapping an existing property copies from the database to the field, so the 0 that car.mass
  // held is overwritten.
  EXPECT_FLOAT_EQ(car.mass, 1000);  // the field received the database's value
  EXPECT_FLOAT_EQ(car.unused, 42);  // entries without a property are skipped

  car.mass = 1500;  // a write through the structure is seen by the database ...
  EXPECT_FLOAT_EQ(red->GetFloat("Mass"), 1500);
  red->SetFloat("Mass", 800);  // ... and a write through the database by the structure
  EXPECT_FLOAT_EQ(car.mass, 800);
  EXPECT_EQ(red->GetDataPtr("Mass"), &car.mass);

  // Deleting the table unmaps it: the database has its own value again.
  red->Delete();
  car.mass = 1;
  // The value is 1000 from the loaded data again, neither the 800 written while mapped nor the 1
  // just stored in the field.
  EXPECT_FLOAT_EQ(red->GetFloat("Mass"), 1000);
}

TEST_F(PropertyDbTest, MappingChecksTypeAndFieldSize) {
  float field = 0;
  const PropertyMapping asInt[] = {{"Mass", MakePropertyTypeWord(PROPTYPE_INT, 4, 0), 0}, {nullptr, 0, 0}};
  // The pairs are type and size, first from the mapping and then from the database: int of 4 bytes
  // against float of 4 bytes.
  EXPECT_FATAL(Root()->AddMappedTable("Data.Cars.Red", asInt, TABLE_PERSISTENT, &field),
               "PropertyDb: Incompatible property mapping - (6,4) <> (7,4)");
  int32_t small[1];
  const PropertyMapping tooSmall[] = {{"Laps", MakePropertyTypeWord(PROPTYPE_INT, 4, 0), 0}, {nullptr, 0, 0}};
  // The type matches here, so the size decides: Laps needs 8 bytes and the entry offers 4.
  EXPECT_FATAL(Root()->AddMappedTable("Velvane2.Settings", tooSmall, TABLE_PERSISTENT, small),
               "PropertyDb: mapped buffer too small (4 < 8) for property 'Laps'!");
  // With TABLE_PERSISTENT the table must already exist. TABLE_RUNTIME creates a missing path
  // instead.
  EXPECT_FATAL(Root()->AddMappedTable("Data.Cars.Missing", kCarMapping, TABLE_PERSISTENT, nullptr),
               "PropertyDb/AddMappedTable: Table 'Data.Cars.Missing' not found!");
}

TEST_F(PropertyDbTest, ArrayPointerMappingHandsOutTheDatabasesData) {
  struct {
    const int32_t* laps;
  } program{};
  // With PROP_ARRAY_PTR the field is a pointer, so its size is that of the pointer and not of the
  // ints. The database keeps the values and stores their address in the field, which means the
  // pointer is good only while that database is loaded.
  const PropertyMapping mapping[] = {
      {"Laps", MakePropertyTypeWord(PROPTYPE_INT, sizeof(void*), PROP_ARRAY_PTR), 0}, {nullptr, 0, 0}};
  PropertyDb* s = Root()->AddMappedTable("Velvane2.Settings", mapping, TABLE_PERSISTENT, &program);
  ASSERT_NE(program.laps, nullptr);
  EXPECT_EQ(s->GetPropertyFlags("Laps") & PROP_ARRAY_PTR, uint32_t(PROP_ARRAY_PTR));
  // The getters still read the values, which the program sees through its pointer.
  s->SetInt("Laps", 21, 1);
  EXPECT_EQ(s->GetInt("Laps", 1), 21);
  EXPECT_EQ(program.laps[1], 21);
  EXPECT_EQ(program.laps[0], 3);
}

TEST_F(PropertyDbTest, MappingOntoAMissingPathCreatesRuntimeTablesFromTheFields) {
  CarTunables car{};
  car.mass = 750;
  car.laps[1] = 4;
  std::strcpy(car.label, "mapped");
  // No stored values exist for a new table, so data flows the other way: the properties take what
  // the fields hold now, and both sides share the storage afterwards.
  PropertyDb* t = Root()->AddMappedTable("Velvane2.Garage.Slot", kCarMapping, TABLE_RUNTIME, &car);
  EXPECT_EQ(t, Root()->GetTable("Velvane2.Garage.Slot"));
  EXPECT_EQ(t->GetTableType(), TABLE_RUNTIME);
  EXPECT_EQ(Root()->GetTable("Velvane2.Garage")->GetTableType(), TABLE_RUNTIME);
  // There is nothing to match entries against here, so NotInTable becomes a property too.
  EXPECT_EQ(t->GetNumProperties(), 4);
  EXPECT_EQ(t->GetPropertyFlags("Mass"), uint32_t(PROP_MAPPED_FIELD));
  EXPECT_EQ(t->GetPropertySize("Label"), 16u);
  EXPECT_FLOAT_EQ(t->GetFloat("Mass"), 750);
  EXPECT_EQ(t->GetInt("Laps", 1), 4);
  EXPECT_STREQ(t->GetString("Label"), "mapped");
  car.mass = 751;
  EXPECT_FLOAT_EQ(t->GetFloat("Mass"), 751);
  t->SetString("Label", "renamed");
  EXPECT_STREQ(car.label, "renamed");
  // 19 characters and the NUL need 20 bytes, while the mapped field has 16. The check is what
  // keeps the write from running into the field after label.
  EXPECT_FATAL(t->SetString("Label", "far too long for it"),
               "PropertyDb/SetString - trying to set too long string to 'Label'.");

  const PropertyMapping arrayPtr[] = {
      {"P", MakePropertyTypeWord(PROPTYPE_INT, sizeof(void*), PROP_ARRAY_PTR), 0}, {nullptr, 0, 0}};
  // An array pointer is filled with the address of data the database already has, and a table made
  // from program fields brings none.
  EXPECT_FATAL(Root()->AddMappedTable("Velvane2.Other", arrayPtr, TABLE_RUNTIME, &car),
               "Table Velvane2.Other - ARRAY_PTRs not supported on runtime tables.");
}

TEST_F(PropertyDbTest, RuntimePropertyBlocksComeFromTheDatabaseHeap) {
  SmallBlockHeap& heap = GetPropertyDbHeap();
  size_t freeBefore = heap.FreeBytes();
  CarTunables car{};
  PropertyDb* t = Root()->AddMappedTable("Velvane2.Garage", kCarMapping, TABLE_RUNTIME, &car);
  EXPECT_LT(heap.FreeBytes(), freeBefore);
  t->Delete();
  // Delete returns the property block, so the free space is exactly what it was before the
  // mapping.
  EXPECT_EQ(heap.FreeBytes(), freeBefore);
  EXPECT_FALSE(Root()->HasTable("Velvane2.Garage"));

  // A full heap is fatal, not a null block used later.
  struct Big {
    uint8_t bytes[0x2000];
  };
  static Big big;
  const PropertyMapping bigMapping[] = {{"Blob", MakePropertyTypeWord(PROPTYPE_BYTE, sizeof big, PROP_ARRAY), 0},
                                        {nullptr, 0, 0}};
  int made = 0;
  // The loop has no end of its own; the fatal error stops it. The count goes up only after a
  // successful call, so 3 means that Big0 to Big2 fitted and Big3 did not. Its block would need
  // 8232 bytes, 40 more than the 8192 of data, so room for the data is reserved even though the
  // property is mapped.
  EXPECT_FATAL(
      for (;; ++made) Root()->AddMappedTable(("Velvane2.Big" + std::to_string(made)).c_str(), bigMapping,
                                            TABLE_RUNTIME, &big),
      "PropertyDb: database heap is full (table 'Velvane2.Big3' needs 8232 bytes)");
  EXPECT_EQ(made, 3);

  // Freeing the database gives every runtime block back.
  FreePropertyDb();
  // freeBefore was read while the file's tables were loaded, so they take nothing from this heap.
  // TearDown calls FreePropertyDb once more, which must therefore work when no database is left.
  EXPECT_EQ(heap.FreeBytes(), freeBefore);
}

TEST(FixedStringPool, RefusesTextsPastItsCapacity) {
  FixedStringPool pool;
  // One character short of half the capacity leaves room for the NUL, so two copies fill the pool
  // exactly. After that even an empty text fails, as its NUL needs a byte.
  std::string text(FixedStringPool::kCapacity / 2 - 1, 'x');
  const char* a = pool.Add(text.c_str());
  const char* b = pool.Add(text.c_str());
  EXPECT_NE(a, b);  // equal texts are stored again
  EXPECT_EQ(pool.Used(), FixedStringPool::kCapacity);
  EXPECT_FATAL(pool.Add(""), "FixedStringPool: max size exceeded.");
}

}  // namespace
}  // namespace vv
