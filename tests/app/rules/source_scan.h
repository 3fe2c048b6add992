// Reading the project's own sources for the source rules: which files there are, and their text with
// comments (and, for `code`, string and character literals) blanked out. Blanking keeps every other
// character where it was, so offsets and line numbers still point into the file as written.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kivo::test {

struct ScannedText {
  std::string withoutComments;  // comments blanked; literals kept (include paths are literals)
  std::string code;             // comments and literals blanked
};

ScannedText scanText(std::string_view text);

struct SourceFile {
  std::string path;  // relative to the source tree, with '/' separators, e.g. "app/core/auth/x.cpp"
  ScannedText text;
};

// Every .h and .cpp under the given folders of `sourceDir`, sorted by path.
std::vector<SourceFile> sourceFiles(const std::string& sourceDir, const std::vector<std::string>& folders);

// The 1-based line of `offset` in `text`.
int lineAt(std::string_view text, std::size_t offset);

}  // namespace kivo::test
