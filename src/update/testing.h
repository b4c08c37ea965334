#pragma once
// Test hook of the update: a table rebuild cut off midway.
namespace tamrel::update {

// Tests: a rebuild fails after writing this many rows (-1: never).
void SetRebuildFailureAfterRowsForTests(long rows);

}  // namespace tamrel::update
