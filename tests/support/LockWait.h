// Whether another thread is really waiting on a lock, rather than merely not yet scheduled.
#pragma once

namespace quelt_test {

// The system's number of the calling thread.
long currentThreadNumber();

// True once the thread sleeps in the system waiting for a lock, false when it was not
// seen doing so within boundMs. Call it after the thread said it is about to lock.
// Where a thread's waits cannot be looked at (Windows), it is true after a pause of
// at most a second: time for a lock that lets the thread through to show.
bool waitsOnLock(long threadNumber, unsigned boundMs);

} // namespace quelt_test
