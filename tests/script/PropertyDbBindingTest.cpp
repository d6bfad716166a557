/*
 * Checks the db object through which scripts read, write and walk the property database. A fixture
 * loads a small database from source text and then starts a script host. The tests run chunks
 * against db and compare the results either as Lua globals or through the C++ PropertyDb, so both
 * sides are seen to share the same data. Failed operations must surface as Lua errors and leave
 * the stored values alone.
 */
#include <gtest/gtest.h>

#include <string>

#include "PropertyDbTestUtil.h"
#include "HostTestUtil.h"
#include "core/PropertyDb.h"

namespace vv {
namespace {

// The number after a text is its capacity including the terminator: Driver holds at most 7
// characters and Title at most 11. The last reference in Car is empty on purpose, to show what
// scripts get for it.
const char kDatabase[] = R"(
Velvane2 = {
  Version = int(2),
  Gears = float{3.5, 1.75, 1.25},
  Title = wstring("Velvane 2", 12),
  Driver = string("Nobody", 8),
  Tint = color(0x80FF4020),
  Up = vector3(0, 1, 0),
  Corner = vector2(1, 2),
  Plane = vector4(1, 2, 3, 4),
  Level = byte(7),
  Enabled = true,
  Fire = command(),
  Pool = poolstring(),
  Car = tableref{"Velvane2.Cars.Car0", "Velvane2.Cars.Car1", ""},
  Cars = {
    Count = int(2),
    Car0 = { Speed = float(1) },
    Car1 = { Speed = float(2) },
  },
}
)";

class DbBinding : public test::HostTest {
 protected:
  // The database must be loaded before the host starts, because without one the binding is not
  // opened. TearDown goes in the opposite order.
  void SetUp() override {
    test::LoadDbSource(kDatabase);
    test::HostTest::SetUp();
  }
  void TearDown() override {
    test::HostTest::TearDown();
    FreePropertyDb();
  }
  PropertyDb* Table(const char* path) { return GetPropertyDb()->GetTable(path); }
};

TEST_F(DbBinding, ReadsEveryPropertyType) {
  // Array indexes start at 0, unlike Lua's own tables, so index 1 of Gears is 1.75. A read by
  // plain name gives the first element, as v.Car does with Car0.
  Run("local v = db.Velvane2\n"
      "version, gear, title, driver = v.Version, v:GetProperty('Gears', 1), ConvertFromWString(v.Title), v.Driver\n"
      "local t = v.Tint tint = t[1] .. ',' .. t[2] .. ',' .. t[3] .. ',' .. t[4]\n"
      "local u, c, p = v.Up, v.Corner, v.Plane\n"
      "vectors = u[1] .. u[2] .. u[3] .. ' ' .. c[1] .. c[2] .. ' ' .. p[1] .. p[2] .. p[3] .. p[4]\n"
      "level, enabled = v.Level, v.Enabled\n"
      "car, second, none = v.Car:GetName(), v:GetProperty('Car', 1):GetName(), v:GetProperty('Car', 2)\n"
      "fire = v.Fire\n"
      "fireCalled = fire() == nil and fire.Property == 'Fire' and fire.Table:GetName() == 'Velvane2'\n"
      "pool = select('#', v:GetProperty('Pool'))");
  // The color 0x80FF4020 has its alpha in the top byte, while scripts see red, green, blue, alpha:
  // 255, 64, 32, 128. The empty reference reads as nil, and the pool string yields no value at
  // all.
  Expect({{"version", "2"}, {"gear", "1.75"}, {"title", "Velvane 2"}, {"driver", "Nobody"},
          {"tint", "255,64,32,128"}, {"vectors", "010 12 1234"}, {"level", "7"}, {"enabled", "true"},
          {"car", "Car0"}, {"second", "Car1"}, {"none", "nil"}, {"fireCalled", "true"}, {"pool", "0"}});
}

TEST_F(DbBinding, WritesEveryPropertyType) {
  Run("local v = db.Velvane2\n"
      "v.Version = 7.9\n"
      "v:SetProperty('Gears', 0.5, 2)\n"
      "v.Title = ConvertToWString('Hi')\n"
      "v.Driver = 'Ada'\n"
      "v.Tint = {16, 32, 48, 255}\n"
      "v.Up = {1, 0, 0}\n"
      "v.Corner = {5, 6}\n"
      "v.Plane = {4, 3, 2, 1}\n"
      "v.Level = 300\n"
      "v.Enabled = false\n"
      "v.Version = nil");  // nil stores nothing
  PropertyDb* v = Table("Velvane2");
  // An int property drops the fraction, so 7.9 is stored as 7, and the later assignment of nil
  // leaves that 7 in place.
  EXPECT_EQ(v->GetInt("Version"), 7);
  EXPECT_EQ(v->GetFloat("Gears", 2), 0.5f);
  EXPECT_EQ(v->GetWString("Title"), u"Hi");
  EXPECT_STREQ(v->GetString("Driver"), "Ada");
  EXPECT_EQ(v->GetColor("Tint"), 0xFF102030u);
  float f[4];
  v->GetVector3(f, "Up");
  EXPECT_EQ(f[0], 1.0f);
  v->GetVector2(f, "Corner");
  EXPECT_EQ(f[1], 6.0f);
  v->GetVector4(f, "Plane");
  EXPECT_EQ(f[3], 1.0f);
  // A byte keeps the low 8 bits without an error: 300 becomes 300 - 256 = 44.
  EXPECT_EQ(v->GetByte("Level"), 300 & 0xFF);
  EXPECT_EQ(v->GetBool("Enabled"), 0);
}

TEST_F(DbBinding, NavigatesTheTree) {
  Run("local v, cars = db.Velvane2, db.Velvane2.Cars\n"
      "count = cars.Count\n"
      "path = v:GetTable('Cars.Car1'):GetFullPath()\n"
      "missing = select('#', v:GetTable('Nowhere'))\n"
      "parent, top = cars:GetParent():GetName(), select('#', v:GetParent())\n"
      "children, firstChild = v:GetNumChildren(), v:GetChildByIndex(0):GetName()\n"
      "props, firstProp, pastEnd = v:GetNumProperties(), v:GetPropertyNameByIndex(0), v:GetPropertyNameByIndex(99)\n"
      "gears, noArray = v:GetPropertyArraySize('Gears'), select('#', v:GetPropertyArraySize('Nope'))\n"
      "created = v:CreateProperty('New', PROPTYPE_FLOAT, 4)\n"
      "arrayObject = db.GetArrayObject('Velvane2.Car', 1):GetName()\n"
      "arraySize, noSize = db.GetArraySize('Velvane2.Car', 0), select('#', db.GetArraySize('Velvane2.Nope', 0))\n"
      "added = v:AddTable('Cars'):GetName()\n"
      "v.Cars = {Count = 5, Car0 = {Speed = 9}}\n"
      "v.Cars = 3\n"
      "numberKey = v[1] == nil");
  // The 13 properties do not include Cars, which counts as the one child table. A lookup that
  // fails gives either no value, counted as "0", or nil, depending on the method. The array size
  // of 3 includes the empty reference.
  Expect({{"count", "2"}, {"path", "Velvane2.Cars.Car1"}, {"missing", "0"}, {"parent", "Velvane2"}, {"top", "0"},
          {"children", "1"}, {"firstChild", "Cars"}, {"props", "13"}, {"firstProp", "Version"}, {"pastEnd", "nil"},
          {"gears", "3"}, {"noArray", "0"}, {"created", "false"}, {"arrayObject", "Car1"}, {"arraySize", "3"},
          {"noSize", "0"}, {"added", "Cars"}, {"numberKey", "true"}});
  // Assigning a table writes its fields into the existing child tables, down to Cars.Car0. The
  // later "v.Cars = 3" raises no error and changes nothing, so Count is still 5.
  EXPECT_EQ(Table("Velvane2.Cars")->GetInt("Count"), 5);
  EXPECT_EQ(Table("Velvane2.Cars.Car0")->GetFloat("Speed"), 9.0f);
}

TEST_F(DbBinding, FailuresAreLuaErrorsThatChangeNothing) {
  struct Case {
    const char* chunk;
    const char* message;
  };
  // "Somebody" has 8 characters and "Velvane 2000" has 12, so both miss the capacity by just the
  // terminator. For a nested assignment the message names the inner table, Car0, and not the table
  // the script assigned to. AddTable finds existing tables but does not create new ones.
  const Case cases[] = {
      {"return db.Velvane2.Missing", "PropertyDb: could not found property 'Missing' in table 'Velvane2'"},
      {"db.Velvane2.Missing = 1", "PropertyDb: could not found property 'Missing' in table 'Velvane2'"},
      {"db.Velvane2.Cars = {Car0 = {Wings = 'yes'}}", "could not found property 'Wings' in table 'Car0'"},
      {"db.Velvane2.Driver = 'Somebody'", "PropertyDb/SetString - trying to set too long string to 'Driver'."},
      {"db.Velvane2.Title = ConvertToWString('Velvane 2000')",
       "PropertyDb/SetWString - trying to set too long wstring to 'Title'."},
      {"db.Velvane2.Driver = {}", "PropertyDb: text expected, got table"},
      {"db.Velvane2:SetProperty('Gears', 1, 3)", "PropertyDb: out-of-bounds access of property 'Gears'"},
      {"return db.Velvane2:GetProperty('Gears', -1)", "PropertyDb: out-of-bounds access of property 'Gears'"},
      {"return db.Velvane2:GetChildByIndex(99)", "PropertyDb: Out-of-bounds child access (Velvane2, 99)"},
      {"return db.Velvane2:AddTable('Garage')", "PropertyDb: Table 'Garage' not found!"},
      {"return db.GetName({})", "propertydbbind expected, got table"},
  };
  for (const Case& c : cases) {
    Run(std::string("ok, err = pcall(function() ") + c.chunk + " end)");
    EXPECT_EQ(Global("ok"), "false") << c.chunk;
    EXPECT_NE(Global("err").find(c.message), std::string::npos) << c.chunk << " -> " << Global("err");
  }
  // The rejected writes must not have stored a shortened text or touched a neighboring element.
  PropertyDb* v = Table("Velvane2");
  EXPECT_STREQ(v->GetString("Driver"), "Nobody");
  EXPECT_EQ(v->GetWString("Title"), u"Velvane 2");
  EXPECT_EQ(v->GetFloat("Gears", 1), 1.75f);
}

TEST_F(DbBinding, SetsTheConstants) {
  // The constants are joined without separators, and spaces part the three groups. The last group
  // reads 0, 1, 2 and 4, one digit for each of its four names.
  Run("v = PROPTYPE_NONE .. PROPTYPE_STRING .. PROPTYPE_COLOR .. PROPTYPE_VECTOR4 .. PROPTYPE_COMMAND .. ' ' ..\n"
      "    NUM_PROPERTY_TYPES .. PROP_ARRAY .. PROP_ARRAY_PTR .. ' ' .. TABLE_NONE .. TABLE_PERSISTENT ..\n"
      "    TABLE_RUNTIME .. TABLE_READONLY");
  EXPECT_EQ(Global("v"), "0281113 1412 0124");
}

TEST_F(DbBinding, IsNotOpenedWithoutADatabase) {
  FreePropertyDb();
  ASSERT_TRUE(host_->Restart());
  // Restart replaces the Lua state, so the copy of the pointer in the fixture has to be fetched
  // again before it is used.
  L = host_->State();
  EXPECT_EQ(Global("db"), "nil");
  EXPECT_EQ(Global("PROPTYPE_INT"), "nil");
}

}  // namespace
}  // namespace vv
