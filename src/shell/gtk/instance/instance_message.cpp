/*
 * Encodes a launch, meaning a working directory and arguments, into one length-prefixed frame, and
 * decodes it again incrementally on the receiving side. The encoder sizes the body first and
 * rejects frames over kLaunchMessageLimit before building anything. LaunchMessageReader asks for
 * exactly the bytes still missing: first the 12-byte header, then the body length the header
 * announces. When the frame is complete, it parses the body with BodyCursor, which rejects short
 * fields, NUL bytes and trailing data.
 */
#include "instance_message.h"

#include <algorithm>
#include <optional>
#include <string_view>

namespace shell::gtk {
namespace {

constexpr std::string_view kMagic = "QFRN";

// Writes the value big-endian: 0x01020304 becomes the bytes 01 02 03 04.
void put_u32(std::string& out, std::uint32_t value) {
  out.push_back(static_cast<char>(value >> 24));
  out.push_back(static_cast<char>(value >> 16));
  out.push_back(static_cast<char>(value >> 8));
  out.push_back(static_cast<char>(value));
}

void put_text(std::string& out, std::string_view text) {
  put_u32(out, static_cast<std::uint32_t>(text.size()));
  out.append(text);
}

// Walks the body and fails on the first byte that does not fit the layout.
class BodyCursor {
 public:
  explicit BodyCursor(std::string_view body) : rest_(body) {}

  std::optional<std::uint32_t> u32() {
    if (rest_.size() < 4) return std::nullopt;
    std::uint32_t value = 0;
    // The cast to unsigned char keeps a byte such as 0xFF from sign-extending into the upper bits.
    for (int i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(rest_[i]);
    rest_.remove_prefix(4);
    return value;
  }

  // Command lines and paths cannot hold NUL, so one means the sender is not ours.
  std::optional<std::string> text() {
    auto size = u32();
    // A length larger than what is left of the body fails here, so a forged length can never read
    // past the buffer.
    if (!size || *size > rest_.size()) return std::nullopt;
    std::string_view value = rest_.substr(0, *size);
    if (value.find('\0') != std::string_view::npos) return std::nullopt;
    rest_.remove_prefix(*size);
    return std::string(value);
  }

  bool at_end() const { return rest_.empty(); }

 private:
  std::string_view rest_;
};

// Returns 0 when fewer than four bytes are given. Zero is never a valid version, and a zero body
// length fails the minimum-size check.
std::uint32_t read_u32(std::string_view bytes) {
  BodyCursor cursor(bytes);
  return cursor.u32().value_or(0);
}

}  // namespace

Result<std::string> encode_launch_message(const LaunchInfo& launch) {
  auto has_nul = [](std::string_view s) { return s.find('\0') != std::string_view::npos; };
  if (has_nul(launch.working_directory) || std::ranges::any_of(launch.args, has_nul))
    return fail("launch text contains a NUL byte");

  // The 8 covers the cwd length field and the argc field, and each argument adds its own 4-byte
  // length. For cwd "/h" and args "a" and "bc", the body is 8+2+(4+1)+(4+2) = 21 bytes and the
  // frame is 33.
  std::size_t body_size = 8 + launch.working_directory.size();
  for (const auto& arg : launch.args) body_size += 4 + arg.size();
  // Checking the limit here means an oversized launch fails on the sending side instead of being
  // rejected by the running copy.
  if (kLaunchHeaderSize + body_size > kLaunchMessageLimit) return fail("launch is too large to hand over");

  std::string out;
  out.reserve(kLaunchHeaderSize + body_size);
  out.append(kMagic);
  put_u32(out, kLaunchMessageVersion);
  put_u32(out, static_cast<std::uint32_t>(body_size));
  put_text(out, launch.working_directory);
  put_u32(out, static_cast<std::uint32_t>(launch.args.size()));
  for (const auto& arg : launch.args) put_text(out, arg);
  return out;
}

std::size_t LaunchMessageReader::wanted() const {
  // Before the header is complete, this is whatever is missing of the 12 header bytes; after that,
  // it is whatever is missing of the full frame. Once the reader is complete or invalid, it asks
  // for nothing.
  return status_ == Status::need_more ? frame_size_ - buffer_.size() : 0;
}

LaunchMessageReader::Status LaunchMessageReader::feed(std::span<const char> bytes) {
  if (status_ != Status::need_more) return status_;
  // Taking more than was asked for would swallow bytes beyond the frame, so it is treated as a
  // malformed peer.
  if (bytes.size() > wanted()) return status_ = Status::invalid;
  buffer_.append(bytes.data(), bytes.size());
  if (buffer_.size() < frame_size_) return status_;
  // The body always has its fixed fields, so a header alone is never a whole message.
  if (frame_size_ == kLaunchHeaderSize) return status_ = finish_header();
  return status_ = finish_body();
}

LaunchMessageReader::Status LaunchMessageReader::finish_header() {
  std::string_view header(buffer_);
  if (header.substr(0, 4) != kMagic) return Status::invalid;
  if (read_u32(header.substr(4, 4)) != kLaunchMessageVersion) return Status::invalid;
  std::uint64_t body_size = read_u32(header.substr(8, 4));
  // Requiring at least 8 body bytes makes the frame grow past the header, so the next time it
  // completes, feed goes to finish_body. The 64-bit width keeps the sum from wrapping.
  if (body_size < 8 || kLaunchHeaderSize + body_size > kLaunchMessageLimit) return Status::invalid;
  frame_size_ = kLaunchHeaderSize + static_cast<std::size_t>(body_size);
  return Status::need_more;
}

LaunchMessageReader::Status LaunchMessageReader::finish_body() {
  BodyCursor cursor(std::string_view(buffer_).substr(kLaunchHeaderSize));
  auto cwd = cursor.text();
  auto argc = cursor.u32();
  if (!cwd || !argc) return Status::invalid;
  LaunchInfo launch{.args = {}, .working_directory = std::move(*cwd)};
  for (std::uint32_t i = 0; i < *argc; ++i) {
    auto arg = cursor.text();
    if (!arg) return Status::invalid;
    launch.args.push_back(std::move(*arg));
  }
  // Leftover bytes inside the declared body mean the counts and lengths did not describe it
  // exactly.
  if (!cursor.at_end()) return Status::invalid;
  launch_ = std::move(launch);
  buffer_.clear();
  // Releases the buffer, which can hold up to 64 KiB, while the reader lives on only to hand out
  // the parsed launch.
  buffer_.shrink_to_fit();
  return Status::complete;
}

}  // namespace shell::gtk
