#pragma once
// Test hook of the installer: an installation cut off while its files are staged.
namespace tamrel::installer {

// Tests: make the copy fail after this many files are staged (-1: never).
void SetRenameFailureAfterForTests(int files);

}  // namespace tamrel::installer
