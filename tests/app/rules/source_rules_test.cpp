// Rules about the client's own sources that a review would otherwise have to remember: core is a kit the
// features use and never includes them; screens reach the service only through controllers and request
// holders; nothing in the product runs a nested event loop.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "co_await_shape.h"
#include "source_scan.h"

namespace kivo::test {
namespace {

struct Hit {
  std::string where;  // "path:line"
  std::string text;   // the line as written
};

std::string lineText(const std::string& text, std::size_t offset) {
  const std::size_t start = text.rfind('\n', offset) == std::string::npos ? 0 : text.rfind('\n', offset) + 1;
  const std::size_t end = text.find('\n', offset);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Every match of `pattern` in the chosen form of the files that `applies` selects.
template <typename Select, typename Applies>
std::vector<Hit> find(const std::vector<SourceFile>& files, const std::regex& pattern, Select form,
                      Applies applies) {
  std::vector<Hit> hits;
  for (const SourceFile& file : files) {
    if (!applies(file.path)) continue;
    const std::string& text = form(file.text);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator();
         ++it) {
      const auto offset = static_cast<std::size_t>(it->position());
      // Shown with its literals, as written (only comments blanked).
      hits.push_back({file.path + ":" + std::to_string(lineAt(text, offset)),
                      lineText(file.text.withoutComments, offset)});
    }
  }
  return hits;
}

std::string listed(const std::vector<Hit>& hits) {
  std::string out;
  for (const Hit& hit : hits) out += "  " + hit.where + ": " + hit.text + "\n";
  return out;
}

const std::string& withoutComments(const ScannedText& t) {
  return t.withoutComments;
}
const std::string& code(const ScannedText& t) {
  return t.code;
}

bool startsWith(const std::string& s, const std::string& prefix) {
  return s.rfind(prefix, 0) == 0;
}

// Runs of blanks shown as one, so the table reads as the text would.
std::string squeezed(const std::string& text) {
  return std::regex_replace(text, std::regex(" +"), " ");
}

TEST(SourceScan, BlanksCommentsAndLiteralsButKeepsLines) {
  struct Case {
    const char* name;
    std::string text;
    std::string withoutComments;  // squeezed
    std::string code;             // squeezed
  };
  const std::vector<Case> cases = {
      {"line comment", "a(); // b->exec()\nc();", "a(); \nc();", "a(); \nc();"},
      {"block comment over lines", "x /* y\nz */ w", "x \n w", "x \n w"},
      {"string keeps its quotes", "f(\"->exec()\");", "f(\"->exec()\");", "f(\" \");"},
      {"escaped quote stays inside", R"(s = "a\"b"; t)", R"(s = "a\"b"; t)", R"(s = " "; t)"},
      {"comment marker inside a string", "s = \"// no\"; k", "s = \"// no\"; k", "s = \" \"; k"},
      {"character literal", "c = '\"'; d", "c = '\"'; d", "c = ' '; d"},
      {"digit separator", "n = 1'000; m", "n = 1'000; m", "n = 1'000; m"},
      {"raw string", "r = R\"(a\n\"b)\"; q", "r = R\"(a\n\"b)\"; q", "r = R\" \n \"; q"},
  };
  for (const Case& c : cases) {
    const ScannedText scanned = scanText(c.text);
    EXPECT_EQ(scanned.code.size(), c.text.size()) << c.name;
    EXPECT_EQ(squeezed(scanned.withoutComments), c.withoutComments) << c.name;
    EXPECT_EQ(squeezed(scanned.code), c.code) << c.name;
  }
  EXPECT_EQ(lineAt("a\nb\nc", 4), 3);
}

class SourceRules : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    files_ = new std::vector<SourceFile>(sourceFiles(KIVO_SOURCE_DIR, {"app", "runner"}));
  }
  static void TearDownTestSuite() {
    delete files_;
    files_ = nullptr;
  }
  static const std::vector<SourceFile>& files() { return *files_; }

 private:
  static inline std::vector<SourceFile>* files_ = nullptr;
};

TEST_F(SourceRules, SeesTheSources) {
  // A wrong source directory would make every rule pass on nothing.
  const auto& all = files();
  EXPECT_TRUE(
      std::any_of(all.begin(), all.end(), [](const SourceFile& f) { return f.path == "app/kivo_app.cpp"; }));
}

TEST_F(SourceRules, CoreNeverIncludesFeatures) {
  const std::regex include(R"(#\s*include\s*["<]features/)");
  const auto hits = find(files(), include, withoutComments,
                         [](const std::string& path) { return startsWith(path, "app/core/"); });
  EXPECT_TRUE(hits.empty()) << "core is a kit the features use; these files include a feature:\n"
                            << listed(hits);
}

TEST_F(SourceRules, ScreensReachTheServiceThroughControllers) {
  // Widgets get data from controllers and request holders, which own the loading, error and alive logic.
  const std::regex api(R"(\bapiClientProvider\b)");
  const auto hits = find(files(), api, code, [](const std::string& path) {
    return path.find("/ui/") != std::string::npos || startsWith(path, "app/core/components/");
  });
  EXPECT_TRUE(hits.empty()) << "widgets that read the API client themselves:\n" << listed(hits);
}

TEST_F(SourceRules, NoNestedEventLoopsInTheProduct) {
  // exec() on a dialog, message box, menu or event loop, the static dialog shortcuts built on it, and the
  // blocking waits of QProcess: each runs or stalls the event loop inside a handler. The runner's one
  // application loop is the only exec().
  const std::regex blocking(
      R"((\.|->)\s*exec\s*\(|\bQEventLoop\b|\bwaitFor(Started|Finished|ReadyRead|BytesWritten)\s*\()"
      R"(|\bQ(FileDialog|MessageBox|InputDialog|ColorDialog|FontDialog)::(get\w+|question|information|warning|critical|about)\s*\()"
      R"(|\bQProcess::execute\s*\()");
  std::vector<Hit> hits;
  for (Hit& hit : find(files(), blocking, code, [](const std::string&) { return true; })) {
    const bool applicationLoop =
        startsWith(hit.where, "runner/main.cpp:") && hit.text.find("application.exec()") != std::string::npos;
    if (!applicationLoop) hits.push_back(std::move(hit));
  }
  EXPECT_TRUE(hits.empty()) << "dialogs open with open() or showDialog(); these lines wait in place:\n"
                            << listed(hits);
}

TEST(CoAwaitShape, FindsConditionalsAndTemporariesAroundAwaits) {
  struct Case {
    const char* name;
    std::string text;
    std::string reason;  // empty: allowed
  };
  const std::vector<Case> cases = {
      {"named argument", "x = co_await api->get(path);", ""},
      {"moved task", "r = co_await std::move(task);", ""},
      {"dereferenced completion", "co_return co_await *done;", ""},
      {"chained provider read", "co_await container->read(authProvider)->restoreSession();", ""},
      {"result used after the await", "d = (co_await api->get(path)).value(QStringLiteral(\"data\"));", ""},
      {"conditional outside the statement", "const QString p = c ? a : b;\nco_await api->get(p);", ""},
      {"an awaitable's own operator", "auto operator co_await() { return Awaiter{this}; }", ""},
      {"conditional in an earlier block", "if (c) { x = c ? a : b; }\nco_await f(x);", ""},
      {"conditional argument", "co_await login(u, p, w ? s : QString());", "conditional"},
      {"conditional around the await", "ok = c ? co_await a(x) : false;", "conditional"},
      {"conditional in an enclosing call", "const QJsonObject u = need(\n    co_await api->get(c ? p : q));",
       "conditional"},
      {"string literal argument", "co_await api->get(QStringLiteral(\"/me\"));", "call"},
      {"plain literal", "co_await post(\"/logout\", body);", "literal"},
      {"task built in the arguments", "r = co_await withTimeLimit(c->find(id, true), kLimit);", "call"},
      {"braced body", "co_await api->post(path, QJsonObject{});", "braced"},
      {"temporary method call on the operand", "co_await api->get(p).then(QString());", "call"},
  };
  for (const Case& c : cases) {
    const std::vector<CoAwaitFault> faults = coAwaitFaults(scanText(c.text).code);
    if (c.reason.empty()) {
      EXPECT_TRUE(faults.empty()) << c.name << ": " << (faults.empty() ? "" : faults.front().reason);
    } else {
      ASSERT_EQ(faults.size(), 1U) << c.name;
      EXPECT_NE(faults.front().reason.find(c.reason), std::string::npos)
          << c.name << ": " << faults.front().reason;
    }
  }
}

TEST(SourceRulesCoroutines, AwaitsHoldNoConditionalAndNoTemporary) {
  std::string found;
  for (const SourceFile& file : sourceFiles(KIVO_SOURCE_DIR, {"app", "runner", "tools"})) {
    for (const CoAwaitFault& fault : coAwaitFaults(file.text.code)) {
      found += "  " + file.path + ":" + std::to_string(lineAt(file.text.code, fault.offset)) + ": " +
               fault.reason + "\n";
    }
  }
  EXPECT_TRUE(found.empty()) << "compute the value into a named local before the co_await:\n" << found;
}

}  // namespace
}  // namespace kivo::test
