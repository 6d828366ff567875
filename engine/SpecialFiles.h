#pragma once

#include <juce_core/juce_core.h>

/** What stands at a name the program writes to, for the writers that replace a file by renaming another
    over it: a rename puts a regular file in the place of whatever was there, a pipe or device included. */
namespace SpecialFiles
{
/** True when the name, its symbolic links followed, is a FIFO, socket or device: no file of the program's,
    and nothing a save may replace. A missing name, a regular file and a folder are not. */
bool isSpecialFile (const juce::File& file);
} // namespace SpecialFiles
