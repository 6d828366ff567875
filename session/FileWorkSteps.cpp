#include "session/FileWorkSteps.h"

void FileWorkSteps::reached (const char* step)
{
    if (auto& hook = hookForTests())
        hook (step);
}

FileWorkSteps::Hook& FileWorkSteps::hookForTests()
{
    // Never destroyed: work left to stop on its own may still reach a step while the process ends.
    static auto* hook = new Hook();
    return *hook;
}
