/*
 * Classifies a path through stat(), which follows symbolic links; a failed call reads as false.
 */
#include "engine/SpecialFiles.h"

#include <sys/stat.h>

namespace SpecialFiles
{
bool isSpecialFile (const juce::File& file)
{
    struct stat status
    {
    };
    return ::stat (file.getFullPathName().toRawUTF8(), &status) == 0 && !S_ISREG (status.st_mode) &&
           !S_ISDIR (status.st_mode);
}
} // namespace SpecialFiles
