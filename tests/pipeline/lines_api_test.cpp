// A log's bytes as lines of text through the public C API, fed in pieces as a face feeds them:
// line ends of every kind, the byte order mark, NUL bytes, lines too long, input that is not
// text, a CR at a piece's end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quelvarwind_lines.h"

namespace {

// Everything handed out, as "N:text" for a line and "N!what" for a problem, the input fed
// `piece` bytes at a time.
std::vector<std::string> Events(const std::string& input, std::size_t piece, std::size_t maxHeld = 0,
                                bool* notText = nullptr) {
  qw_lines* lines = qw_lines_new(maxHeld);
  std::vector<std::string> events;
  auto take = [&] {
    const char* text;
    std::size_t size;
    unsigned long number;
    for (int kind; (kind = qw_lines_next(lines, &text, &size, &number)) != QW_LINES_NONE;) {
      events.push_back(std::to_string(number) + (kind == QW_LINES_TEXT ? ":" : "!") +
                       std::string(text, size));
    }
  };
  for (std::size_t i = 0; i < input.size(); i += piece) {
    qw_lines_feed(lines, input.data() + i, std::min(piece, input.size() - i));
    take();
  }
  qw_lines_finish(lines);
  take();
  if (notText != nullptr) *notText = qw_lines_not_text(lines) != 0;
  qw_lines_free(lines);
  return events;
}

using Lines = std::vector<std::string>;

TEST(LinesApi, EndsAndNumbersLinesInAnyPieces) {
  const std::string input = "\xEF\xBB\xBF" "a,b\r\n1\r2\n\n3\r\r\n" + std::string("x\0y", 3) + "\nlast";
  const Lines expected = {"1:a,b", "2:1", "3:2", "4:", "5:3", "6!contains a NUL byte", "7:last"};
  for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{5}, input.size()}) {
    EXPECT_EQ(Events(input, piece), expected) << piece;
  }
}

TEST(LinesApi, SaysALineTooLongAndGoesOn) {
  const std::string input = "12345\n" + std::string(20, 'x') + "\nok\n";
  EXPECT_EQ(Events(input, 3, 8), (Lines{"1:12345", "2!line too long", "3:ok"}));
  EXPECT_EQ(QW_MAX_LINE_LENGTH, std::size_t{1} << 20);
}

TEST(LinesApi, TakesNothingFromInputThatIsNotText) {
  bool notText = false;
  // UTF-16: every other byte NUL.
  const std::string utf16("h\0e\0a\0d\0\n\0" "1\0\n\0", 14);
  EXPECT_TRUE(Events(utf16, 4, 0, &notText).empty());
  EXPECT_TRUE(notText);
  EXPECT_EQ(Events("a\nb\n", 4, 0, &notText), (Lines{"1:a", "2:b"}));
  EXPECT_FALSE(notText);
}

TEST(LinesApi, CountsLinesEndedAndHandsOutLoneCrsWhenIdle) {
  qw_lines* lines = qw_lines_new(0);
  qw_lines_feed(lines, "a\rb\r", 4);
  const char* text;
  std::size_t size;
  unsigned long number;
  // The CR at the end waits for what follows, until the input is idle.
  EXPECT_EQ(qw_lines_ended(lines), 1ul);
  ASSERT_EQ(qw_lines_next(lines, &text, &size, &number), QW_LINES_TEXT);
  EXPECT_EQ(std::string(text, size), "a");
  EXPECT_EQ(qw_lines_next(lines, &text, &size, &number), QW_LINES_NONE);
  qw_lines_idle(lines);
  EXPECT_EQ(qw_lines_ended(lines), 2ul);
  ASSERT_EQ(qw_lines_next(lines, &text, &size, &number), QW_LINES_TEXT);
  EXPECT_EQ(std::string(text, size), "b");
  EXPECT_EQ(number, 2ul);
  qw_lines_free(lines);
}

}  // namespace
