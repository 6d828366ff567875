// libFuzzer target: the session reader must refuse or accept any bytes without crashing.
// Build and run with scripts/fuzz-session.sh.
#include "session/SessionFile.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    Session::Data record;
    juce::String error;
    if (! Session::loadFromBytes (record, data, size, error) && error.isEmpty())
        __builtin_trap(); // a refusal always says why
    return 0;
}
