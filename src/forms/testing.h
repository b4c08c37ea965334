#pragma once
// Test hooks of the form editor: how long its writes wait for locks.
namespace tamrel::forms {

// Seconds every write of a form waits for the locks it needs (5).
void SetFormLockWaitForTests(double seconds);

}  // namespace tamrel::forms
