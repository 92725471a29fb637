#include "netcdf/classic_writer.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace qw::netcdf {
namespace {

// The tags of the header's lists.
constexpr std::uint32_t kDimensionTag = 0x0A, kVariableTag = 0x0B, kAttributeTag = 0x0C;
// The most records the header's count can say (a signed 32-bit count; all ones is
// "streaming").
constexpr std::uint32_t kMostRecords = 0x7FFFFFFFu;

std::size_t SizeOf(Type type) {
  switch (type) {
    case Type::kByte:
    case Type::kChar: return 1;
    case Type::kShort: return 2;
    case Type::kInt:
    case Type::kFloat: return 4;
    case Type::kDouble: return 8;
  }
  return 1;
}

// The format's default fills (used where a variable has no _FillValue).
double DefaultFill(Type type) {
  switch (type) {
    case Type::kByte: return -127;
    case Type::kChar: return 0;
    case Type::kShort: return -32767;
    case Type::kInt: return -2147483647.0;
    case Type::kFloat: return static_cast<double>(9.9692099683868690e+36f);
    case Type::kDouble: return 9.9692099683868690e+36;
  }
  return 0;
}

std::size_t Padded(std::size_t n) { return (n + 3u) & ~std::size_t{3}; }

void Big(std::string& out, std::uint64_t value, int bytes) {
  for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) {
    out += static_cast<char>((value >> shift) & 0xFFu);
  }
}
void U32(std::string& out, std::uint32_t value) { Big(out, value, 4); }
void Pad(std::string& out) { out.append(Padded(out.size()) - out.size(), '\0'); }

void Name(std::string& out, const std::string& name) {
  U32(out, static_cast<std::uint32_t>(name.size()));
  out += name;
  Pad(out);
}

}  // namespace

bool StringByteSink::WriteAt(std::uint64_t offset, std::string_view bytes) {
  if (offset > bytes_.size() || bytes.size() > bytes_.size() - offset) return false;
  bytes_.replace(static_cast<std::size_t>(offset), bytes.size(), bytes.data(), bytes.size());
  return true;
}

Attribute Attribute::Text(std::string name, std::string text) {
  Attribute a;
  a.name = std::move(name);
  a.type = Type::kChar;
  a.text = std::move(text);
  return a;
}

Attribute Attribute::Numbers(std::string name, Type type, std::vector<double> numbers) {
  Attribute a;
  a.name = std::move(name);
  a.type = type;
  a.numbers = std::move(numbers);
  return a;
}

int ClassicWriter::AddDimension(std::string name, std::uint32_t length) {
  if (length == 0) unlimited_ = static_cast<int>(dimensions_.size());
  dimensions_.push_back({std::move(name), length, length});
  return static_cast<int>(dimensions_.size()) - 1;
}

void ClassicWriter::SetLength(int dimension, std::uint32_t length) {
  Dimension& d = dimensions_[static_cast<std::size_t>(dimension)];
  if (d.length != 0 && length <= d.capacity) d.length = length;
}

int ClassicWriter::AddVariable(Variable variable) {
  Var var;
  var.record = !variable.dimensions.empty() && variable.dimensions[0] == unlimited_;
  var.fill = DefaultFill(variable.type);
  for (const Attribute& a : variable.attributes) {
    if (a.name == "_FillValue" && a.numbers.size() == 1) var.fill = a.numbers[0];
  }
  var.v = std::move(variable);
  variables_.push_back(std::move(var));
  return static_cast<int>(variables_.size()) - 1;
}

void ClassicWriter::AddGlobal(Attribute attribute) { globals_.push_back(std::move(attribute)); }

void ClassicWriter::SetGlobalText(std::string_view name, std::string text) {
  for (Attribute& a : globals_) {
    if (a.name == name) a.text = std::move(text);
  }
}

std::size_t ClassicWriter::Elements(const Var& var, bool capacity) const {
  std::size_t n = 1;
  for (const int id : var.v.dimensions) {
    if (id == unlimited_) continue;
    const Dimension& d = dimensions_[static_cast<std::size_t>(id)];
    n *= capacity ? d.capacity : d.length;
  }
  return n;
}

std::uint32_t ClassicWriter::VarSize(const Var& var) const {
  const std::size_t bytes = Padded(Elements(var, false) * SizeOf(var.v.type));
  return bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(bytes);
}

void ClassicWriter::Put(std::string& out, Type type, double value) const {
  switch (type) {
    case Type::kDouble: {
      std::uint64_t bits = 0x7FF8000000000000u;
      if (!std::isnan(value)) std::memcpy(&bits, &value, sizeof bits);
      Big(out, bits, 8);
      return;
    }
    case Type::kFloat: {
      std::uint32_t bits = 0x7FC00000u;
      const float f = static_cast<float>(value);
      if (!std::isnan(value)) std::memcpy(&bits, &f, sizeof bits);
      Big(out, bits, 4);
      return;
    }
    case Type::kInt:
    case Type::kShort:
    case Type::kByte:
    case Type::kChar: {
      // Whole numbers in the type's range (Set puts the fill for anything else; an
      // attribute's number outside it goes out as 0 rather than overflow).
      const int bytes = static_cast<int>(SizeOf(type));
      const double limit = std::ldexp(1.0, 8 * bytes - 1);
      const auto n = value >= -limit && value < limit ? static_cast<std::int64_t>(value) : 0;
      Big(out, static_cast<std::uint64_t>(n), bytes);
      return;
    }
  }
}

std::string ClassicWriter::Header() const {
  std::string out = "CDF";
  out += '\x02';
  U32(out, records_);
  auto list = [&](std::uint32_t tag, std::size_t n) {
    if (n == 0) {
      U32(out, 0);
      U32(out, 0);
      return false;
    }
    U32(out, tag);
    U32(out, static_cast<std::uint32_t>(n));
    return true;
  };
  if (list(kDimensionTag, dimensions_.size())) {
    for (const Dimension& d : dimensions_) {
      Name(out, d.name);
      U32(out, d.length);
    }
  }
  auto attributes = [&](const std::vector<Attribute>& all) {
    if (!list(kAttributeTag, all.size())) return;
    for (const Attribute& a : all) {
      Name(out, a.name);
      U32(out, static_cast<std::uint32_t>(a.type));
      if (a.type == Type::kChar) {
        U32(out, static_cast<std::uint32_t>(a.text.size()));
        out += a.text;
      } else {
        U32(out, static_cast<std::uint32_t>(a.numbers.size()));
        for (const double x : a.numbers) Put(out, a.type, x);
      }
      Pad(out);
    }
  };
  attributes(globals_);
  if (list(kVariableTag, variables_.size())) {
    for (const Var& var : variables_) {
      Name(out, var.v.name);
      U32(out, static_cast<std::uint32_t>(var.v.dimensions.size()));
      for (const int id : var.v.dimensions) U32(out, static_cast<std::uint32_t>(id));
      attributes(var.v.attributes);
      U32(out, static_cast<std::uint32_t>(var.v.type));
      U32(out, VarSize(var));
      Big(out, var.begin, 8);
    }
  }
  return out;
}

bool ClassicWriter::Fail(std::string why) {
  if (!failed_) why_ = std::move(why);
  failed_ = true;
  return false;
}

bool ClassicWriter::Start(ByteSink& sink, std::size_t headerRoom) {
  sink_ = &sink;
  headerRoom_ = Padded(Header().size() + headerRoom);
  std::uint64_t at = headerRoom_;
  for (Var& var : variables_) {
    if (var.record) continue;
    var.begin = at;
    var.slice = Elements(var, true) * SizeOf(var.v.type);
    at += Padded(var.slice);
  }
  recordStart_ = at;
  std::size_t records = 0;
  std::size_t recordVariables = 0;
  for (Var& var : variables_) {
    if (!var.record) continue;
    var.begin = recordStart_ + records;
    var.slice = Elements(var, false) * SizeOf(var.v.type);
    records += Padded(var.slice);
    ++recordVariables;
  }
  // One record variable alone is not padded from record to record.
  recordSize_ = records;
  for (const Var& var : variables_) {
    if (var.record && recordVariables == 1) recordSize_ = var.slice;
  }
  record_.clear();
  for (Var& var : variables_) {
    if (!var.record) continue;
    const std::size_t at0 = record_.size();
    for (std::size_t i = 0; i < var.slice / SizeOf(var.v.type); ++i) Put(record_, var.v.type, var.fill);
    record_.append(Padded(record_.size() - at0) - (record_.size() - at0), '\0');
  }
  record_.resize(recordSize_);
  blank_ = record_;
  // The room, zeros: no "CDF" at the start until the file is complete.
  const std::string zeros(static_cast<std::size_t>(recordStart_), '\0');
  if (!sink_->Append(zeros)) return Fail("cannot write the file");
  return true;
}

void ClassicWriter::Set(int variable, double value) { Set(variable, 0, value); }

void ClassicWriter::Set(int variable, std::size_t index, double value) {
  const Var& var = variables_[static_cast<std::size_t>(variable)];
  const std::size_t size = SizeOf(var.v.type);
  if (!var.record || (index + 1) * size > var.slice) return;
  if (var.v.type != Type::kDouble && var.v.type != Type::kFloat) {
    const double low = -std::ldexp(1.0, static_cast<int>(8 * size) - 1);
    if (!(value >= low && value < -low) || value != std::floor(value)) value = var.fill;
  }
  std::string bytes;
  Put(bytes, var.v.type, value);
  const std::size_t at = static_cast<std::size_t>(var.begin - recordStart_) + index * size;
  record_.replace(at, size, bytes);
}

void ClassicWriter::SetText(int variable, std::string_view text) {
  const Var& var = variables_[static_cast<std::size_t>(variable)];
  if (!var.record) return;
  const std::size_t at = static_cast<std::size_t>(var.begin - recordStart_);
  const std::size_t n = text.size() < var.slice ? text.size() : var.slice;
  record_.replace(at, n, text.data(), n);
}

bool ClassicWriter::WriteRecord() {
  if (failed_) return false;
  if (records_ >= kMostRecords) return Fail("more records than a netCDF classic file can count");
  if (!sink_->Append(record_)) return Fail("cannot write the file");
  ++records_;
  record_ = blank_;
  return true;
}

void ClassicWriter::SetFixed(int variable, std::vector<double> values) {
  Var& var = variables_[static_cast<std::size_t>(variable)];
  var.fixed.clear();
  for (const double x : values) Put(var.fixed, var.v.type, x);
}

void ClassicWriter::SetFixedText(int variable, std::string bytes) {
  variables_[static_cast<std::size_t>(variable)].fixed = std::move(bytes);
}

bool ClassicWriter::Finish() {
  if (failed_) return false;
  for (const Var& var : variables_) {
    if (var.record) continue;
    std::string bytes = var.fixed;
    const std::size_t want = Elements(var, false) * SizeOf(var.v.type);
    while (bytes.size() < want) Put(bytes, var.v.type, var.fill);
    bytes.resize(want);
    if (!sink_->WriteAt(var.begin, bytes)) return Fail("cannot write the file");
  }
  const std::string header = Header();
  if (header.size() > headerRoom_) {
    return Fail("the file's header outgrew the room kept for it (" + std::to_string(header.size()) +
                " bytes, " + std::to_string(headerRoom_) + " kept)");
  }
  if (!sink_->WriteAt(0, header)) return Fail("cannot write the file");
  return true;
}

}  // namespace qw::netcdf
