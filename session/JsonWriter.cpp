#include "session/JsonWriter.h"

namespace
{
constexpr int indentSize = 2;
const char* const lineEnd = "\r\n";

void writeString (juce::MemoryOutputStream& out, const juce::String& text)
{
    out << '"';
    for (auto p = text.getCharPointer(); !p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        switch (c)
        {
        case '"':
            out << "\\\"";
            break;
        case '\\':
            out << "\\\\";
            break;
        case '\b':
            out << "\\b";
            break;
        case '\f':
            out << "\\f";
            break;
        case '\t':
            out << "\\t";
            break;
        case '\r':
            out << "\\r";
            break;
        case '\n':
            out << "\\n";
            break;
        default:
            if (c < 32 || c == 0x7f)
                out << "\\u" << juce::String::toHexString ((int) c).paddedLeft ('0', 4);
            else
                out.appendUTF8Char (c);
            break;
        }
    }
    out << '"';
}

void writeSpaces (juce::MemoryOutputStream& out, int count)
{
    out.writeRepeatedByte (' ', (size_t) count);
}

void write (juce::MemoryOutputStream& out, const juce::var& v, int indent)
{
    if (v.isString())
    {
        writeString (out, v.toString());
    }
    else if (v.isVoid() || v.isUndefined())
    {
        out << "null";
    }
    else if (v.isBool())
    {
        out << ((bool) v ? "true" : "false");
    }
    else if (v.isDouble())
    {
        const auto d = (double) v;
        out << (std::isfinite (d) ? v.toString() : juce::String ("null"));
    }
    else if (v.isInt() || v.isInt64())
    {
        out << v.toString();
    }
    else if (const auto* array = v.getArray())
    {
        out << '[';
        if (!array->isEmpty())
        {
            out << lineEnd;
            for (int i = 0; i < array->size(); ++i)
            {
                writeSpaces (out, indent + indentSize);
                write (out, array->getReference (i), indent + indentSize);
                out << (i < array->size() - 1 ? "," : "") << lineEnd;
            }
            writeSpaces (out, indent);
        }
        out << ']';
    }
    else if (auto* object = v.getDynamicObject())
    {
        const auto& properties = object->getProperties();
        out << '{' << lineEnd;
        for (int i = 0; i < properties.size(); ++i)
        {
            writeSpaces (out, indent + indentSize);
            writeString (out, properties.getName (i).toString());
            out << ": ";
            write (out, properties.getValueAt (i), indent + indentSize);
            out << (i < properties.size() - 1 ? "," : "") << lineEnd;
        }
        writeSpaces (out, indent);
        out << '}';
    }
    else
    {
        out << "null";
    }
}
} // namespace

juce::String JsonWriter::toString (const juce::var& value)
{
    juce::MemoryOutputStream out;
    write (out, value, 0);
    return out.toUTF8();
}
