#include "tests/fuzz/SessionFuzzTarget.h"

#include <juce_events/juce_events.h>

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // Anything the reader writes goes to a scratch folder, never to the user's.
    setenv ("XDG_CONFIG_HOME", tzo::fuzz::scratchFolder().getFullPathName().toRawUTF8(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    tzo::fuzz::readSession (data, size);
    return 0;
}
