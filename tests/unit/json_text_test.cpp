#include "shell/json_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(JsonQuote, EscapesWhatJsonAndScriptsRequireAndKeepsUtf8) {
  struct Case {
    std::string text;
    std::string json;
  };
  const std::vector<Case> cases{
      {"draw", R"("draw")"},
      {"", R"("")"},
      {R"(a"b)", R"("a\"b")"},
      {R"(a\b)", R"("a\\b")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\x01\x1f\x00", 3), R"("\u0001\u001f\u0000")"},
      {"\x7f/", "\"\x7f/\""},
      {"zoné ✓", "\"zoné ✓\""},
      {"</script>", R"("\u003c/script>")"},
      {"a\u2028b\u2029c", R"("a\u2028b\u2029c")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(shell::json_quote(c.text), c.json);
  }
}

}  // namespace
