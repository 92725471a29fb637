/*
 * Cuts input that arrives in pieces of any size into lines ended by an LF, a run of CRs, or CRs
 * and an LF. Feed finds the endings, Content holds an unfinished line or passes it on in pieces
 * once it is too long, and End reports the line and resets the state for the next. CRs at the end
 * of a piece stay counted in crs_ until Feed, Idle or Finish settles them.
 */
#include "logs/line_framer.h"

#include <cstring>

namespace qw {

void LineFramer::Content(std::string_view bytes) {
  if (bytes.empty()) return;
  started_ = true;
  if (long_) {
    lines_.LongLinePiece(bytes);
  } else if (held_.size() + bytes.size() > maxHeld_) {
    // With maxHeld_ 10, 8 bytes held and 5 arriving make 13: the 8 go out first, then the 5, so
    // the pieces keep their order.
    long_ = true;
    if (!held_.empty()) lines_.LongLinePiece(held_);
    held_.clear();
    held_.shrink_to_fit();
    lines_.LongLinePiece(bytes);
  } else {
    held_.append(bytes.data(), bytes.size());
  }
}

void LineFramer::End(std::string_view rest, std::string_view ending) {
  if (long_) {
    if (!rest.empty()) lines_.LongLinePiece(rest);
    lines_.LongLineEnd(ending);
    long_ = false;
  } else if (held_.empty() && rest.size() <= maxHeld_) {
    lines_.Line(rest, ending);  // the whole line is in this piece of input: no copy
  } else {
    Content(rest);
    if (long_) {
      lines_.LongLineEnd(ending);
      long_ = false;
    } else {
      lines_.Line(held_, ending);
    }
    held_.clear();
  }
  if (!ending.empty()) loneCrs_ = ending.back() == '\r';
  started_ = false;
  crs_ = 0;
  ++ended_;
}

// Ends the line without waiting for an LF only if the last ending seen closed with a CR; otherwise
// an LF may still follow.
void LineFramer::Idle() {
  if (crs_ > 0 && loneCrs_) {
    ending_.assign(crs_, '\r');
    End({}, ending_);
  }
}

void LineFramer::Feed(std::string_view data) {
  while (!data.empty()) {
    if (crs_ > 0) {
      // After the CRs that end a line: more CRs, an LF that ends it too, or a new line.
      std::size_t i = 0;
      while (i < data.size() && data[i] == '\r') ++i;
      crs_ += i;
      data.remove_prefix(i);
      if (data.empty()) return;
      const bool lf = data.front() == '\n';
      ending_.assign(crs_, '\r');
      if (lf) ending_ += '\n';
      End({}, ending_);
      if (lf) data.remove_prefix(1);
      continue;
    }
    const void* found = std::memchr(data.data(), '\n', data.size());
    // Searching only up to the LF leaves a later line's CR alone: in "a\nb\r" just "a" is
    // searched.
    const void* cr = std::memchr(data.data(), '\r', found != nullptr
        ? static_cast<std::size_t>(static_cast<const char*>(found) - data.data()) : data.size());
    if (cr != nullptr) {
      const auto at = static_cast<std::size_t>(static_cast<const char*>(cr) - data.data());
      // Content up to the CR; what follows it decides the line's end.
      const std::string_view content = data.substr(0, at);
      data.remove_prefix(at);
      std::size_t n = 0;
      while (n < data.size() && data[n] == '\r') ++n;
      if (n == data.size()) {  // the CRs end this piece: wait for what comes next
        Content(content);
        started_ = true;
        crs_ = n;
        return;
      }
      const bool lf = data[n] == '\n';
      ending_.assign(n, '\r');
      if (lf) ending_ += '\n';
      End(content, ending_);
      data.remove_prefix(n + (lf ? 1 : 0));
    } else if (found != nullptr) {
      const auto at = static_cast<std::size_t>(static_cast<const char*>(found) - data.data());
      End(data.substr(0, at), "\n");
      data.remove_prefix(at + 1);
    } else {
      Content(data);
      return;
    }
  }
}

void LineFramer::Finish() {
  // Text after the last ending is reported with an empty ending; input that stopped right after an
  // LF adds no line.
  if (crs_ > 0) {
    ending_.assign(crs_, '\r');
    End({}, ending_);
  } else if (started_ || long_ || !held_.empty()) {
    End({}, {});
  }
}

}  // namespace qw
