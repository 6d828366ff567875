#pragma once

#include "session/SessionFile.h"
#include "tests/fuzz/ReaderFuzzTargets.h"

#include <cstdlib>

namespace tzo::fuzz
{
/** A session file's bytes, read as the Save & Report screen reads them: a refusal always says why, and
    what is accepted saves and reads back with as many channels. */
inline void readSession (const std::uint8_t* data, size_t size)
{
    Session::Data record;
    juce::String error, notice;
    if (!Session::loadFromBytes (record, data, size, error, notice))
    {
        if (error.isEmpty())
            abort();
        return;
    }
    const auto file = scratchFolder().getChildFile ("fuzz.tzo");
    Session::Data again;
    if (!Session::save (record, file, error) || !Session::load (again, file, error))
        abort();
    if (again.channels.size() != record.channels.size())
        abort();
}
} // namespace tzo::fuzz
