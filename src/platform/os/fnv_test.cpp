#include "platform/os/fnv.h"

#include <gtest/gtest.h>

namespace tamrel::os {
namespace {

// The published FNV-1a 64 values: the swap records, the journal and the stamps stored so far hold
// hashes of exactly this function, so it may never drift from them.
TEST(Fnv1a, PublishedValuesAndChaining) {
  struct Case {
    const char* bytes;
    std::uint64_t hash;
  } cases[] = {{"", 0xcbf29ce484222325ULL}, {"a", 0xaf63dc4c8601ec8cULL}, {"foobar", 0x85944171f73967e8ULL}};
  for (const Case& c : cases) EXPECT_EQ(Fnv1a(c.bytes), c.hash) << c.bytes;
  // Hashing on from an earlier hash is hashing the bytes joined.
  EXPECT_EQ(Fnv1a("bar", Fnv1a("foo")), Fnv1a("foobar"));
  EXPECT_EQ(Fnv1a(std::string_view("\xff\x00", 2)), Fnv1a(std::string_view("\x00", 1), Fnv1a("\xff")));
}

}  // namespace
}  // namespace tamrel::os
