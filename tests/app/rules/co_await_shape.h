// The shape of co_await expressions: a compiler this code base met (GCC 12) destroyed the temporaries of
// both branches of a conditional inside a statement that awaits, one of them twice, which freed a typed
// QString under the sign-in form. So a statement that awaits holds no conditional, and the awaited call
// is given named values only (no literal, no call other than std::move, no braced temporary), which keeps
// every temporary out of the suspended expression whatever the compiler.
#pragma once

#include <string>
#include <vector>

namespace kivo::test {

struct CoAwaitFault {
  std::size_t offset;  // of the co_await
  std::string reason;
};

// `code` is source text with comments and literals blanked as scanText() does (quotes kept).
std::vector<CoAwaitFault> coAwaitFaults(const std::string& code);

}  // namespace kivo::test
