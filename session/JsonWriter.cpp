/*
 * Turns a juce::var tree into indented JSON text in UTF-8. writeValue walks the tree recursively
 * and puts every piece into a Buffer, which either grows to hold the whole text (toUtf8, and
 * toString on top of it) or passes full loads on to a sink (write). Curves held as Base64Curve are
 * encoded straight into the buffer, without a string in between.
 */
#include "session/JsonWriter.h"

#include "session/Base64Codec.h"
#include "session/Base64Curve.h"
#include "session/HugePages.h"

#include <cstring>

namespace
{
using Sink = std::function<bool (const void*, size_t)>;

/** The text being written. Without a sink it grows by doubling and is never filled with zeros first; with
    one, it hands its bytes to the sink whenever the next piece would not fit, so that it stays the size it
    started with. */
class Buffer
{
public:
    // The floor of 64 bytes gives doubling something to start from. The advice comes before the
    // first write, as it is meant for memory not yet touched.
    explicit Buffer (size_t capacity, Sink sinkToUse = nullptr)
        : block (std::max<size_t> (capacity, 64), false), sink (std::move (sinkToUse))
    {
        HugePages::advise (block.getData(), block.getSize());
    }

    // Returns room for exactly numBytes, which the caller must fill completely, since the memory
    // is not initialised. The pointer holds only until the next call, which may move the block or
    // hand it to the sink and start again at its beginning.
    char* extend (size_t numBytes)
    {
        if (used + numBytes > block.getSize())
            makeRoom (numBytes);
        auto* start = static_cast<char*> (block.getData()) + used;
        used += numBytes;
        return start;
    }

    /** The most that one extend() can take without the buffer growing. */
    size_t capacity() const noexcept { return block.getSize(); }

    void append (const char* bytes, size_t numBytes) { std::memcpy (extend (numBytes), bytes, numBytes); }
    void append (const char* text) { append (text, std::strlen (text)); }
    void append (const juce::String& text) { append (text.toRawUTF8(), text.getNumBytesAsUTF8()); }
    void append (char c) { *extend (1) = c; }
    void appendRepeated (char c, size_t count) { std::memset (extend (count), c, count); }

    /** Hands what is left to the sink. */
    void flush()
    {
        // Once the sink has returned false it is not called again. The writing still runs to its
        // end, but the later bytes are dropped.
        if (sink != nullptr && used > 0 && !failed)
            failed = !sink (block.getData(), used);
        // Reset after a failure as well, so that the buffer does not grow with text nobody takes.
        used = 0;
    }

    // Cuts the block to the bytes written and moves it out; `used` is not reset, so nothing may be
    // appended afterwards.
    juce::MemoryBlock take()
    {
        block.setSize (used, false);
        return std::move (block);
    }

private:
    void makeRoom (size_t numBytes)
    {
        if (sink != nullptr)
            flush();
        // After a flush this holds only for a piece larger than the whole block. The new size
        // covers such a piece too: with 60 of 64 bytes used, a request for 100 gives 160, as
        // doubling to 128 would be too small.
        if (used + numBytes > block.getSize())
        {
            block.setSize (std::max (block.getSize() * 2, used + numBytes), false);
            HugePages::advise (block.getData(), block.getSize());
        }
    }

    juce::MemoryBlock block;
    size_t used = 0;
    Sink sink;
    bool failed = false;
};

constexpr int indentSize = 2;
const char* const lineEnd = "\r\n";

/** A size the finished text will not exceed unless its texts need escapes (it then grows). */
size_t estimateSize (const juce::var& v, int indent)
{
    if (v.isString())
        return std::strlen (v.toString().toRawUTF8()) + 2;
    if (auto* curve = dynamic_cast<const Base64Curve*> (v.getObject()))
        return Base64Codec::encodedSize (curve->numBytes()) + 2;
    if (const auto* array = v.getArray())
    {
        // The constants leave some slack. An array element needs two more spaces of indentation, a
        // comma and CR LF, 5 bytes of its 8; a property also needs two quotes, a colon and a
        // space, 9 of its 12.
        size_t size = 8 + (size_t) indent;
        for (const auto& element : *array)
            size += estimateSize (element, indent + indentSize) + (size_t) indent + 8;
        return size;
    }
    if (auto* object = v.getDynamicObject())
    {
        const auto& properties = object->getProperties();
        size_t size = 8 + (size_t) indent;
        for (int i = 0; i < properties.size(); ++i)
            size += estimateSize (properties.getValueAt (i), indent + indentSize) +
                    std::strlen (properties.getName (i).toString().toRawUTF8()) + (size_t) indent + 12;
        return size;
    }
    // Numbers, booleans and null: the longest 64-bit integer takes 20 characters.
    return 32;
}

bool needsEscape (unsigned char c) noexcept
{
    return c < 32 || c == '"' || c == '\\' || c == 0x7f;
}

/** A UTF-16 surrogate half, which a text holds when the file it was read from escaped one: written escaped
    again it reads back as it was, where its bytes would not be UTF-8 and the saved file could not be read. */
bool isSurrogate (juce::juce_wchar c) noexcept
{
    return c >= 0xd800 && c <= 0xdfff;
}

void writeEscaped (Buffer& out, juce::juce_wchar c)
{
    switch (c)
    {
    case '"':
        out.append ("\\\"");
        return;
    case '\\':
        out.append ("\\\\");
        return;
    case '\b':
        out.append ("\\b");
        return;
    case '\f':
        out.append ("\\f");
        return;
    case '\t':
        out.append ("\\t");
        return;
    case '\r':
        out.append ("\\r");
        return;
    case '\n':
        out.append ("\\n");
        return;
    default:
        out.append ("\\u");
        out.append (juce::String::toHexString ((int) c).paddedLeft ('0', 4));
        return;
    }
}

// The written length is read from how far the pointer moved. One character takes at most four
// bytes in UTF-8, so the eight of the array suffice.
void appendUtf8Char (Buffer& out, juce::juce_wchar c)
{
    char buffer[8] = {};
    juce::CharPointer_UTF8 dest (buffer);
    dest.write (c);
    out.append (buffer, (size_t) (dest.getAddress() - buffer));
}

void writeString (Buffer& out, const juce::String& text)
{
    out.append ('"');
    const auto* p = text.toRawUTF8();
    for (;;)
    {
        // Copy the run of plain ASCII characters in one go.
        const auto* run = p;
        while (*p != 0 && (unsigned char) *p < 0x80 && !needsEscape ((unsigned char) *p))
            ++p;
        out.append (run, (size_t) (p - run));
        if (*p == 0)
            break;

        // Characters beyond ASCII are decoded one by one, because a surrogate half can only be
        // told from a valid character by its code. The cast is needed for the pointer type; the
        // text is only read.
        juce::CharPointer_UTF8 c (const_cast<char*> (p));
        const auto character = c.getAndAdvance();
        p = c.getAddress();
        if ((character < 0x80 && needsEscape ((unsigned char) character)) || isSurrogate (character))
            writeEscaped (out, character);
        else
            appendUtf8Char (out, character);
    }
    out.append ('"');
}

/** Encodes in pieces that fit the buffer: whole groups of three bytes, so that the pieces join into the
    text of the whole. */
void writeBase64 (Buffer& out, const void* data, size_t numBytes)
{
    // Four characters come from three bytes, so this is the most input whose text fits an empty
    // buffer: 1,048,576 bytes of buffer take 786,432 bytes of data. Only the last piece can end
    // inside a group of three, so padding appears only at the end.
    const auto piece = std::max<size_t> (out.capacity() / 4 * 3, 3);
    const auto* bytes = static_cast<const char*> (data);
    for (size_t done = 0; done < numBytes;)
    {
        const auto size = std::min (piece, numBytes - done);
        Base64Codec::encode (bytes + done, size, out.extend (Base64Codec::encodedSize (size)));
        done += size;
    }
}

void writeSpaces (Buffer& out, int count)
{
    out.appendRepeated (' ', (size_t) count);
}

// Writes from the current position and adds no line end after the value: the caller has already
// indented the line and puts the comma. `indent` is the depth of the line the value starts on,
// used for its closing bracket. The Base64Curve test must come before the last branch, which
// writes null for objects it does not know.
void writeValue (Buffer& out, const juce::var& v, int indent)
{
    if (v.isString())
    {
        writeString (out, v.toString());
    }
    else if (v.isVoid() || v.isUndefined())
    {
        out.append ("null");
    }
    else if (v.isBool())
    {
        out.append ((bool) v ? "true" : "false");
    }
    else if (v.isDouble())
    {
        const auto d = (double) v;
        // JSON has no notation for infinity or NaN, so such a value is saved as null and reads
        // back as void.
        out.append (std::isfinite (d) ? v.toString() : juce::String ("null"));
    }
    else if (v.isInt() || v.isInt64())
    {
        out.append (v.toString());
    }
    else if (auto* curve = dynamic_cast<const Base64Curve*> (v.getObject()))
    {
        out.append ('"');
        writeBase64 (out, curve->data(), curve->numBytes());
        out.append ('"');
    }
    else if (const auto* array = v.getArray())
    {
        out.append ('[');
        // An empty array stays on one line as [], whereas an empty object still puts its closing
        // brace on a new line.
        if (!array->isEmpty())
        {
            out.append (lineEnd);
            for (int i = 0; i < array->size(); ++i)
            {
                writeSpaces (out, indent + indentSize);
                writeValue (out, array->getReference (i), indent + indentSize);
                if (i < array->size() - 1)
                    out.append (',');
                out.append (lineEnd);
            }
            writeSpaces (out, indent);
        }
        out.append (']');
    }
    else if (auto* object = v.getDynamicObject())
    {
        const auto& properties = object->getProperties();
        out.append ('{');
        out.append (lineEnd);
        for (int i = 0; i < properties.size(); ++i)
        {
            writeSpaces (out, indent + indentSize);
            writeString (out, properties.getName (i).toString());
            out.append (": ");
            writeValue (out, properties.getValueAt (i), indent + indentSize);
            if (i < properties.size() - 1)
                out.append (',');
            out.append (lineEnd);
        }
        writeSpaces (out, indent);
        out.append ('}');
    }
    else
    {
        out.append ("null");
    }
}
} // namespace

juce::MemoryBlock JsonWriter::toUtf8 (const juce::var& value)
{
    // With a good estimate the block is allocated once; many escapes only make it grow.
    Buffer out (estimateSize (value, 0));
    writeValue (out, value, 0);
    return out.take();
}

void JsonWriter::write (const juce::var& value, const Sink& sink)
{
    constexpr size_t pieceSize = 1 << 20;
    Buffer out (pieceSize, sink);
    writeValue (out, value, 0);
    // Hands over the last load, which no later piece would push out; a text shorter than one piece
    // reaches the sink only here.
    out.flush();
}

juce::String JsonWriter::toString (const juce::var& value)
{
    const auto bytes = toUtf8 (value);
    // The length is given because the block does not end in a zero.
    return juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), (int) bytes.getSize());
}
