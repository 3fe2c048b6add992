/*
 * Turns project source files into text that the source rules can match with regular expressions.
 * scanText makes two blanked copies of the same length as the input, so offsets found in either
 * copy still map to the file as written and lineAt can turn them into line numbers. sourceFiles
 * reads each .h and .cpp under the given folders through scanText.
 */
#include "source_scan.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace kivo::test {
namespace {

// Blanks text[from, to) except line breaks, so lines keep their numbers.
void blank(std::string& text, std::size_t from, std::size_t to) {
  // Bounded by the text's size as well, so an end past the last character blanks no further.
  for (std::size_t i = from; i < to && i < text.size(); ++i) {
    if (text[i] != '\n') text[i] = ' ';
  }
}

}  // namespace

// One pass from left to right. Comments are blanked in both copies, and literals only in `code`,
// where their quotes stay. The first opener found decides the span, so a "//" inside a string is
// not taken for a comment.
ScannedText scanText(std::string_view input) {
  ScannedText out{std::string(input), std::string(input)};
  const std::size_t n = input.size();
  std::size_t i = 0;
  while (i < n) {
    const char c = input[i];
    const char next = i + 1 < n ? input[i + 1] : '\0';
    if (c == '/' && next == '/') {
      std::size_t end = input.find('\n', i);
      if (end == std::string_view::npos) end = n;
      blank(out.withoutComments, i, end);
      blank(out.code, i, end);
      i = end;
    } else if (c == '/' && next == '*') {
      std::size_t end = input.find("*/", i + 2);
      end = end == std::string_view::npos ? n : end + 2;
      blank(out.withoutComments, i, end);
      blank(out.code, i, end);
      i = end;
    } else if (c == 'R' && next == '"' &&
               (i == 0 || !std::isalnum(static_cast<unsigned char>(input[i - 1])))) {
      // R"delim( ... )delim"
      const std::size_t open = input.find('(', i + 2);
      if (open == std::string_view::npos) break;
      // The closing sequence repeats the delimiter written between R" and '('. For example,
      // R"x(...)x" ends at )x" and not at the first )".
      const std::string close = ")" + std::string(input.substr(i + 2, open - i - 2)) + "\"";
      std::size_t end = input.find(close, open);
      end = end == std::string_view::npos ? n : end + close.size();
      // Blanks from just after R" up to, but not including, the final quote. So R"(a, a line
      // break, "b)" becomes R", blanks with the line break kept, and the closing quote.
      blank(out.code, i + 2, end - 1);
      i = end;
    } else if (c == '"' ||
               (c == '\'' && !(i > 0 && std::isxdigit(static_cast<unsigned char>(input[i - 1]))))) {
      // A literal up to its unescaped closing quote (a quote after a hex digit is a digit separator).
      std::size_t j = i + 1;
      while (j < n && input[j] != c && input[j] != '\n') j += input[j] == '\\' ? 2 : 1;
      // A backslash skips the character after it, and a line break ends an unterminated literal.
      // Then i = j + 1 steps past the closing quote.
      blank(out.code, i + 1, std::min(j, n));
      i = j + 1;
    } else {
      ++i;
    }
  }
  return out;
}

std::vector<SourceFile> sourceFiles(const std::string& sourceDir, const std::vector<std::string>& folders) {
  namespace fs = std::filesystem;
  std::vector<SourceFile> files;
  const fs::path root(sourceDir);
  for (const std::string& folder : folders) {
    // Walks each folder recursively. An entry is read only if it is a regular file ending in .h or
    // .cpp.
    for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
      const std::string ext = entry.path().extension().string();
      if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::ostringstream text;
      text << in.rdbuf();
      files.push_back({fs::relative(entry.path(), root).generic_string(), scanText(text.str())});
    }
  }
  // Sorting makes the order of files, and so the order of reported hits, independent of the
  // directory iteration order.
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
  return files;
}

int lineAt(std::string_view text, std::size_t offset) {
  return 1 + static_cast<int>(std::count(text.begin(), text.begin() + std::min(offset, text.size()), '\n'));
}

}  // namespace kivo::test
