#include "distribution/processors.h"

#include <windows.h>

#include <bitset>
#include <thread>

namespace velmo::distribution {

unsigned UsableProcessorCount() {
    // The affinity, not the machine's count: a process held to two cores
    // (a job object, `start /affinity`, taskset under Wine) gains nothing
    // from more threads than that.
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) != FALSE && process != 0) {
        return static_cast<unsigned>(std::bitset<sizeof(DWORD_PTR) * 8>(process).count());
    }
    const unsigned reported = std::thread::hardware_concurrency();
    return reported == 0 ? 1 : reported;
}

}  // namespace velmo::distribution
