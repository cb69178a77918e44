#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/content_policy.h"

namespace {

using Kind = shell::HashSource::Kind;

const std::vector<shell::HashSource> kHashes{{Kind::Script, "'sha256-S1'"}, {Kind::Style, "'sha256-T1'"},
                                             {Kind::Script, "'sha256-S2'"}};

TEST(ContentSecurityPolicy, HashesGoWhereTheyAdmitThePagesOwnScriptsAndStyles) {
  struct Case {
    const char* policy;
    const char* completed;
  };
  const Case cases[] = {
      // The kind's own directive gets the hashes, kept in order, once each.
      {"script-src 'self'", "script-src 'self' 'sha256-S1' 'sha256-S2'"},
      {"script-src 'self' 'sha256-S2'; style-src 'self'",
       "script-src 'self' 'sha256-S2' 'sha256-S1'; style-src 'self' 'sha256-T1'"},
      // Names and keywords in any case; spacing and empty directives tidied.
      {"  SCRIPT-SRC\t'self' ;; img-src *  ;", "SCRIPT-SRC 'self' 'sha256-S1' 'sha256-S2'; img-src *"},
      // A kind without a directive of its own starts from default-src.
      {"default-src 'self' https:", "default-src 'self' https:; script-src 'self' https: 'sha256-S1' 'sha256-S2'; "
                                    "style-src 'self' https: 'sha256-T1'"},
      // Nothing restricts scripts or styles: nothing to admit.
      {"img-src 'self'", "img-src 'self'"},
      {"", ""},
      // A hash would switch 'unsafe-inline' off, and would open a lone 'none'.
      {"script-src 'self' 'UNSAFE-INLINE'; style-src 'none'", "script-src 'self' 'UNSAFE-INLINE'; style-src 'none'"},
      {"default-src 'none'", "default-src 'none'"},
      {"default-src 'unsafe-inline'; script-src 'none' 'self'",
       "default-src 'unsafe-inline'; script-src 'none' 'self' 'sha256-S1' 'sha256-S2'"},
      // Only the first of two same-named directives counts, in browsers too.
      {"script-src 'self'; script-src *", "script-src 'self' 'sha256-S1' 'sha256-S2'; script-src *"},
      // The element directive, which overrides script-src for elements.
      {"script-src-elem 'self'; default-src 'self'",
       "script-src-elem 'self' 'sha256-S1' 'sha256-S2'; default-src 'self'; script-src 'self' 'sha256-S1' "
       "'sha256-S2'; style-src 'self' 'sha256-T1'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.policy);
    EXPECT_EQ(shell::complete_content_security_policy(c.policy, kHashes), c.completed);
  }
}

TEST(ContentSecurityPolicy, NoHashesLeaveTheDirectivesAsTheyAre) {
  EXPECT_EQ(shell::complete_content_security_policy("default-src 'self'; script-src 'self'", {}),
            "default-src 'self'; script-src 'self'");
}

}  // namespace
