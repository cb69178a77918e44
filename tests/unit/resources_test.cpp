// Reads the compiled Windows resources (.res) back, byte by byte, and checks
// what a Windows loader would see: the resource directory, the icon group
// and its images, the version block and the manifest.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <algorithm>
#include <regex>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::UnorderedElementsAre;

// Resource type ordinals as the records store them. data() looks a resource up by one of these, an
// id and kEnglishUs.
constexpr std::uint16_t kIcon = 3, kVersion = 16, kGroupIcon = 14, kManifest = 24;
constexpr std::uint16_t kEnglishUs = 1033;

// Bounds-checked little-endian reads; running off the end is a test failure.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::size_t size() const { return bytes_.size(); }
  std::uint8_t u8(std::size_t at) const { return bytes_[check(at, 1)]; }
  // The low byte comes first: bytes 0x34 then 0x12 give 0x1234.
  std::uint16_t u16(std::size_t at) const {
    check(at, 2);
    return static_cast<std::uint16_t>(bytes_[at] | bytes_[at + 1] << 8);
  }
  // Built from two little-endian halves, low half first, and each half is bounds-checked on its
  // own.
  std::uint32_t u32(std::size_t at) const { return u16(at) | static_cast<std::uint32_t>(u16(at + 2)) << 16; }
  // Big-endian reads are for PNG length and size fields, which store the most significant byte
  // first.
  std::uint32_t u32be(std::size_t at) const {
    check(at, 4);
    return static_cast<std::uint32_t>(bytes_[at]) << 24 | bytes_[at + 1] << 16 | bytes_[at + 2] << 8 | bytes_[at + 3];
  }
  // The slice is a view into the same bytes, not a copy, so it is valid only while the buffer
  // behind the Reader lives. VersionNode values depend on this.
  std::span<const std::uint8_t> slice(std::size_t at, std::size_t length) const {
    check(at, length);
    return bytes_.subspan(at, length);
  }
  // A NUL-terminated UTF-16 string of ASCII text; `at` moves past the NUL.
  std::string utf16z(std::size_t& at) const {
    std::string text;
    // Code units of 0x80 and above become '?', so only ASCII names compare exactly. A string with
    // no NUL runs into the bounds check and throws.
    for (std::uint16_t c; (c = u16(at)) != 0; at += 2) text += c < 0x80 ? static_cast<char>(c) : '?';
    at += 2;
    return text;
  }

 private:
  // Comparing length against size minus at, once at is known to be within size, keeps at + length
  // from overflowing. at equal to size with length 0 passes, which allows an empty slice at the
  // end.
  std::size_t check(std::size_t at, std::size_t length) const {
    if (at > bytes_.size() || length > bytes_.size() - at) throw std::out_of_range("read past the end of the data");
    return at;
  }
  std::span<const std::uint8_t> bytes_;
};

// Rounds up to a multiple of four: 5 gives 8, and 8 stays 8.
std::size_t align4(std::size_t n) { return (n + 3) & ~std::size_t{3}; }

// TYPE and NAME are either 0xFFFF + ordinal or a NUL-terminated UTF-16 name.
std::string read_id(const Reader& r, std::size_t& at) {
  // An ordinal reads as its decimal number: 0xFFFF followed by 14 gives "14". A name comes back in
  // quotes, so a name can never equal an ordinal in a key.
  if (r.u16(at) == 0xFFFF) {
    const auto ordinal = r.u16(at + 2);
    at += 4;
    return std::to_string(ordinal);
  }
  return "\"" + r.utf16z(at) + "\"";
}

struct Resource {
  std::string type, name;
  std::uint16_t language = 0;
  Bytes data;
  // The key joins type, name and language with slashes, such as "3/1/1033". Both the inventory
  // test and data() compare against this form.
  std::string key() const { return type + "/" + name + "/" + std::to_string(language); }
};

// The 32-bit .res format: an empty first record, then one RESOURCEHEADER
// plus data per resource, each DWORD-aligned.
std::vector<Resource> parse_res(const Bytes& file) {
  const Reader r(file);
  std::vector<Resource> out;
  std::size_t at = 0;
  bool first = true;
  while (at < r.size()) {
    // Each record begins with its data size and then its header size, the latter counting
    // everything up to the data.
    const std::uint32_t data_size = r.u32(at);
    const std::uint32_t header_size = r.u32(at + 4);
    std::size_t field = at + 8;
    Resource res;
    res.type = read_id(r, field);
    res.name = read_id(r, field);
    // The type and name have variable length, so the fixed fields after them start at the next
    // DWORD boundary.
    field = align4(field);
    res.language = r.u16(field + 6);  // after DataVersion and MemoryFlags
    // After the aligned names, the header must end exactly 16 bytes later, covering the four fixed
    // fields. A mismatch means the names or the sizes were misread.
    if (field + 16 != at + header_size) throw std::runtime_error("resource header size disagrees with its fields");
    const auto data = r.slice(at + header_size, data_size);
    res.data.assign(data.begin(), data.end());
    // The next record starts at the DWORD boundary after this record's data. The padding bytes are
    // skipped and not checked.
    at = align4(at + header_size + data_size);
    // The first record must be the empty one, with ordinal type 0 and name 0. It is consumed and
    // left out of the result. An empty file never reaches this check and yields no resources.
    if (first) {
      if (data_size != 0 || res.type != "0" || res.name != "0") throw std::runtime_error("missing empty first record");
      first = false;
      continue;
    }
    out.push_back(std::move(res));
  }
  return out;
}

Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  // The whole file is read in binary mode, so no line-ending translation alters the bytes.
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

class ResourcesTest : public ::testing::Test {
 protected:
  // The file is parsed once for the whole suite. Without QUILLFERN_RES defined, the pointer stays
  // null and SetUp skips every test.
  static void SetUpTestSuite() {
#ifdef QUILLFERN_RES
    resources_ = new std::vector<Resource>(parse_res(read_file(QUILLFERN_RES)));
#endif
  }
  static void TearDownTestSuite() {
    delete resources_;
    resources_ = nullptr;
  }
  void SetUp() override {
    if (!resources_) GTEST_SKIP() << "x86_64-w64-mingw32-windres was not found at configure time";
  }
  // Looks up the first resource with this ordinal type and id in US English. A missing one throws,
  // which gtest reports as a failure of the calling test.
  static const Bytes& data(std::uint16_t type, std::uint16_t id) {
    const std::string key = std::to_string(type) + "/" + std::to_string(id) + "/" + std::to_string(kEnglishUs);
    const auto it = std::ranges::find(*resources_, key, &Resource::key);
    if (it == resources_->end()) throw std::runtime_error("no resource " + std::to_string(type) + "/" + std::to_string(id));
    return it->data;
  }
  static inline std::vector<Resource>* resources_ = nullptr;
};

TEST_F(ResourcesTest, HoldsExactlyTheIconGroupItsImagesTheVersionAndTheManifestInUsEnglish) {
  std::vector<std::string> keys;
  for (const auto& res : *resources_) keys.push_back(res.key());
  // The comparison is unordered, since record order is not checked. Any extra, missing or
  // differently keyed resource fails.
  EXPECT_THAT(keys, UnorderedElementsAre("14/32512/1033", "3/1/1033", "3/2/1033", "3/3/1033", "3/4/1033",
                                         "3/5/1033", "3/6/1033", "16/1/1033", "24/1/1033"));
}

// The chunk names of a PNG in order, runs of IDAT counted once.
std::vector<std::string> png_chunks(const Reader& png) {
  static constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  const auto signature = png.slice(0, 8);
  // A bad signature returns one marker entry, so the chunk comparison fails with a readable value
  // instead of throwing.
  if (!std::equal(signature.begin(), signature.end(), kSignature)) return {"(no PNG signature)"};
  std::vector<std::string> names;
  for (std::size_t at = 8; at < png.size();) {
    const std::uint32_t length = png.u32be(at);
    const auto tag = png.slice(at + 4, 4);
    std::string name(tag.begin(), tag.end());
    // Consecutive IDAT chunks collapse into one entry. An encoder that splits the image data
    // across several chunks still yields IHDR, IDAT, IEND.
    if (names.empty() || name != "IDAT" || names.back() != "IDAT") names.push_back(name);
    png.slice(at + 8, length + 4);  // the chunk's data and CRC must be there
    // Each chunk is a 4-byte length, 4-byte type, its data and a 4-byte CRC, hence 12 bytes on top
    // of the data length.
    at += 12 + length;
  }
  return names;
}

TEST_F(ResourcesTest, IconGroupListsSixPngImagesSmallestFirst) {
  const Reader group(data(kGroupIcon, 32512));
  // A six-byte header plus one 14-byte entry per image gives 6 + 6 × 14 = 90 bytes.
  ASSERT_EQ(group.size(), 6u + 6u * 14u);
  EXPECT_EQ(group.u16(0), 0) << "reserved";
  EXPECT_EQ(group.u16(2), 1) << "resource type: icon";
  ASSERT_EQ(group.u16(4), 6) << "image count";

  const int sizes[] = {16, 24, 32, 48, 64, 256};
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE("entry " + std::to_string(i + 1));
    const std::size_t e = 6 + 14 * i;
    const int size = sizes[i];
    // The entry's width and height are single bytes, so the 256-pixel image is stored as 0.
    const int size_byte = size == 256 ? 0 : size;
    EXPECT_EQ(group.u8(e), size_byte) << "width";
    EXPECT_EQ(group.u8(e + 1), size_byte) << "height";
    EXPECT_EQ(group.u8(e + 2), 0) << "colour count";
    EXPECT_EQ(group.u8(e + 3), 0) << "reserved";
    EXPECT_EQ(group.u16(e + 4), 1) << "planes";
    EXPECT_EQ(group.u16(e + 6), 32) << "bit count";
    // The image id sits at offset 12 of the entry, after the 32-bit byte length at offset 8. The
    // ids must run 1 to 6 in the same smallest-first order as the sizes.
    const std::uint16_t id = group.u16(e + 12);
    EXPECT_EQ(id, i + 1) << "image id";

    const Reader png(data(kIcon, id));
    EXPECT_EQ(group.u32(e + 8), png.size()) << "byte length";
    EXPECT_THAT(png_chunks(png), ElementsAre("IHDR", "IDAT", "IEND"));
    // Bytes 8 to 15 are the first chunk's length and type. IHDR's data therefore starts at 16 with
    // the width, then the height at 20, then the one-byte fields from 24.
    EXPECT_EQ(png.u32be(8), 13u) << "IHDR length";
    EXPECT_EQ(png.u32be(16), static_cast<std::uint32_t>(size)) << "PNG width";
    EXPECT_EQ(png.u32be(20), static_cast<std::uint32_t>(size)) << "PNG height";
    EXPECT_EQ(png.u8(24), 8) << "bits per channel";
    EXPECT_EQ(png.u8(25), 6) << "colour type: RGBA";
    EXPECT_EQ(png.u8(26), 0) << "compression";
    EXPECT_EQ(png.u8(27), 0) << "filter method";
    EXPECT_EQ(png.u8(28), 0) << "interlace";
  }
}

// One node of a VS_VERSIONINFO tree: wLength, wValueLength, wType, key,
// value, children, each part DWORD-aligned from the block's start.
struct VersionNode {
  std::string key;
  std::uint16_t type = 0;
  std::span<const std::uint8_t> value;
  std::vector<VersionNode> children;

  std::vector<std::string> child_keys() const {
    std::vector<std::string> keys;
    for (const auto& c : children) keys.push_back(c.key);
    return keys;
  }
  // Keeps only the low byte of each code unit, which suffices for the ASCII strings compared.
  // Trailing NULs are dropped because the stored value length may count the terminator.
  std::string text() const {  // a text value, without its terminating NULs
    std::string s;
    for (std::size_t i = 0; i + 1 < value.size(); i += 2) s += static_cast<char>(value[i] | value[i + 1] << 8);
    while (!s.empty() && s.back() == '\0') s.pop_back();
    return s;
  }
};

// The node's wLength is passed out through `length` so the caller can step over the node. Children
// are parsed recursively until that length is used up.
VersionNode parse_version_node(const Reader& r, std::size_t at, std::size_t& length) {
  length = r.u16(at);
  const std::uint16_t value_length = r.u16(at + 2);
  VersionNode node;
  node.type = r.u16(at + 4);
  std::size_t pos = at + 6;
  node.key = r.utf16z(pos);
  pos = align4(pos);
  // wValueLength counts WCHARs for text values and bytes for binary ones.
  const std::size_t value_bytes = node.type == 1 ? value_length * 2u : value_length;
  node.value = r.slice(pos, value_bytes);
  pos = align4(pos + value_bytes);
  while (pos < at + length) {
    std::size_t child_length = 0;
    node.children.push_back(parse_version_node(r, pos, child_length));
    // A child with wLength 0 would never advance pos, so it is refused rather than looping
    // forever.
    if (child_length == 0) throw std::runtime_error("empty version node");
    pos = align4(pos + child_length);
  }
  return node;
}

TEST_F(ResourcesTest, VersionBlockNamesTheVersionAndTheProduct) {
  const Reader block(data(kVersion, 1));
  std::size_t length = 0;
  const VersionNode root = parse_version_node(block, 0, length);
  // The root's wLength must cover the whole resource, leaving no unparsed bytes behind it.
  EXPECT_EQ(length, block.size());
  EXPECT_EQ(root.key, "VS_VERSION_INFO");
  // 52 bytes make thirteen 32-bit fields, which are checked one by one below.
  ASSERT_EQ(root.value.size(), 52u) << "VS_FIXEDFILEINFO";

  const Reader fixed(root.value);
  // 0.2.2: major << 16 | minor, then patch << 16 | 0.
  constexpr std::uint32_t kVersionMs = 0x0000'0002;
  constexpr std::uint32_t kVersionLs = 0x0002'0000;
  const std::pair<const char*, std::uint32_t> fields[] = {
      {"signature", 0xFEEF04BD},      {"structure version", 0x00010000},
      {"file version MS", kVersionMs}, {"file version LS", kVersionLs},
      {"product version MS", kVersionMs}, {"product version LS", kVersionLs},
      {"file flags mask", 0x3F},       {"file flags", 0},
      {"file OS", 0x00040004},         {"file type", 1},
      {"file subtype", 0},             {"file date MS", 0},
      {"file date LS", 0},
  };
  // Field i sits at byte 4 × i, so the table lists the fields in their stored order.
  for (std::size_t i = 0; i < std::size(fields); ++i)
    EXPECT_EQ(fixed.u32(4 * i), fields[i].second) << fields[i].first;

  ASSERT_THAT(root.child_keys(), ElementsAre("StringFileInfo", "VarFileInfo"));
  const VersionNode& string_info = root.children[0];
  ASSERT_THAT(string_info.child_keys(), ElementsAre("000004b0"));
  std::vector<std::pair<std::string, std::string>> strings;
  // The single string table's entries must all be text nodes. They are compared in stored order as
  // key and value pairs.
  for (const auto& s : string_info.children[0].children) {
    EXPECT_EQ(s.type, 1) << s.key << " is text";
    strings.emplace_back(s.key, s.text());
  }
  EXPECT_THAT(strings, ElementsAreArray(std::vector<std::pair<std::string, std::string>>{
                           {"CompanyName", "quillfern"},
                           {"FileDescription", "Quillfern"},
                           {"FileVersion", "0.2.2"},
                           {"ProductName", "Quillfern"},
                           {"ProductVersion", "0.2.2"},
                       }));

  const VersionNode& var_info = root.children[1];
  ASSERT_THAT(var_info.child_keys(), ElementsAre("Translation"));
  // The Translation value is binary: a 16-bit language followed by a 16-bit code page.
  const Reader translation(var_info.children[0].value);
  ASSERT_EQ(translation.size(), 4u) << "one language/code page pair";
  EXPECT_EQ(translation.u16(0), 0x0000) << "language neutral";
  EXPECT_EQ(translation.u16(2), 1200) << "UTF-16 code page";
}

// The manifest's elements in document order, one line each: indentation for
// depth, then the name and its attributes in the order written.
std::vector<std::string> xml_outline(const std::string& xml) {
  // Every <...> counts as a tag. Any non-blank text between tags becomes its own "text:" line, so
  // stray content shows up in the outline.
  static const std::regex tag(R"(<([^>]*)>)"), attribute(R"(([\w:.-]+)\s*=\s*"([^"]*)\")");
  std::vector<std::string> lines;
  int depth = 0;
  std::size_t last_end = 0;
  for (auto it = std::sregex_iterator(xml.begin(), xml.end(), tag); it != std::sregex_iterator(); ++it) {
    const std::string between = xml.substr(last_end, it->position() - last_end);
    if (between.find_first_not_of(" \t\r\n") != std::string::npos) lines.push_back("text: " + between);
    last_end = it->position() + it->length();
    std::string body = (*it)[1];
    // The XML declaration is skipped, so the outline starts at the root element.
    if (body.starts_with("?xml")) continue;
    // A closing tag lowers the depth and adds no line.
    if (body.starts_with("/")) {
      --depth;
      continue;
    }
    const bool self_closing = body.ends_with("/");
    // The name ends at the first blank or slash, so "<dependency/>" gives dependency.
    const std::string name = body.substr(0, body.find_first_of(" \t\r\n/"));
    std::string line = std::string(2 * depth, ' ') + name;
    for (auto a = std::sregex_iterator(body.begin(), body.end(), attribute); a != std::sregex_iterator(); ++a)
      line += " " + (*a)[1].str() + "=" + (*a)[2].str();
    lines.push_back(line);
    // Only an element that is not self-closing deepens the indentation of the lines after it.
    if (!self_closing) ++depth;
  }
  // Trailing text and leftover depth become lines of their own, so they fail the outline
  // comparison instead of passing unseen.
  if (xml.substr(last_end).find_first_not_of(" \t\r\n") != std::string::npos) lines.push_back("trailing text");
  if (depth != 0) lines.push_back("unbalanced elements");
  return lines;
}

TEST_F(ResourcesTest, ManifestDeclaresOnlyTheCommonControlsV6Dependency) {
  const Bytes& manifest = data(kManifest, 1);
  const std::string xml(manifest.begin(), manifest.end());
  // The bytes must open with the declaration or the root element, which rules out a byte-order
  // mark or leading whitespace.
  EXPECT_TRUE(xml.starts_with("<?xml ") || xml.starts_with("<assembly")) << "no byte-order mark or stray text";
  EXPECT_THAT(xml_outline(xml),
              ElementsAre("assembly xmlns=urn:schemas-microsoft-com:asm.v1 manifestVersion=1.0",
                          "  dependency",
                          "    dependentAssembly",
                          "      assemblyIdentity type=win32 name=Microsoft.Windows.Common-Controls version=6.0.0.0 "
                          "processorArchitecture=* publicKeyToken=6595b64144ccf1df language=*"));
}

}  // namespace
