#include "co_await_shape.h"

#include <cctype>
#include <regex>

namespace kivo::test {
namespace {

bool isWordChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

bool opens(char c) {
  return c == '(' || c == '[' || c == '{';
}
bool closes(char c) {
  return c == ')' || c == ']' || c == '}';
}

// The statement around `at`: back to the previous ';', '{' or '}' outside brackets, forward to the ';'
// (or the '{' of a block) that ends it.
std::pair<std::size_t, std::size_t> statementAround(const std::string& code, std::size_t at) {
  std::size_t begin = at;
  int depth = 0;
  while (begin > 0) {
    const char c = code[begin - 1];
    if (closes(c) && c != '}') ++depth;
    if (c == '(' || c == '[') depth = depth > 0 ? depth - 1 : 0;
    if (depth == 0 && (c == ';' || c == '{' || c == '}')) break;
    --begin;
  }
  std::size_t end = at;
  depth = 0;
  for (; end < code.size(); ++end) {
    const char c = code[end];
    if (depth <= 0 && (c == ';' || c == '{')) break;
    if (opens(c)) ++depth;
    if (closes(c)) --depth;
  }
  return {begin, end};
}

// What is wrong with the arguments between the brackets at [open, close], or "" when they are named values.
std::string argumentFault(const std::string& code, std::size_t open, std::size_t close) {
  for (std::size_t i = open + 1; i < close; ++i) {
    const char c = code[i];
    if (c == '"' || c == '\'') return "a literal among the awaited call's arguments";
    if (c == '{') return "a braced temporary among the awaited call's arguments";
    if (c == '(') {
      std::size_t nameEnd = i;
      while (nameEnd > open + 1 && code[nameEnd - 1] == ' ') --nameEnd;
      std::size_t nameBegin = nameEnd;
      while (nameBegin > open + 1 && (isWordChar(code[nameBegin - 1]) || code[nameBegin - 1] == ':'))
        --nameBegin;
      if (code.compare(nameBegin, nameEnd - nameBegin, "std::move") != 0) {
        return "a call among the awaited call's arguments";
      }
    }
  }
  return {};
}

// The index of the bracket that closes the one at `open`.
std::size_t matching(const std::string& code, std::size_t open) {
  int depth = 0;
  for (std::size_t i = open; i < code.size(); ++i) {
    if (opens(code[i])) ++depth;
    if (closes(code[i]) && --depth == 0) return i;
  }
  return code.size();
}

// The awaited operand is a postfix expression: names, '::', '.', '->', a leading '*' and bracket groups.
std::string operandFault(const std::string& code, std::size_t from) {
  std::size_t i = from;
  while (i < code.size()) {
    const char c = code[i];
    if (std::isspace(static_cast<unsigned char>(c)) != 0 || isWordChar(c) || c == '*' || c == '.' ||
        c == ':') {
      ++i;
    } else if (c == '-' && i + 1 < code.size() && code[i + 1] == '>') {
      i += 2;
    } else if (opens(c)) {
      const std::size_t close = matching(code, i);
      if (std::string fault = argumentFault(code, i, close); !fault.empty()) return fault;
      i = close + 1;
    } else {
      break;
    }
  }
  return {};
}

}  // namespace

std::vector<CoAwaitFault> coAwaitFaults(const std::string& code) {
  std::vector<CoAwaitFault> faults;
  static const std::regex keyword(R"(\bco_await\b)");
  for (auto it = std::sregex_iterator(code.begin(), code.end(), keyword); it != std::sregex_iterator();
       ++it) {
    const auto at = static_cast<std::size_t>(it->position());
    // The declaration of an awaitable's own operator is no await.
    const std::size_t before = code.find_last_not_of(" \t\n", at == 0 ? 0 : at - 1);
    if (before != std::string::npos && before >= 7 && code.compare(before - 7, 8, "operator") == 0) continue;
    const auto [begin, end] = statementAround(code, at);
    if (code.find('?', begin) < end) {
      faults.push_back({at, "a conditional in the statement that awaits"});
      continue;
    }
    if (std::string fault = operandFault(code, at + it->length()); !fault.empty()) {
      faults.push_back({at, std::move(fault)});
    }
  }
  return faults;
}

}  // namespace kivo::test
