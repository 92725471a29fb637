#include "logs/log_kind.h"

namespace qw {

bool LooksLikeNmea(std::string_view head) {
  std::size_t lines = 0, sentences = 0;
  while (!head.empty()) {
    const std::size_t end = head.find_first_of("\r\n");
    std::string_view line = head.substr(0, end);
    head = end == std::string_view::npos ? std::string_view() : head.substr(end + 1);
    if (line.empty()) continue;
    ++lines;
    if (line.substr(0, 3) == "\xef\xbb\xbf") line.remove_prefix(3);
    if (!line.empty() && line[0] == '\\') {  // a tag block
      const std::size_t close = line.find('\\', 1);
      if (close == std::string_view::npos) continue;
      line.remove_prefix(close + 1);
    }
    if (!line.empty() && line[0] != '$' && line[0] != '!') {  // a logger's stamp, a word
      const std::size_t space = line.find(' ');
      if (space == std::string_view::npos) continue;
      line.remove_prefix(space + 1);
    }
    auto alnum = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
    // The talker may be digits (a gateway's numeric source, $02MWV), as the reader takes it.
    bool sentence = line.size() > 6 && (line[0] == '$' || line[0] == '!') && line[6] == ',';
    for (std::size_t k = 1; sentence && k < 6; ++k) sentence = alnum(line[k]);
    sentences += sentence ? 1 : 0;
  }
  return sentences >= 1 && sentences * 4 >= lines;
}

bool FirstLineIsNotText(std::string_view line) { return line.find('\0') != std::string_view::npos; }

}  // namespace qw
