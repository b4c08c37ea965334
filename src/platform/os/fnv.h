#pragma once
// FNV-1a, 64 bits: the one hash of what the program stores to know bytes again (the swap records'
// checksums, the rollback journal's, the full check's stamp, the media list's, the receive's
// notes of refused archives). Stored values depend on it: a change makes them unreadable.
#include <cstdint>
#include <string_view>

namespace tamrel::os {

inline constexpr std::uint64_t kFnvOffsetBasis = 14695981039346656037ULL;
inline constexpr std::uint64_t kFnvPrime = 1099511628211ULL;

// The hash of `bytes` from `h` (the offset basis, or the hash of what came before them).
constexpr std::uint64_t Fnv1a(std::string_view bytes, std::uint64_t h = kFnvOffsetBasis) {
  for (const char c : bytes) h = (h ^ static_cast<unsigned char>(c)) * kFnvPrime;
  return h;
}

}  // namespace tamrel::os
