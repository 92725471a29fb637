// The netCDF classic writer against the format's layout, byte by byte: a tiny file whose
// every byte is written out here by hand from the format's grammar (big-endian counts,
// names and values padded to 4 bytes, the 64-bit-offset variant's 8-byte begins), not
// from the writer's own code.
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "netcdf/classic_writer.h"
#include "netcdf/minute_file.h"

namespace {

using qw::netcdf::Attribute;
using qw::netcdf::ClassicWriter;
using qw::netcdf::StringByteSink;
using qw::netcdf::Type;
using qw::netcdf::Variable;

// Bytes from a text of hex pairs ("43 44 46 02"); letters in quotes as themselves.
std::string Hex(const std::string& text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ' ' || c == '\n') continue;
    if (c == '\'') {
      bytes += text[++i];
      continue;
    }
    bytes += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
    ++i;
  }
  return bytes;
}

// dims time (unlimited), x = 2; a global title "ab"; a(x) int fixed {1, 2}; t(time)
// double; f(time) byte with an attribute u = "m"; two records.
ClassicWriter Tiny() {
  ClassicWriter w;
  const int time = w.AddDimension("time", 0);
  const int x = w.AddDimension("x", 2);
  w.AddGlobal(Attribute::Text("title", "ab"));
  w.AddVariable({"a", Type::kInt, {x}, {}});
  w.AddVariable({"t", Type::kDouble, {time}, {}});
  w.AddVariable({"f", Type::kByte, {time}, {Attribute::Text("u", "m")}});
  return w;
}

const std::string kTinyHeader = Hex(
    "'C'D'F 02  00000002"                                       // magic, numrecs 2
    "0000000A 00000002"                                         // two dimensions
    "00000004 't'i'm'e 00000000"                                // time, unlimited
    "00000001 'x000000 00000002"                                // x = 2
    "0000000C 00000001"                                         // one global attribute
    "00000005 't'i't'l'e000000 00000002 00000002 'a'b0000"      // title: char, 2, "ab"
    "0000000B 00000003"                                         // three variables
    "00000001 'a000000 00000001 00000001 00000000 00000000"     // a(x), no attributes
    "00000004 00000008 00000000 000000DC"                       // int, vsize 8, begin 220
    "00000001 't000000 00000001 00000000 00000000 00000000"     // t(time)
    "00000006 00000008 00000000 000000E4"                       // double, 8, begin 228
    "00000001 'f000000 00000001 00000000"                       // f(time)
    "0000000C 00000001 00000001 'u000000 00000002 00000001 'm000000"  // u = "m"
    "00000001 00000004 00000000 000000EC");                     // byte, vsize 4, begin 236

TEST(ClassicWriter, ATinyFileIsTheFormatsLayoutByteForByte) {
  ClassicWriter w = Tiny();
  StringByteSink sink;
  ASSERT_TRUE(w.Start(sink, 0));
  // Until the end: zeros where the header and the fixed data go, no "CDF".
  EXPECT_EQ(sink.Bytes(), std::string(228, '\0'));
  w.SetFixed(0, {1, 2});
  w.Set(1, 1.5);
  w.Set(2, 7);
  ASSERT_TRUE(w.WriteRecord());
  w.Set(1, -2.0);  // f not set: the byte's default fill, -127
  ASSERT_TRUE(w.WriteRecord());
  EXPECT_EQ(sink.Bytes().substr(0, 4), std::string(4, '\0'));
  ASSERT_TRUE(w.Finish()) << w.Why();
  ASSERT_EQ(kTinyHeader.size(), 220u);
  const std::string expected = kTinyHeader +
                               Hex("00000001 00000002"                      // a = {1, 2}
                                   "3FF8000000000000 07000000"              // 1.5, 7 and padding
                                   "C000000000000000 81000000");            // -2.0, fill -127
  EXPECT_EQ(sink.Bytes(), expected);
}

TEST(ClassicWriter, TheHeaderRoomLeavesAGapTheBeginsSkip) {
  ClassicWriter w = Tiny();
  StringByteSink sink;
  ASSERT_TRUE(w.Start(sink, 100));  // 220 + 100 = 320, a multiple of 4
  EXPECT_EQ(sink.Bytes().size(), 320u + 8u);
  ASSERT_TRUE(w.Finish());
  const std::string& b = sink.Bytes();
  EXPECT_EQ(b.substr(0, 8), Hex("'C'D'F 02 00000000"));  // no records
  // a's begin, the last 8 bytes of its entry: 320 = 0x140; t's and f's after a's data.
  EXPECT_EQ(b.substr(b.find(Hex("00000004 00000008")) + 8, 8), Hex("00000000 00000140"));
  EXPECT_EQ(b.substr(b.find(Hex("00000006 00000008")) + 8, 8), Hex("00000000 00000148"));
  EXPECT_EQ(b.substr(220, 100), std::string(100, '\0'));
}

TEST(ClassicWriter, ValuesAreBigEndianTheOneQuietNaNAndTheFillOutsideTheType) {
  ClassicWriter w;
  const int obs = w.AddDimension("obs", 0);
  const int d = w.AddVariable({"d", Type::kDouble, {obs}, {}});
  const int i = w.AddVariable({"i", Type::kInt, {obs}, {Attribute::Numbers("_FillValue", Type::kInt, {-1})}});
  const int b = w.AddVariable({"b", Type::kByte, {obs}, {}});
  StringByteSink sink;
  ASSERT_TRUE(w.Start(sink, 0));
  const std::size_t start = sink.Bytes().size();
  w.Set(d, -std::numeric_limits<double>::quiet_NaN());  // a negative NaN: written as 7FF8...
  w.Set(i, 3e9);                                         // beyond an int: the fill
  w.Set(b, 200);                                         // beyond a byte: the default fill
  ASSERT_TRUE(w.WriteRecord());
  w.Set(d, 1.0);
  w.Set(i, -2);
  w.Set(b, -5);
  ASSERT_TRUE(w.WriteRecord());
  EXPECT_EQ(sink.Bytes().substr(start), Hex("7FF8000000000000 FFFFFFFF 81000000"
                                            "3FF0000000000000 FFFFFFFE FB000000"));
}

TEST(ClassicWriter, AOneVariableRecordIsNotPadded) {
  // The format's special case: with one record variable alone, records follow each other
  // unpadded (bytes a record apart, not 4).
  ClassicWriter w;
  const int obs = w.AddDimension("obs", 0);
  const int c = w.AddVariable({"c", Type::kChar, {obs}, {}});
  StringByteSink sink;
  ASSERT_TRUE(w.Start(sink, 0));
  const std::size_t start = sink.Bytes().size();
  for (const char* letter : {"Z", "P", "Z"}) {
    w.SetText(c, letter);
    ASSERT_TRUE(w.WriteRecord());
  }
  EXPECT_EQ(sink.Bytes().substr(start), "ZPZ");
}

TEST(ClassicWriter, ADimensionKnownAtTheEndAndAHeaderThatOutgrowsItsRoom) {
  ClassicWriter w;
  const int n = w.AddDimension("n", 8);  // room for 8, 3 used
  const int len = w.AddDimension("len", 4);
  const int names = w.AddVariable({"names", Type::kChar, {n, len}, {}});
  w.AddGlobal(Attribute::Text("said", ""));
  StringByteSink sink;
  ASSERT_TRUE(w.Start(sink, 8));
  w.SetLength(n, 3);
  w.SetFixedText(names, std::string("PORTSTBDMAST"));
  w.SetGlobalText("said", "12345678");  // fits in the 8 bytes kept
  ASSERT_TRUE(w.Finish()) << w.Why();
  const std::string& b = sink.Bytes();
  EXPECT_NE(b.find(Hex("00000001 'n000000 00000003")), std::string::npos);
  // vsize of names: 3 x 4 bytes, the length used.
  EXPECT_NE(b.find(Hex("00000002 0000000C")), std::string::npos);
  EXPECT_NE(b.find("PORTSTBDMAST"), std::string::npos);

  ClassicWriter over;
  over.AddGlobal(Attribute::Text("said", ""));
  StringByteSink sink2;
  ASSERT_TRUE(over.Start(sink2, 8));
  over.SetGlobalText("said", "123456789");  // 12 bytes padded: past the 8 kept
  EXPECT_FALSE(over.Finish());
  EXPECT_NE(over.Why().find("outgrew"), std::string::npos);
  EXPECT_EQ(sink2.Bytes().substr(0, 3), std::string(3, '\0'));  // still no "CDF"
}

class FailingSink final : public qw::netcdf::ByteSink {
 public:
  bool Append(std::string_view) override { return appends-- > 0; }
  bool WriteAt(std::uint64_t, std::string_view) override { return true; }
  int appends = 1;
};

TEST(ClassicWriter, AWriteThatFailsIsKeptAndSaid) {
  ClassicWriter w = Tiny();
  FailingSink sink;
  ASSERT_TRUE(w.Start(sink, 0));
  EXPECT_FALSE(w.WriteRecord());
  EXPECT_FALSE(w.WriteRecord());
  EXPECT_FALSE(w.Finish());
  EXPECT_EQ(w.Records(), 0u);
  EXPECT_EQ(w.Why(), "cannot write the file");
}

// The minute table's file: what it refuses rather than write a file that would say less
// than the table.
TEST(MinuteFile, RefusesTimesWithoutADateAndMoreAnemometersThanItHasRoomFor) {
  qw::WindowColumns columns;
  columns.sensor = true;
  const qw::WindowMeans m = qw::Windows::Empty(1780315200.0);
  {
    StringByteSink sink;
    qw::netcdf::MinuteFile file({}, sink);
    ASSERT_TRUE(file.Start(columns));
    EXPECT_FALSE(file.Add(m, false, "PORT"));
    EXPECT_NE(file.Why().find("no date"), std::string::npos);
    EXPECT_FALSE(file.Finish());
  }
  {
    StringByteSink sink;
    qw::netcdf::MinuteFile file({}, sink);
    ASSERT_TRUE(file.Start(columns));
    for (std::size_t i = 0; i < qw::netcdf::MinuteFile::kMostTrajectories; ++i) {
      ASSERT_TRUE(file.Add(m, true, "S" + std::to_string(i)));
    }
    EXPECT_TRUE(file.Add(m, true, "S0"));  // one already named
    EXPECT_FALSE(file.Add(m, true, "ONE_MORE"));
    EXPECT_NE(file.Why().find("more than 64 anemometers"), std::string::npos);
  }
  {
    StringByteSink sink;
    qw::netcdf::MinuteFileSettings settings;
    settings.height = 21.5;
    qw::netcdf::MinuteFile file(settings, sink);
    ASSERT_TRUE(file.Start(columns));
    for (std::size_t i = 0; i < qw::netcdf::MinuteFile::kMostTrajectories; ++i) {
      // The longest names, each with its height in the header at the end: the room kept
      // holds them all.
      std::string name(qw::netcdf::MinuteFile::kLongestName, 'A');
      name.replace(0, std::to_string(i).size(), std::to_string(i));
      ASSERT_TRUE(file.Add(m, true, name));
    }
    EXPECT_FALSE(file.Add(m, true, std::string(qw::netcdf::MinuteFile::kLongestName + 1, 'B')));
  }
}

}  // namespace
