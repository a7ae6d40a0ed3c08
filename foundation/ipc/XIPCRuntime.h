#pragma once
// What the pipe connections take from the rest of the framework: framework threads, lazy
// tasks on the global queues, the calling thread's priority class, the elapsed-time clock
// and the pipe-payload cipher. Private to foundation/ipc.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace ipc_detail {

/// Priority class (0..3) of the calling thread.
uint32_t currentQoS();

/// Starts a detached framework thread of the class; false when it cannot be started.
bool startThread(uint32_t qos, const char* name, std::function<void()> body);

/// Runs the body as a lazy one-time task on the global concurrent queue of the class.
void runLazyTask(uint32_t qos, const char* name, std::function<void()> body);

/// Milliseconds of the monotonic clock.
uint64_t elapsedMilliseconds();

/// Enciphers (decipher false) or deciphers a pipe payload into `out`; false on failure
/// (then `out` is empty).
bool cipherPipePayload(bool decipher, const void* data, size_t size, std::string& out);

} // namespace ipc_detail
