/*
 * Runs the settings bytes through expat and turns the first breach of the accepted shape into a
 * one-line reason; an empty string means accepted. While expat parses, it calls the static
 * handlers of ShapeChecker, which pass the event on to the checker that check() registered as user
 * data. A refusal stores its reason and stops the parser. checkFile() looks at what the path
 * names, reads a bounded number of bytes and hands them to check().
 */
#include "engine/SettingsFileCheck.h"

#include <expat.h>

#include <filesystem>
#include <memory>

namespace
{
struct ShapeChecker
{
    XML_Parser parser = nullptr;
    juce::String problem;
    // Elements open at this moment: 1 inside the root, 2 inside a VALUE.
    int depth = 0;
    int numValues = 0;
    bool sawRoot = false;

    void refuse (const juce::String& what)
    {
        // expat can still deliver a callback after XML_StopParser, such as the end of an empty
        // element, so a later refusal must not replace the first.
        if (problem.isEmpty())
            problem = what + " (line " + juce::String ((int) XML_GetCurrentLineNumber (parser)) + ")";
        XML_StopParser (parser, XML_FALSE);
    }

    void startElement (const XML_Char* name, const XML_Char** attributes)
    {
        const juce::String tag = juce::String::fromUTF8 (name);
        ++depth;

        if (depth == 1)
        {
            sawRoot = true;
            if (tag != "PROPERTIES")
                return refuse ("the root element is <" + tag + ">, not <PROPERTIES>");
            if (attributes[0] != nullptr)
                return refuse ("<PROPERTIES> carries attributes");
            return;
        }

        if (depth > 2)
            return refuse ("<" + tag + "> is nested inside <VALUE>");
        if (tag != "VALUE")
            return refuse ("<PROPERTIES> holds <" + tag + ">");
        // Counted before the comparison: value 256 passes, value 257 is refused.
        if (++numValues > SettingsFileCheck::maxValues)
            return refuse ("more than " + juce::String (SettingsFileCheck::maxValues) + " values");

        bool hasName = false, hasValue = false;
        // expat passes names and values alternately and ends the array with a null: the name is at
        // i, its value at i + 1. An empty name leaves hasName false, while an empty val is
        // accepted.
        for (int i = 0; attributes[i] != nullptr; i += 2)
        {
            const auto key = juce::String::fromUTF8 (attributes[i]);
            if (key == "name")
                hasName = attributes[i + 1][0] != 0;
            else if (key == "val")
                hasValue = true;
            else
                return refuse ("<VALUE> carries the unknown attribute \"" + key + "\"");
        }
        if (!hasName || !hasValue)
            refuse ("a <VALUE> lacks its name or its val");
    }

    void characters (const XML_Char* text, int length)
    {
        // expat may deliver one run of text in pieces and without a terminating null, so the
        // length bounds the loop. Text inside a VALUE arrives here too and is refused the same
        // way.
        for (int i = 0; i < length; ++i)
            if (!juce::CharacterFunctions::isWhitespace ((char) text[i]))
                return refuse ("text stands outside the values");
    }

    static void XMLCALL onStart (void* self, const XML_Char* name, const XML_Char** attributes)
    {
        static_cast<ShapeChecker*> (self)->startElement (name, attributes);
    }
    static void XMLCALL onEnd (void* self, const XML_Char*) { --static_cast<ShapeChecker*> (self)->depth; }
    static void XMLCALL onText (void* self, const XML_Char* text, int length)
    {
        static_cast<ShapeChecker*> (self)->characters (text, length);
    }
    static void XMLCALL onInstruction (void* self, const XML_Char*, const XML_Char*)
    {
        static_cast<ShapeChecker*> (self)->refuse ("a processing instruction");
    }
    static void XMLCALL onComment (void* self, const XML_Char*)
    {
        static_cast<ShapeChecker*> (self)->refuse ("a comment");
    }
    static void XMLCALL onCdata (void* self)
    {
        static_cast<ShapeChecker*> (self)->refuse ("a CDATA section");
    }
    static void XMLCALL onDoctype (void* self, const XML_Char*, const XML_Char*, const XML_Char*, int)
    {
        static_cast<ShapeChecker*> (self)->refuse ("a document type declaration");
    }
    static void XMLCALL onEntityDecl (void* self, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                      const XML_Char*, const XML_Char*, const XML_Char*)
    {
        static_cast<ShapeChecker*> (self)->refuse ("an entity declaration");
    }
};

struct ParserDeleter
{
    void operator() (XML_ParserStruct* p) const noexcept { XML_ParserFree (p); }
};
} // namespace

juce::String SettingsFileCheck::check (const void* data, size_t numBytes)
{
    // Also keeps numBytes within int for the cast in the XML_Parse call.
    if (numBytes > maxBytes)
        return "the file is larger than " + juce::String ((int) (maxBytes / 1024)) + " KiB";

    // The encoding is fixed: a declaration that names another one is not followed.
    std::unique_ptr<XML_ParserStruct, ParserDeleter> parser (XML_ParserCreate ("UTF-8"));
    if (parser == nullptr)
        return "the settings could not be checked";

    ShapeChecker checker;
    checker.parser = parser.get();
    XML_SetUserData (parser.get(), &checker);
    XML_SetElementHandler (parser.get(), &ShapeChecker::onStart, &ShapeChecker::onEnd);
    XML_SetCharacterDataHandler (parser.get(), &ShapeChecker::onText);
    XML_SetProcessingInstructionHandler (parser.get(), &ShapeChecker::onInstruction);
    XML_SetCommentHandler (parser.get(), &ShapeChecker::onComment);
    XML_SetStartCdataSectionHandler (parser.get(), &ShapeChecker::onCdata);
    XML_SetStartDoctypeDeclHandler (parser.get(), &ShapeChecker::onDoctype);
    XML_SetEntityDeclHandler (parser.get(), &ShapeChecker::onEntityDecl);

    // XML_TRUE marks this as the final piece, so a document that breaks off early is an error
    // instead of a wait for more.
    const auto status = XML_Parse (parser.get(), static_cast<const char*> (data), (int) numBytes, XML_TRUE);
    // Comes before the status: a stopped parser also reports an error, and its generic text would
    // hide the reason.
    if (checker.problem.isNotEmpty())
        return checker.problem;
    if (status != XML_STATUS_OK)
        return juce::String ("the XML is not well-formed: ") +
               XML_ErrorString (XML_GetErrorCode (parser.get())) + " (line " +
               juce::String ((int) XML_GetCurrentLineNumber (parser.get())) + ")";
    if (!checker.sawRoot)
        return "the file holds no <PROPERTIES>";
    return {};
}

juce::String SettingsFileCheck::checkFile (const juce::File& file)
{
    std::error_code error;
    const auto path = std::filesystem::path (file.getFullPathName().toStdString());
    // The overload with an error code reports failure without throwing; a status that cannot be
    // determined is refused by the last of the three tests.
    const auto status = std::filesystem::status (path, error);
    if (status.type() == std::filesystem::file_type::not_found)
        return {};
    if (status.type() == std::filesystem::file_type::directory)
        return "a folder stands where the file belongs";
    // Tested before opening, because reading a pipe or a device could block.
    if (status.type() != std::filesystem::file_type::regular)
        return "it is not a regular file";

    juce::FileInputStream in (file);
    if (!in.openedOk())
        return "the file cannot be opened: " + in.getStatus().getErrorMessage();

    juce::MemoryBlock data;
    // One byte beyond the limit is enough to expose a larger file: it yields 65537 bytes, which
    // check() refuses, where a read of exactly maxBytes would pass off a cut file as whole.
    in.readIntoMemoryBlock (data, (ssize_t) maxBytes + 1);
    return check (data.getData(), data.getSize());
}
