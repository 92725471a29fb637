// A netCDF file in the classic format's 64-bit-offset variant (CDF-2), written as a stream:
// the header's room and the fixed variables' room kept at the start, one record after
// another along the unlimited dimension as they come, and at the end the fixed data and the
// header (with the record count and the lengths only known then) written over the room kept
// for them. Until that last write the file starts with zeros, not with "CDF": a file whose
// writing stopped half-way is no netCDF file, never one that looks complete.
//
// Every number is big-endian whatever the machine (the format's own order); a NaN goes out
// as the one quiet NaN (7FF8...), so that the same table gives the same bytes everywhere.
// Plain C++, no I/O: the bytes go to a ByteSink.
#ifndef QUELVARWINDSPEED_SRC_NETCDF_CLASSIC_WRITER_H
#define QUELVARWINDSPEED_SRC_NETCDF_CLASSIC_WRITER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qw::netcdf {

// Where a file's bytes go: appended at its end, or written over bytes already appended.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual bool Append(std::string_view bytes) = 0;
  virtual bool WriteAt(std::uint64_t offset, std::string_view bytes) = 0;
};

// In memory, for the tests.
class StringByteSink final : public ByteSink {
 public:
  bool Append(std::string_view bytes) override {
    bytes_.append(bytes.data(), bytes.size());
    return true;
  }
  bool WriteAt(std::uint64_t offset, std::string_view bytes) override;
  const std::string& Bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// The format's external types (their codes in the file).
enum class Type : std::int32_t { kByte = 1, kChar = 2, kShort = 3, kInt = 4, kFloat = 5, kDouble = 6 };

struct Attribute {
  std::string name;
  Type type = Type::kChar;
  std::string text;             // kChar
  std::vector<double> numbers;  // every other type, each converted to it
  static Attribute Text(std::string name, std::string text);
  static Attribute Numbers(std::string name, Type type, std::vector<double> numbers);
};

struct Variable {
  std::string name;
  Type type = Type::kDouble;
  std::vector<int> dimensions;  // their ids, the unlimited one (if any) first
  std::vector<Attribute> attributes;
};

class ClassicWriter {
 public:
  // A dimension of `length`; 0: the unlimited one (at most one). A fixed dimension whose
  // length is only known at the end is given its largest (`capacity`): SetLength before
  // Finish makes it shorter, the room kept for its variables is the capacity's.
  int AddDimension(std::string name, std::uint32_t length);
  void SetLength(int dimension, std::uint32_t length);
  int AddVariable(Variable variable);
  void AddGlobal(Attribute attribute);
  // A global attribute's text, changed before Finish (its room is in `headerRoom`).
  void SetGlobalText(std::string_view name, std::string text);

  // Lays the file out and writes the room for the header and the fixed data (zeros):
  // `headerRoom` bytes beyond the header as it is now, for what grows before the end.
  bool Start(ByteSink& sink, std::size_t headerRoom);

  // A record: each record variable's values (of the record's one slice), as doubles
  // converted to the variable's type; a char variable's by SetText. Values not set are
  // the type's fill (NaN for a double).
  void Set(int variable, double value);
  void Set(int variable, std::size_t index, double value);
  void SetText(int variable, std::string_view text);
  bool WriteRecord();

  // A fixed variable's data, whole (its values as doubles, or a char variable's bytes),
  // written at Finish.
  void SetFixed(int variable, std::vector<double> values);
  void SetFixedText(int variable, std::string bytes);

  // The fixed data and the header, over the room kept for them. False (Why says) when
  // the header has outgrown its room or a write failed.
  bool Finish();

  std::uint32_t Records() const { return records_; }
  const std::string& Why() const { return why_; }
  // The header's bytes as they would be written now (for the tests).
  std::string Header() const;

 private:
  struct Dimension {
    std::string name;
    std::uint32_t length;
    std::uint32_t capacity;
  };
  struct Var {
    Variable v;
    bool record = false;
    std::uint64_t begin = 0;
    std::size_t slice = 0;  // bytes of one record's slice (unpadded), or of the capacity
    std::string fixed;      // a fixed variable's bytes
    double fill = 0;        // its _FillValue, else the format's default fill
  };
  std::size_t Elements(const Var& var, bool capacity) const;
  std::uint32_t VarSize(const Var& var) const;
  void Put(std::string& out, Type type, double value) const;
  bool Fail(std::string why);

  std::vector<Dimension> dimensions_;
  std::vector<Var> variables_;
  std::vector<Attribute> globals_;
  int unlimited_ = -1;
  ByteSink* sink_ = nullptr;
  std::size_t headerRoom_ = 0;  // bytes from 0 to the first variable's data
  std::uint64_t recordStart_ = 0;
  std::size_t recordSize_ = 0;
  std::string record_;  // the record being filled
  std::string blank_;   // a record of fills
  std::uint32_t records_ = 0;
  std::string why_;
  bool failed_ = false;
};

}  // namespace qw::netcdf

#endif
