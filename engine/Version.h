#pragma once

namespace tzo
{
    /** The program's version text, e.g. "0.4.0". */
    inline constexpr const char* versionString = TZO_VERSION_STRING;
} // namespace tzo
