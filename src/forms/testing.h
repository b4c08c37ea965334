#pragma once
// Test hooks of the form editor: how long its writes wait for locks.
namespace tamrel {

// Seconds a pass waits for its locks (5).
void SetPassLockWaitForTests(double seconds);
// Seconds a write of form 0503775 waits for each row lock (5).
void SetLockWait775ForTests(double seconds);

}  // namespace tamrel
