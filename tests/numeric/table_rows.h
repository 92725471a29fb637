// The shared numeric table (numeric.tsv, embedded at build time as kNumericTable) read
// into rows, and the comparison its tests make: the same bits, a NaN matching any NaN.
#ifndef QUELVARWINDSPEED_TESTS_NUMERIC_TABLE_ROWS_H
#define QUELVARWINDSPEED_TESTS_NUMERIC_TABLE_ROWS_H

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

extern const char kNumericTable[];

namespace qwtest {

inline double FromHex(const std::string& text) {
  const std::uint64_t bits = std::strtoull(text.c_str(), nullptr, 16);
  double x;
  std::memcpy(&x, &bits, sizeof x);
  return x;
}

// Same bits; a NaN matches any NaN (processors differ in the sign of the NaN they make).
inline bool Same(double got, double want) {
  if (std::isnan(want)) return std::isnan(got);
  std::uint64_t a, b;
  std::memcpy(&a, &got, sizeof a);
  std::memcpy(&b, &want, sizeof b);
  return a == b;
}

// A row: its function, its values (the inputs, then the results), and the line itself,
// for a message.
struct TableRow {
  std::string function;
  std::vector<double> values;
  std::string line;
};

inline std::vector<TableRow> TableRows() {
  std::vector<TableRow> rows;
  std::stringstream table(kNumericTable);
  std::string line;
  while (std::getline(table, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::stringstream fields(line);
    TableRow row;
    row.line = line;
    std::getline(fields, row.function, '\t');
    std::string field;
    while (std::getline(fields, field, '\t')) row.values.push_back(FromHex(field));
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace qwtest

#endif
