#pragma once
// How many formula texts the compiler has parsed so far (the cache's misses): a bound on work
// that tests assert instead of a time.
namespace tamrel::macro {
long long ParsesDone();
}  // namespace tamrel::macro
