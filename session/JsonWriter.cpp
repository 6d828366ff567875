#include "session/JsonWriter.h"

#include <cstring>

namespace
{
constexpr int indentSize = 2;
const char* const lineEnd = "\r\n";

/** A size the finished text will not exceed unless its texts need escapes (it then grows). */
size_t estimateSize (const juce::var& v, int indent)
{
    if (v.isString())
        return v.toString().getNumBytesAsUTF8() + 2;
    if (const auto* array = v.getArray())
    {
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
                    properties.getName (i).toString().getNumBytesAsUTF8() + (size_t) indent + 12;
        return size;
    }
    return 32;
}

bool needsEscape (unsigned char c) noexcept
{
    return c < 32 || c == '"' || c == '\\' || c == 0x7f;
}

void writeEscaped (std::string& out, juce::juce_wchar c)
{
    switch (c)
    {
    case '"':
        out += "\\\"";
        return;
    case '\\':
        out += "\\\\";
        return;
    case '\b':
        out += "\\b";
        return;
    case '\f':
        out += "\\f";
        return;
    case '\t':
        out += "\\t";
        return;
    case '\r':
        out += "\\r";
        return;
    case '\n':
        out += "\\n";
        return;
    default:
        out += "\\u";
        out += juce::String::toHexString ((int) c).paddedLeft ('0', 4).toStdString();
        return;
    }
}

void appendUtf8Char (std::string& out, juce::juce_wchar c)
{
    char buffer[8] = {};
    juce::CharPointer_UTF8 dest (buffer);
    dest.write (c);
    out.append (buffer, (size_t) (dest.getAddress() - buffer));
}

void writeString (std::string& out, const juce::String& text)
{
    out += '"';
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

        juce::CharPointer_UTF8 c (const_cast<char*> (p));
        const auto character = c.getAndAdvance();
        p = c.getAddress();
        if (character < 0x80 && needsEscape ((unsigned char) character))
            writeEscaped (out, character);
        else
            appendUtf8Char (out, character);
    }
    out += '"';
}

void writeSpaces (std::string& out, int count)
{
    out.append ((size_t) count, ' ');
}

void write (std::string& out, const juce::var& v, int indent)
{
    if (v.isString())
    {
        writeString (out, v.toString());
    }
    else if (v.isVoid() || v.isUndefined())
    {
        out += "null";
    }
    else if (v.isBool())
    {
        out += (bool) v ? "true" : "false";
    }
    else if (v.isDouble())
    {
        const auto d = (double) v;
        out += std::isfinite (d) ? v.toString().toStdString() : std::string ("null");
    }
    else if (v.isInt() || v.isInt64())
    {
        out += v.toString().toStdString();
    }
    else if (const auto* array = v.getArray())
    {
        out += '[';
        if (!array->isEmpty())
        {
            out += lineEnd;
            for (int i = 0; i < array->size(); ++i)
            {
                writeSpaces (out, indent + indentSize);
                write (out, array->getReference (i), indent + indentSize);
                if (i < array->size() - 1)
                    out += ',';
                out += lineEnd;
            }
            writeSpaces (out, indent);
        }
        out += ']';
    }
    else if (auto* object = v.getDynamicObject())
    {
        const auto& properties = object->getProperties();
        out += '{';
        out += lineEnd;
        for (int i = 0; i < properties.size(); ++i)
        {
            writeSpaces (out, indent + indentSize);
            writeString (out, properties.getName (i).toString());
            out += ": ";
            write (out, properties.getValueAt (i), indent + indentSize);
            if (i < properties.size() - 1)
                out += ',';
            out += lineEnd;
        }
        writeSpaces (out, indent);
        out += '}';
    }
    else
    {
        out += "null";
    }
}
} // namespace

std::string JsonWriter::toUtf8 (const juce::var& value)
{
    std::string out;
    out.reserve (estimateSize (value, 0));
    write (out, value, 0);
    return out;
}

juce::String JsonWriter::toString (const juce::var& value)
{
    const auto bytes = toUtf8 (value);
    return juce::String::fromUTF8 (bytes.data(), (int) bytes.size());
}
