/*
 * Tests the embedded-asset layer end to end. It covers the compiled-in page table and the provider
 * that brotli-decodes it, and how serve_app_asset turns a request into a file, a MIME type and a
 * content security policy. It also tests the perfect-hash layout and script-hash helpers the
 * generator uses, and the generator executable itself. Real pages are checked against the files in
 * the UI folder on disk. FixtureTable builds small tables in the same layout from hand-made
 * entries, and local helpers compress, decode and hash through the libraries directly, so the code
 * under test never confirms its own output.
 */
#include <brotli/decode.h>
#include <brotli/encode.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "embedded_asset_record.h"
#include "perfect_hash_layout.h"
#include "script_hash.h"
#include "shell/assets.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Root of the UI source folder, supplied by the build; every asset key names a file under it.
const fs::path kUiDir = QUILLFERN_UI_DIR;

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return {std::istreambuf_iterator<char>(in), {}};
}

// Keys start with "/", so the first character is dropped to get a path relative to kUiDir:
// "/overlay.js" becomes kUiDir/"overlay.js". The key must be non-empty, or substr(1) throws
// out_of_range.
std::string read_ui_file(std::string_view key) { return read_bytes(kUiDir / key.substr(1)); }

std::set<std::string> ui_keys() {
  std::set<std::string> keys;
  for (const auto& entry : fs::recursive_directory_iterator(kUiDir)) {
    // Builds keys in the table's form, a leading slash and forward slashes from generic_string, so
    // nested files compare equal to table keys; directories are skipped.
    if (entry.is_regular_file()) keys.insert("/" + entry.path().lexically_relative(kUiDir).generic_string());
  }
  return keys;
}

std::vector<std::uint8_t> brotli(std::string_view text) {
  // The buffer gets brotli's worst-case bound so compression cannot run out of room; size is
  // in/out and holds the real length on return, hence the resize.
  std::size_t size = BrotliEncoderMaxCompressedSize(text.size());
  std::vector<std::uint8_t> out(size);
  // Quality 5 with a window log of 22 in generic mode; the tests only need a valid stream, since
  // decoding is what they check.
  EXPECT_TRUE(BrotliEncoderCompress(5, 22, BROTLI_MODE_GENERIC, text.size(),
                                    reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data()));
  out.resize(size);
  return out;
}

// Decoded by the library's one-shot call rather than the provider's stream
// loop, so a fault in that loop cannot hide a fault in the stored bytes.
std::string brotli_one_shot(std::span<const std::uint8_t> stream, std::size_t expected_size) {
  // One spare byte beyond the expected size lets an overlong stream show up as a wrong length or a
  // failed decode, rather than fitting exactly.
  std::string out(expected_size + 1, '\0');
  std::size_t size = out.size();
  EXPECT_EQ(BrotliDecoderDecompress(stream.size(), stream.data(), &size, reinterpret_cast<std::uint8_t*>(out.data())),
            BROTLI_DECODER_RESULT_SUCCESS);
  out.resize(size);
  return out;
}

// Returns the SHA-256 digest in base64, the body of a 'sha256-...' hash source. 32 bytes give 44
// characters ending in one "=" pad, so the quoted source is 8 + 44 + 1 = 53 characters.
std::string sha256_base64(std::string_view bytes) {
  GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(checksum, reinterpret_cast<const guchar*>(bytes.data()), static_cast<gssize>(bytes.size()));
  std::array<guint8, 32> digest{};
  // In/out length for g_checksum_get_digest: it must be at least the digest size on entry and
  // holds the bytes written on return.
  gsize length = digest.size();
  g_checksum_get_digest(checksum, digest.data(), &length);
  g_checksum_free(checksum);
  // g_base64_encode allocates, so the result is copied into a std::string before g_free.
  gchar* encoded = g_base64_encode(digest.data(), length);
  std::string out(encoded);
  g_free(encoded);
  return out;
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  // The next search starts after the inserted text, so a replacement is never rescanned. With
  // "\r\n" to "\n", "a\r\nb\r\n" matches at 1, becomes "a\nb\r\n", then matches at 3 and becomes
  // "a\nb\n".
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// A hand-made table in the generator's layout, for rules that the three real
// pages cannot show.
struct Stored {
  std::string key;
  std::vector<std::uint8_t> bytes;
};
Stored text(std::string key, std::string_view body) { return {std::move(key), brotli(body)}; }
Stored raw(std::string key, std::vector<std::uint8_t> bytes) { return {std::move(key), std::move(bytes)}; }

// Owns every vector the asset and page-hash tables are built from. Copying is disabled, and
// provider() passes the addresses of table_ and page_table_, so a FixtureTable must outlive each
// provider it makes.
class FixtureTable {
 public:
  explicit FixtureTable(std::vector<Stored> stored, std::vector<shell::HashSource> global = {},
                        std::vector<std::pair<std::string, std::vector<shell::HashSource>>> pages = {})
      : stored_(std::move(stored)), global_(std::move(global)), pages_(std::move(pages)) {
    std::vector<std::string> keys;
    for (const Stored& s : stored_) keys.push_back(s.key);
    // value() throws if the layout is refused, so fixture keys must be unique and non-empty.
    const auto layout = quillfern::tools::build_perfect_hash_layout(keys).value();
    // key_in_slot[i] is the index in stored_ of the key placed in slot i, so slots_ ends up in
    // probe order rather than input order.
    for (const std::size_t k : layout.key_in_slot) slots_.push_back({stored_[k].key, stored_[k].bytes});
    displacements_ = layout.displacements;
    table_ = {layout.seed, displacements_, slots_};

    std::vector<std::string> page_keys;
    for (const auto& [key, sources] : pages_) page_keys.push_back(key);
    // The page-hash table gets its own layout. With no pages the key list is empty, a size the
    // layout test shows is accepted.
    const auto page_layout = quillfern::tools::build_perfect_hash_layout(page_keys).value();
    for (const std::size_t k : page_layout.key_in_slot) page_slots_.push_back({pages_[k].first, pages_[k].second});
    page_displacements_ = page_layout.displacements;
    page_table_ = {page_layout.seed, page_displacements_, page_slots_};
  }
  FixtureTable(const FixtureTable&) = delete;
  FixtureTable& operator=(const FixtureTable&) = delete;

  // The record passed holds the asset table, the global hashes and the page-hash table, in that
  // order.
  shell::AssetProvider provider() const { return shell::provide_embedded_assets({&table_, global_, &page_table_}); }

 private:
  std::vector<Stored> stored_;
  std::vector<shell::HashSource> global_;
  std::vector<std::pair<std::string, std::vector<shell::HashSource>>> pages_;
  std::vector<shell::AssetEntry> slots_;
  std::vector<std::uint32_t> displacements_;
  shell::AssetTable table_;
  std::vector<shell::PageHashes> page_slots_;
  std::vector<std::uint32_t> page_displacements_;
  shell::PageHashTable page_table_;
};

// A provider over the record compiled into the program from the real UI folder.
shell::AssetProvider embedded() { return shell::provide_embedded_assets(quillfern::embedded_asset_record()); }

// Covers only the extensions the three real pages use; any other key yields "".
std::string expected_mime(std::string_view key) {
  if (key.ends_with(".html")) return "text/html; charset=utf-8";
  if (key.ends_with(".js")) return "text/javascript; charset=utf-8";
  return "";
}

// --- the compiled-in pages ---------------------------------------------------

TEST(EmbeddedPages, TableHoldsEveryUiFileDecodingToItsExactBytes) {
  const shell::AssetProvider provider = embedded();
  provider.setup();

  std::set<std::string> keys;
  // iter() yields each key with its stored compressed bytes. Each body is checked twice: through
  // the provider and through the independent one-shot decode.
  for (const auto& [key, compressed] : provider.iter()) {
    SCOPED_TRACE(std::string(key));
    keys.emplace(key);
    const std::string file = read_ui_file(key);
    EXPECT_EQ(provider.get(key), file);
    EXPECT_EQ(brotli_one_shot(compressed, file.size()), file);
  }
  // The program serves exactly these pages: a page lost from ui/, or a stray
  // file left there, fails here.
  EXPECT_EQ(keys, (std::set<std::string>{"/index.html", "/overlay.js", "/settings.html"}));
  // Also compares the table against the folder listing, so the literal set above and the disk
  // cannot drift apart.
  EXPECT_EQ(keys, ui_keys());
}

TEST(EmbeddedPages, EveryTextIsUtf8WithoutBomAndEveryLineEndsInCrLf) {
  const shell::AssetProvider provider = embedded();
  for (const auto& [key, compressed] : provider.iter()) {
    SCOPED_TRACE(std::string(key));
    const std::string body = provider.get(key).value_or("");
    // value_or("") followed by the non-empty check also fails when get finds nothing.
    ASSERT_FALSE(body.empty());
    EXPECT_TRUE(g_utf8_validate(body.data(), static_cast<gssize>(body.size()), nullptr));
    // The three bytes of the UTF-8 byte order mark.
    EXPECT_FALSE(body.starts_with("\xEF\xBB\xBF"));
    EXPECT_TRUE(body.ends_with("\r\n"));
    // Every LF must follow a CR; the at > 0 guard keeps an LF at byte 0 from reading before the
    // string.
    for (std::size_t at = body.find('\n'); at != std::string::npos; at = body.find('\n', at + 1)) {
      ASSERT_TRUE(at > 0 && body[at - 1] == '\r') << "bare LF at byte " << at;
    }
  }
}

TEST(EmbeddedPages, OverlayScriptHashIsOverItsTextWithLfLineEnds) {
  const shell::EmbeddedAssetRecord record = quillfern::embedded_asset_record();
  ASSERT_EQ(record.global_hashes.size(), 1u);
  const shell::HashSource hash = record.global_hashes[0];
  EXPECT_EQ(hash.kind, shell::HashSource::Kind::Script);
  // 53 is 8 for "'sha256-", 44 base64 characters for a 32-byte digest, and 1 for the closing
  // quote.
  EXPECT_EQ(hash.value.size(), 53u);
  EXPECT_TRUE(hash.value.starts_with("'sha256-"));
  EXPECT_TRUE(hash.value.ends_with("='"));

  const std::string script = read_ui_file("/overlay.js");
  // The file on disk has CRLF line ends, but the hash is taken over the text with each CRLF folded
  // to LF.
  EXPECT_EQ(hash.value, "'sha256-" + sha256_base64(replace_all(script, "\r\n", "\n")) + "'");

  // No page has hashes of its own: every page gets exactly the global ones.
  ASSERT_NE(record.page_hashes, nullptr);
  EXPECT_TRUE(record.page_hashes->slots.empty());
  for (const char* page : {"/index.html", "/settings.html"}) {
    // csp_hashes on a real page returns only the global entry, so its value must equal the
    // record's single hash.
    const auto sources = embedded().csp_hashes(page);
    ASSERT_EQ(sources.size(), 1u) << page;
    EXPECT_EQ(sources[0].value, hash.value);
  }
}

TEST(EmbeddedPages, AbsentKeysAndCaseVariantsAreNotFound) {
  const shell::AssetProvider provider = embedded();
  // The "s" suffix keeps the embedded NUL in "/index.html\0", a 12-byte key, so lookup must
  // compare full lengths rather than stop at the NUL.
  for (const std::string& key : {"/INDEX.HTML"s, "/Index.html"s, "/Overlay.js"s, "index.html"s, "/index.htm"s,
                                "/index.html "s, "/index.html\0"s, "/"s, ""s, "/missing.css"s}) {
    EXPECT_EQ(provider.get(key), std::nullopt) << key;
  }
}

// --- serving -----------------------------------------------------------------

TEST(ServeAppAsset, RequestsOfTheEmbeddedPagesFindTheirFile) {
  struct Case {
    std::string_view request;
    std::string_view key;
  };
  // Unknown requests never fail: anything that resolves to no file is answered with "/index.html".
  const Case cases[] = {
      {"", "/index.html"},                 // bare origin
      {"/", "/index.html"},
      {"index.html", "/index.html"},
      {"/index.html", "/index.html"},
      {"/settings", "/settings.html"},
      {"/settings/", "/settings.html"},
      {"/settings.html", "/settings.html"},
      {"/overlay.js", "/overlay.js"},
      {"/overlay.js/", "/overlay.js"},     // one trailing slash dropped
      {"/overlay.js//", "/index.html"},    // ...but only one
      {"/overlay%2Ejs", "/overlay.js"},
      {"/%6fverlay%2ejs", "/overlay.js"},  // lower-case hex too
      {"/missing.css", "/index.html"},
      {"/Settings", "/index.html"},        // case counts
      {"/overlay", "/index.html"},
  };
  const shell::AssetProvider provider = embedded();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.request));
    const shell::ServedAsset served = shell::serve_app_asset(provider, c.request);
    EXPECT_EQ(served.key, c.key);
    EXPECT_EQ(served.mime_type, expected_mime(c.key));
    // Each resolved body must equal its file on disk byte for byte.
    EXPECT_EQ(served.body, read_ui_file(c.key));
  }
}

class ServeFromFixture : public ::testing::Test {
 protected:
  // "/raw" sits beside "/raw.html", and "/docs.html" beside "/docs/index.html". This makes the
  // order of candidates observable: the exact path beats ".html", and ".html" beats "/index.html".
  FixtureTable table_{{text("/index.html", "home"), text("/raw", "raw"), text("/raw.html", "raw page"),
                       text("/docs.html", "docs page"), text("/docs/index.html", "docs folder"),
                       text("/guide/index.html", "guide folder"), text("/100%", "literal percent"),
                       text("/a%zz", "literal bad escape"), text("/caf\xC3\xA9.html", "cafe"),
                       text("/theme.dark.css", "css"), text("/pic.SVG", "svg"), text("/blob", "blob"),
                       text("/dir.v2/file", "file")}};
};

TEST_F(ServeFromFixture, CandidatesAreTriedInOrderAfterUnslashingAndDecoding) {
  struct Case {
    std::string_view request;
    std::string_view key;
    std::string_view body;
  };
  // Trace for "/caf%C3%A9": the path decodes to the bytes "/caf\xC3\xA9", which is not a key, so
  // the ".html" candidate matches. "/100%25" decodes to "/100%". "/%" stays literal, matches
  // nothing, and falls back to "/index.html".
  const Case cases[] = {
      {"/raw", "/raw", "raw"},                          // the path itself first
      {"/docs", "/docs.html", "docs page"},             // then + ".html"
      {"/docs/", "/docs.html", "docs page"},
      {"/guide", "/guide/index.html", "guide folder"},  // then + "/index.html"
      {"/guide/", "/guide/index.html", "guide folder"},
      {"/100%", "/100%", "literal percent"},            // malformed escapes stay literal
      {"/a%zz", "/a%zz", "literal bad escape"},
      {"/100%25", "/100%", "literal percent"},
      {"/caf%C3%A9", "/caf\xC3\xA9.html", "cafe"},      // escapes decode to bytes
      {"/%", "/index.html", "home"},
      {"/nothing/here", "/index.html", "home"},
  };
  const shell::AssetProvider provider = table_.provider();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.request));
    const shell::ServedAsset served = shell::serve_app_asset(provider, c.request);
    EXPECT_EQ(served.key, c.key);
    EXPECT_EQ(served.body, c.body);
  }
}

TEST_F(ServeFromFixture, MimeTypeFollowsTheAnsweringKey) {
  struct Case {
    std::string_view request;
    std::string_view mime;
  };
  // The extension is matched case-insensitively ("/pic.SVG" gives SVG), and only in the final path
  // segment; keys with no extension get application/octet-stream.
  const Case cases[] = {
      {"/docs", "text/html; charset=utf-8"},  // the key's extension, not the request's
      {"/theme.dark.css", "text/css; charset=utf-8"},
      {"/pic.SVG", "image/svg+xml"},
      {"/blob", "application/octet-stream"},
      {"/dir.v2/file", "application/octet-stream"},  // a dot in a folder name is no extension
  };
  const shell::AssetProvider provider = table_.provider();
  for (const Case& c : cases) {
    EXPECT_EQ(shell::serve_app_asset(provider, c.request).mime_type, c.mime) << c.request;
  }
}

// --- the provider ------------------------------------------------------------

TEST(AssetProvider, OnlyExactlyOneWholeStreamDecodes) {
  // Dropping the last byte leaves a stream that ends early.
  std::vector<std::uint8_t> truncated = brotli("some text that compresses");
  truncated.pop_back();
  // A trailing zero byte follows an otherwise complete stream, so the decoder must also reject
  // extra input.
  std::vector<std::uint8_t> padded = brotli("some text");
  padded.push_back(0);
  std::string big;
  // Appends varying numbered CRLF lines until the text reaches 1 << 20 = 1,048,576 bytes.
  for (int i = 0; big.size() < (1u << 20); ++i) big += "line " + std::to_string(i * 7919 % 100003) + "\r\n";

  // "/empty" stores no bytes at all, which is not a valid stream, while "/zero" stores brotli of
  // "" and must decode to an empty body.
  const FixtureTable table{{text("/index.html", "home"), raw("/garbage", {0xff, 0xfe, 0xfd, 0xfc}),
                            raw("/empty", {}), raw("/truncated", truncated), raw("/padded", padded),
                            text("/big", big), text("/zero", "")}};
  const shell::AssetProvider provider = table.provider();
  for (const char* key : {"/garbage", "/empty", "/truncated", "/padded"}) {
    EXPECT_EQ(provider.get(key), std::nullopt) << key;
    // A stream that fails to decode counts as absent, so serving it falls back to the home page.
    EXPECT_EQ(shell::serve_app_asset(provider, key).key, "/index.html") << key;
  }
  EXPECT_EQ(provider.get("/big"), big);  // many output chunks
  EXPECT_EQ(provider.get("/zero"), "");
}

TEST(AssetProvider, PageHashesFollowTheGlobalOnes) {
  const shell::HashSource global{shell::HashSource::Kind::Script, "'sha256-global'"};
  const shell::HashSource own{shell::HashSource::Kind::Style, "'sha256-own'"};
  // The three arguments are the stored entries, the global hashes, and per-page hash lists keyed
  // by page.
  const FixtureTable table{{text("/index.html", "home")}, {global}, {{"/settings.html", {own}}}};
  const shell::AssetProvider provider = table.provider();

  const auto values = [&](std::string_view page) {
    std::vector<std::string_view> out;
    for (const shell::HashSource& h : provider.csp_hashes(page)) out.push_back(h.value);
    return out;
  };
  // The global hashes come first, then the page's own, each keeping its kind.
  EXPECT_EQ(values("/settings.html"), (std::vector<std::string_view>{global.value, own.value}));
  EXPECT_EQ(provider.csp_hashes("/settings.html")[1].kind, shell::HashSource::Kind::Style);
  EXPECT_EQ(values("/index.html"), std::vector<std::string_view>{global.value});
  // Page lookup is case-sensitive, so "/Settings.html" gets only the global list.
  EXPECT_EQ(values("/Settings.html"), std::vector<std::string_view>{global.value});
}

TEST(ServeAppAsset, OnlyPagesCarryTheConfiguredPolicyWithTheirHashes) {
  const shell::HashSource script{shell::HashSource::Kind::Script, "'sha256-global'"};
  const shell::HashSource own{shell::HashSource::Kind::Script, "'sha256-own'"};
  const FixtureTable table{{text("/index.html", "home"), text("/settings.html", "s"), text("/app.js", "js")},
                           {script},
                           {{"/settings.html", {own}}}};
  const shell::AssetProvider provider = table.provider();
  const std::optional<std::string> policy = "default-src 'self'";

  // Hashes are appended after the configured policy as "; script-src 'self'" plus each source. "/"
  // resolves to "/index.html", which has only the global hash.
  EXPECT_EQ(shell::serve_app_asset(provider, "/", policy).content_security_policy,
            "default-src 'self'; script-src 'self' 'sha256-global'");
  EXPECT_EQ(shell::serve_app_asset(provider, "/settings", policy).content_security_policy,
            "default-src 'self'; script-src 'self' 'sha256-global' 'sha256-own'");
  // A request that falls back to "/index.html" gets that page's policy, not none.
  EXPECT_EQ(shell::serve_app_asset(provider, "/missing%zz", policy).content_security_policy,
            "default-src 'self'; script-src 'self' 'sha256-global'");
  // "/app.js" is not a page, so no policy is attached even when one is configured.
  EXPECT_EQ(shell::serve_app_asset(provider, "/app.js", policy).content_security_policy, std::nullopt);
  // None configured: no page carries one, and every body is exactly as decoded.
  for (const char* request : {"/", "/settings", "/app.js"}) {
    const shell::ServedAsset served = shell::serve_app_asset(provider, request);
    EXPECT_EQ(served.content_security_policy, std::nullopt) << request;
    // The policy travels only in content_security_policy; the body is never altered.
    EXPECT_EQ(served.body, provider.get(served.key)) << request;
  }
}

TEST(AssetProvider, EmptyProviderAnswersNothing) {
  // A default-constructed provider has no table. setup() and every query still work, and serving
  // finds no fallback, so key and body stay empty.
  const shell::AssetProvider provider;
  provider.setup();
  EXPECT_EQ(provider.get("/index.html"), std::nullopt);
  EXPECT_TRUE(provider.iter().empty());
  EXPECT_TRUE(provider.csp_hashes("/index.html").empty());
  const shell::ServedAsset served = shell::serve_app_asset(provider, "/");
  EXPECT_EQ(served.key, "");
  EXPECT_EQ(served.body, "");
}

// --- the generator's helpers -------------------------------------------------

TEST(PerfectHashLayout, EveryKeyProbesToItsOwnSlotAndNoOtherKeyMatches) {
  // The counts include the empty table, a single key and a larger set.
  for (const std::size_t count : {0u, 1u, 2u, 3u, 5u, 64u, 1000u}) {
    SCOPED_TRACE(count);
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < count; ++i) keys.push_back("/page-" + std::to_string(i) + ".html");
    // Keys that differ only in case must still get slots of their own.
    if (count >= 2) keys[count - 1] = "/PAGE-0.html";

    const auto layout = quillfern::tools::build_perfect_hash_layout(keys);
    ASSERT_TRUE(layout.has_value()) << layout.error();
    ASSERT_EQ(layout->key_in_slot.size(), count);
    std::vector<shell::AssetEntry> slots;
    // Slots hold empty bytes, since only keys matter for lookup.
    for (const std::size_t k : layout->key_in_slot) slots.push_back({keys.at(k), {}});
    const shell::AssetTable table{layout->seed, layout->displacements, slots};

    for (const std::string& key : keys) {
      const shell::AssetEntry* found = shell::find_asset_entry(table, key);
      ASSERT_NE(found, nullptr) << key;
      EXPECT_EQ(found->key, key);
    }
    // Any input probes to some slot, so find_asset_entry must compare the stored key. The absent
    // keys cover an index never inserted, another case variant, a prefix and the empty key.
    for (const std::string& absent : {"/page-" + std::to_string(count) + ".html", "/Page-0.html"s, "/page-0.htm"s, ""s}) {
      EXPECT_EQ(shell::find_asset_entry(table, absent), nullptr) << absent;
    }
  }
}

TEST(PerfectHashLayout, RefusesDuplicateAndEmptyKeys) {
  EXPECT_FALSE(quillfern::tools::build_perfect_hash_layout(std::vector<std::string>{"/a", "/b", "/a"}).has_value());
  EXPECT_FALSE(quillfern::tools::build_perfect_hash_layout(std::vector<std::string>{"/a", ""}).has_value());
}

TEST(ScriptHash, KnownDigestsInHashSourceForm) {
  // The fixed expected strings pin the whole format: the surrounding quotes, the "sha256-" prefix
  // and the base64 padding.
  EXPECT_EQ(quillfern::tools::script_hash_source(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
  EXPECT_EQ(quillfern::tools::script_hash_source("abc"), "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
}

TEST(ScriptHash, OnlyCrLfPairsFoldAndAnyOtherChangeShows) {
  struct Case {
    std::string_view a;
    std::string_view b;
    bool same;
  };
  const Case cases[] = {
      {"let a;\r\nlet b;\r\n", "let a;\nlet b;\n", true},
      {"let a;\r\nlet b;\n", "let a;\nlet b;\r\n", true},  // mixed endings
      {"x\r\n", "x\n", true},
      {"x\ry", "x\ny", false},      // a lone CR is text, not a line end
      {"x\n\ry", "x\ny", false},    // LF CR is not a pair
      {"x\r\r\n", "x\r\n", false},  // only the pair folds, not the CR before it
      {"let a;\n", "let b;\n", false},
      {"let a;\n", "let a;\n\n", false},
      {"let a;\n", "let a; \n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.a)) + " vs " + testing::PrintToString(std::string(c.b)));
    // Only the equality of the two hash sources is compared with the expected flag, not their
    // values.
    EXPECT_EQ(quillfern::tools::script_hash_source(c.a) == quillfern::tools::script_hash_source(c.b), c.same);
  }
}

// --- the generator itself ----------------------------------------------------

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "assets_test.XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place and creates the folder. On failure path_ stays empty,
    // which the test asserts against and the destructor skips.
    if (const char* made = mkdtemp(pattern.data())) path_ = made;
  }
  ~TempDir() {
    // remove_all deletes the whole tree, including the UI files and the generated output.
    if (!path_.empty()) fs::remove_all(path_);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

void write_file(const fs::path& path, std::string_view content) {
  fs::create_directories(path.parent_path());
  // The temporary stream is flushed and closed at the end of the statement, before the generator
  // reads the file.
  std::ofstream(path, std::ios::binary) << content;
}

int run_generator(const fs::path& ui, const fs::path& out, std::string_view script) {
  // EMBED_ASSETS_TOOL is a string literal joined to the quotes at compile time. Each argument is
  // wrapped in single quotes for the shell, and stderr is discarded.
  const std::string command = "'" EMBED_ASSETS_TOOL "' '" + ui.string() + "' '" + out.string() + "' --script-hash '" +
                              std::string(script) + "' 2>/dev/null";
  const int status = std::system(command.c_str());
  // std::system returns a wait status; a child that did not exit normally, such as one killed by a
  // signal, is reported as -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(EmbedAssetsTool, RefusesAFolderWithoutTheFallbackPageOrTheScriptToHash) {
  const TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const fs::path ui = dir.path() / "ui";
  const fs::path out = dir.path() / "gen" / "assets.cpp";
  write_file(ui / "app.js", "let a;\r\n");

  // Each refusal must leave no output file behind, so a failed run cannot leave a stale table for
  // the build.
  EXPECT_NE(run_generator(ui, out, "app.js"), 0);  // no index.html
  EXPECT_FALSE(fs::exists(out));

  write_file(ui / "index.html", "<p>\r\n");
  EXPECT_NE(run_generator(ui, out, "missing.js"), 0);
  EXPECT_FALSE(fs::exists(out));

  ASSERT_EQ(run_generator(ui, out, "app.js"), 0);
  const std::string generated = read_bytes(out);
  // The generated source must contain the hash of the script with its CRLF folded to LF.
  EXPECT_NE(generated.find(quillfern::tools::script_hash_source("let a;\n")), std::string::npos);
}

}  // namespace
