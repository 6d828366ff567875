#include "tests/fuzz/ReaderFuzzTargets.h"

#include <juce_events/juce_events.h>

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // Settings written by the readers go to a scratch folder, never to the user's.
    setenv ("XDG_CONFIG_HOME", tzo::fuzz::scratchFolder().getFullPathName().toRawUTF8(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    tzo::fuzz::readSettings (data, size);
    return 0;
}
