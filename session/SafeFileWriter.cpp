#include "session/SafeFileWriter.h"

namespace Session
{
namespace
{
    std::unique_ptr<juce::OutputStream> openStream (const juce::File& temporary)
    {
        if (auto& opener = SafeFileWriter::streamOpenerForTests())
            return opener (temporary);

        auto stream = std::make_unique<juce::FileOutputStream> (temporary, 16384);
        if (!stream->openedOk())
            return {};
        return stream;
    }

    bool streamIsHealthy (juce::OutputStream& stream)
    {
        if (auto* file = dynamic_cast<juce::FileOutputStream*> (&stream))
            return file->getStatus().wasOk();
        return true;
    }
} // namespace

SafeFileWriter::StreamOpener& SafeFileWriter::streamOpenerForTests()
{
    static StreamOpener opener;
    return opener;
}

bool SafeFileWriter::writeBytes (const juce::File& target, const void* data, size_t numBytes)
{
    if (target.getFullPathName().isEmpty() || target.isDirectory())
        return false;

    juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);
    {
        auto stream = openStream (temporary.getFile());
        if (stream == nullptr)
            return false;

        bool ok = numBytes == 0 || stream->write (data, numBytes);
        stream->flush();
        ok = ok && streamIsHealthy (*stream);
        if (!ok)
            return false;
    } // closes the stream before the file is moved

    if (temporary.getFile().getSize() != (juce::int64) numBytes)
        return false;
    return temporary.overwriteTargetFileWithTemporary();
}

juce::MemoryBlock SafeFileWriter::encodeText (const juce::String& text)
{
    juce::MemoryOutputStream out (text.getNumBytesAsUTF8() + 1024);
    out.writeText (text, false, false, "\r\n");
    return out.getMemoryBlock();
}

bool SafeFileWriter::writeText (const juce::File& target, const juce::String& text)
{
    auto bytes = encodeText (text);
    return writeBytes (target, bytes.getData(), bytes.getSize());
}
} // namespace Session
