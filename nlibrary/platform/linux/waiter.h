// Shared by wait.cpp and thread.cpp and no part of the layer's
// interface: how a kill reaches a thread that is blocked in a wait for a
// waitable object.
#pragma once

// The place where one thread blocks; it lives as long as the process, so
// that it may be woken at any time, also after its thread ended.
struct NPlatformParker;

// The calling thread's place.
NPlatformParker* NPlatformCurrentParker();
// Wakes the thread if it is blocked in a wait, so that it looks at its kill;
// a thread that is not blocked returns at once from its next block.
void NPlatformUnpark(NPlatformParker* parker);
