// Little-endian integers in byte strings: the DOS layouts of the game's
// records and of the BBS's binary drop files, and the game's journal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vx {

// The `width` low bytes of v, lowest first, over the bytes at `offset`
// (which must be there).
inline void PutLittleEndian(std::string& out, size_t offset, uint64_t v, size_t width) {
  for (size_t i = 0; i < width; ++i) out[offset + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The same, added at the end.
inline void AppendLittleEndian(std::string& out, uint64_t v, size_t width) {
  out.resize(out.size() + width);
  PutLittleEndian(out, out.size() - width, v, width);
}

// The `width` bytes at `offset`, lowest first; bytes past the end read as 0.
inline uint64_t LittleEndianAt(std::string_view in, size_t offset, size_t width) {
  uint64_t v = 0;
  for (size_t i = 0; i < width; ++i)
    if (offset + i < in.size()) v |= static_cast<uint64_t>(static_cast<uint8_t>(in[offset + i])) << (8 * i);
  return v;
}

}  // namespace vx
