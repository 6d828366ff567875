#include "session/SessionFile.h"

#include "engine/FileReadMessages.h"
#include "engine/NumberText.h"
#include "panels/setup/ChannelGroup.h"
#include "session/Base64Codec.h"
#include "session/Base64Curve.h"
#include "session/CurveExtractor.h"
#include "session/FileWorkSteps.h"
#include "session/JsonInputCheck.h"
#include "engine/JsonReader.h"
#include "session/JsonWriter.h"
#include "session/RegularFileReader.h"
#include "session/SafeFileWriter.h"
#include "engine/ShownText.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <tuple>

namespace Session
{
namespace
{
    juce::String utf8 (const char* text)
    {
        return juce::String::fromUTF8 (text);
    }

    juce::var number (float value)
    {
        return juce::var ((double) value);
    }

    /** A double narrowed to float without undefined behaviour: out-of-range values become infinities. */
    float toFloat (double value)
    {
        if (std::isnan (value))
            return 0.0f;
        if (std::abs (value) > (double) std::numeric_limits<float>::max())
            return value > 0 ? std::numeric_limits<float>::infinity()
                             : -std::numeric_limits<float>::infinity();
        return (float) value;
    }

    float readFloat (const juce::var& object, const juce::Identifier& key, float fallback = 0.0f)
    {
        if (!object.hasProperty (key))
            return fallback;
        return toFloat (NumberText::fromVar (object[key]));
    }

    /** The file's "format": its number (0 when the key is missing), or why no number can be read from it
        (a value too large for any version, or not a number at all). */
    struct Format
    {
        int number = 0;
        juce::String whyNoNumber;
    };

    /** The shortest text that reads back as the value: a number as the file most likely wrote it. */
    juce::String shortestText (double value)
    {
        char text[32] = {};
        const auto written = std::to_chars (text, text + sizeof (text) - 1, value);
        return juce::String (text, (size_t) (written.ptr - text));
    }

    Format readFormat (const juce::var& root)
    {
        if (!root.hasProperty ("format"))
            return {};
        const auto value = root["format"];
        if (value.isInt() || value.isBool())
            return {(int) value, {}};
        const auto d = NumberText::fromVar (value);
        if (std::isnan (d))
            return {0, utf8 ("형식 번호가 수가 아닙니다")};
        if (!std::isfinite (d) || std::abs (d) >= 1.0e9)
            return {0,
                    d > 0 ? utf8 ("형식 번호가 너무 큰 수입니다") : utf8 ("형식 번호가 너무 작은 수입니다")};
        if (d != std::floor (d))
            return {0, utf8 ("형식 번호가 정수가 아닙니다: ") + shortestText (d)};
        return {(int) d, {}};
    }

    juce::String formatMessage (const Format& format)
    {
        const auto shown = format.whyNoNumber.isNotEmpty() ? format.whyNoNumber
                                                           : utf8 ("형식 ") + juce::String (format.number);
        return utf8 ("이 버전에서 열 수 없는 측정 파일입니다 (") + shown + ").";
    }

    juce::String readText (const juce::var& object, const juce::Identifier& key,
                           const juce::String& fallback = {})
    {
        return object.hasProperty (key) ? object[key].toString() : fallback;
    }

    bool readBool (const juce::var& object, const juce::Identifier& key, bool fallback)
    {
        return object.hasProperty (key) ? NumberText::flagFromVar (object[key]) : fallback;
    }

    /** The curves decoded while the file's bytes were read, and the text their places refer to. */
    struct TakenCurves
    {
        const char* text = nullptr;
        std::map<size_t, std::vector<float>> byPlace;
    };

    /** The curves of a channel whose text gave no values, by key. */
    using UnreadableCurves = std::vector<std::pair<size_t, juce::StringArray>>;

    /** A curve taken out of the file's bytes, or its Base64 text left in them by the reader, or given as a
        text. A value that is a text (or anything else) but gives no floats is an empty curve, and its key
        goes to `unreadable`. */
    std::vector<float> curveFrom (const juce::var& object, const juce::Identifier& key, TakenCurves& taken,
                                  juce::StringArray& unreadable)
    {
        std::vector<float> values;
        bool hadText = false;
        if (auto* raw = dynamic_cast<const JsonReader::RawText*> (object[key].getObject()))
        {
            const auto it = taken.byPlace.find ((size_t) (raw->bytes - taken.text));
            values = it != taken.byPlace.end() ? std::move (it->second)
                                               : Base64Codec::decodeFloats (raw->bytes, raw->size);
            hadText = raw->size > 0;
        }
        else
        {
            const auto text = readText (object, key);
            values = floatsFromBase64 (text);
            hadText = text.isNotEmpty();
        }
        if (hadText && values.empty())
            unreadable.add (key.toString());
        return values;
    }

    juce::var referenceToVar (const Reference& r)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("outputRefDBFS", number (r.outputRefDBFS));
        o->setProperty ("targetSPL", number (r.targetSPL));
        o->setProperty ("inputTargetDBFS", number (r.inputTargetDBFS));
        o->setProperty ("micCalOffset", number (r.micCalOffset));
        o->setProperty ("micCalibrated", r.micCalibrated);
        o->setProperty ("micCalFile", r.micCalFile);
        return juce::var (o);
    }

    juce::var channelToVar (const ChannelResult& c)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("id", c.id);
        o->setProperty ("name", c.name);
        o->setProperty ("colour", juce::String::toHexString ((int) c.colour));
        o->setProperty ("sampleRate", c.sampleRate);
        o->setProperty ("delayMs", number (c.delayMs));
        o->setProperty ("snrDb", number (c.snrDb));
        o->setProperty ("polarityPositive", c.polarityPositive);
        o->setProperty ("polarityCertain", c.polarityCertain);
        o->setProperty ("ir", Base64Curve::wrap (c.ir));
        o->setProperty ("magDb", Base64Curve::wrap (c.magDb));
        o->setProperty ("phaseDeg", Base64Curve::wrap (c.phaseDeg));
        if (c.levelKnown)
            o->setProperty ("levelDb", number (c.levelDb));
        return juce::var (o);
    }

    juce::var refusalToVar (const ChannelRefusal& r)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("id", r.id);
        o->setProperty ("name", r.name);
        o->setProperty ("reason", r.reason);
        o->setProperty ("rowText", r.rowText);
        return juce::var (o);
    }

    juce::var distortionToVar (const Distortion& d)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("channelName", d.channelName);
        o->setProperty ("freqs", floatsToVar (d.freqs));
        o->setProperty ("thdPct", floatsToVar (d.thdPct));
        o->setProperty ("rubBuzzPct", floatsToVar (d.rubBuzzPct));
        o->setProperty ("worstThdPct", number (d.worstThdPct));
        o->setProperty ("worstThdHz", number (d.worstThdHz));
        o->setProperty ("worstRubPct", number (d.worstRubPct));
        o->setProperty ("worstRubHz", number (d.worstRubHz));
        o->setProperty ("noiseFloorPct", number (d.noiseFloorPct));
        return juce::var (o);
    }

    /** The room-acoustics figures with their keys, and whether the record gives each. */
    std::array<std::tuple<const char*, float Acoustics::*, bool Acoustics::Given::*>, 8> acousticsFigures()
    {
        return {{{"edtMs", &Acoustics::edtMs, &Acoustics::Given::edt},
                 {"t20Ms", &Acoustics::t20Ms, &Acoustics::Given::t20},
                 {"t30Ms", &Acoustics::t30Ms, &Acoustics::Given::t30},
                 {"c50Db", &Acoustics::c50Db, &Acoustics::Given::c50},
                 {"c80Db", &Acoustics::c80Db, &Acoustics::Given::c80},
                 {"d50Pct", &Acoustics::d50Pct, &Acoustics::Given::d50},
                 {"tsMs", &Acoustics::tsMs, &Acoustics::Given::ts},
                 {"sti", &Acoustics::sti, &Acoustics::Given::sti}}};
    }

    juce::var acousticsToVar (const Acoustics& a)
    {
        auto* o = new juce::DynamicObject();
        // A figure the screen did not give has no key: no reader takes it for a measured 0.
        for (auto [key, figure, given] : acousticsFigures())
            if (a.given.*given)
                o->setProperty (key, number (a.*figure));
        o->setProperty ("bandCentres", floatsToVar (a.bandCentres));
        o->setProperty ("bandT20Ms", floatsToVar (a.bandT20Ms));
        return juce::var (o);
    }

    /** What a file's figures give: a decay time or an STI of 0 is the "no figure" of the files that wrote
        every key, and so are energy ratios with D50 and Ts both 0 (no response has all its energy after 50 ms
        and its centre at 0 ms: such files wrote 0 for ratios they did not give). */
    void keepGivenAcousticsFigures (Acoustics& a)
    {
        auto& given = a.given;
        given.edt = given.edt && a.edtMs != 0.0f;
        given.t20 = given.t20 && a.t20Ms != 0.0f;
        given.t30 = given.t30 && a.t30Ms != 0.0f;
        given.sti = given.sti && a.sti != 0.0f;
        if (given.d50 && given.ts && a.d50Pct == 0.0f && a.tsMs == 0.0f)
            given.c50 = given.c80 = given.d50 = given.ts = false;
        for (auto [key, figure, isGiven] : acousticsFigures())
            if (!(given.*isGiven))
                a.*figure = 0.0f;
    }

    juce::var recordToVar (const Data& data)
    {
        auto* root = new juce::DynamicObject();
        juce::var rootVar (root);
        root->setProperty ("format", 1);
        root->setProperty ("app", data.app);
        root->setProperty ("createdAt", juce::Time::getCurrentTime().toISO8601 (true));
        root->setProperty ("title", data.title);
        root->setProperty ("vehicle", data.vehicle);
        root->setProperty ("engineer", data.engineer);
        root->setProperty ("notes", data.notes);
        root->setProperty ("reference", referenceToVar (data.reference));

        juce::Array<juce::var> channels;
        for (const auto& c : data.channels)
            channels.add (channelToVar (c));
        root->setProperty ("channels", channels);

        // Written only when there is one, so that a record without refusals is the file it always was.
        if (!data.refusedChannels.empty())
        {
            juce::Array<juce::var> refused;
            for (const auto& r : data.refusedChannels)
                refused.add (refusalToVar (r));
            root->setProperty ("refusedChannels", refused);
        }

        if (data.distortion.present)
            root->setProperty ("distortion", distortionToVar (data.distortion));
        if (data.acoustics.present)
            root->setProperty ("acoustics", acousticsToVar (data.acoustics));
        return rootVar;
    }

    void addNamesIn (const juce::var& value, juce::Array<juce::Identifier>& names)
    {
        if (auto* object = value.getDynamicObject())
            for (const auto& property : object->getProperties())
            {
                names.addIfNotAlreadyThere (property.name);
                addNamesIn (property.value, names);
            }
        if (const auto* list = value.getArray())
            for (const auto& element : *list)
                addNamesIn (element, names);
    }

    /** Every key the writer writes, at any depth: all the reader reads of a file. */
    const juce::Array<juce::Identifier>& recordKeys()
    {
        static const auto keys = []
        {
            Data full;
            full.channels.emplace_back().levelKnown = true;
            full.refusedChannels.emplace_back();
            full.distortion.present = true;
            full.acoustics.present = true;
            full.acoustics.given = Acoustics::Given::all();
            juce::Array<juce::Identifier> names;
            addNamesIn (recordToVar (full), names);
            return names;
        }();
        return keys;
    }

    ChannelResult channelFromVar (const juce::var& o, TakenCurves& taken, juce::StringArray& unreadable)
    {
        ChannelResult c;
        c.polarityCertain = true;
        if (o.getDynamicObject() == nullptr)
            return c;
        c.id = readText (o, "id");
        c.name = readText (o, "name");
        c.colour = NumberText::hexValue32 (readText (o, "colour", "ffffffff"));
        c.sampleRate = o.hasProperty ("sampleRate") ? NumberText::fromVar (o["sampleRate"]) : 48000.0;
        c.delayMs = readFloat (o, "delayMs");
        c.snrDb = readFloat (o, "snrDb");
        c.polarityPositive = readBool (o, "polarityPositive", true);
        c.polarityCertain = readBool (o, "polarityCertain", true);
        c.ir = curveFrom (o, "ir", taken, unreadable);
        c.magDb = curveFrom (o, "magDb", taken, unreadable);
        c.phaseDeg = curveFrom (o, "phaseDeg", taken, unreadable);
        const auto level = o["levelDb"];
        c.levelKnown =
            (level.isDouble() || level.isInt() || level.isInt64()) && std::isfinite ((double) level);
        c.levelDb = c.levelKnown ? toFloat ((double) level) : 0.0f;
        return c;
    }

    /** How many items a notice names; the others are counted. */
    constexpr int namedAtMost = 3;

    /** Keeps the items a notice names and returns how many others there were. */
    int keepNamed (juce::StringArray& items)
    {
        const auto others = std::max (0, items.size() - namedAtMost);
        items.removeRange (namedAtMost, others);
        return others;
    }

    /** Keeps one channel per id, the last one the file lists (the one the time-alignment table showed
        when a file held an id twice), and says which one was kept. */
    juce::String keepLastOfEachId (std::vector<ChannelResult>& channels)
    {
        struct Seen
        {
            int count = 0;
            size_t last = 0;
        };
        std::map<juce::String, Seen> seen;
        for (size_t i = 0; i < channels.size(); ++i)
        {
            auto& s = seen[channels[i].id];
            ++s.count;
            s.last = i;
        }
        if (seen.size() == channels.size())
            return {};

        juce::StringArray notices;
        std::vector<ChannelResult> kept;
        for (size_t i = 0; i < channels.size(); ++i)
        {
            const auto& s = seen[channels[i].id];
            if (s.last != i)
                continue;
            if (s.count > 1)
                notices.add (utf8 ("채널 ID \"") + ShownText::of (channels[i].id, ShownText::maxNameChars) +
                             utf8 ("\"가 ") + juce::String (s.count) +
                             utf8 ("번 들어 있어 마지막 것(파일의 ") + juce::String ((int) i + 1) +
                             utf8 ("번째 채널)만 불러왔습니다."));
            kept.push_back (std::move (channels[i]));
        }
        channels = std::move (kept);

        if (const auto others = keepNamed (notices); others > 0)
            notices.add (utf8 ("중복된 채널 ID ") + juce::String (others) +
                         utf8 ("개도 마지막 것만 불러왔습니다."));
        return notices.joinIntoString (" ");
    }

    /** The refusals a record can hold: one per id, the last the file lists, none without an id or for an id
        that has a result. Their texts are kept whole: the screens show them up to a bound. */
    void keepRefusalsOfChannelsWithoutResult (Data& d)
    {
        std::map<juce::String, ChannelRefusal> byId;
        for (auto& r : d.refusedChannels)
        {
            const bool hasResult = std::any_of (d.channels.begin(), d.channels.end(),
                                                [&r] (const ChannelResult& c) { return c.id == r.id; });
            if (r.id.isEmpty() || hasResult)
                continue;
            byId[r.id] = std::move (r);
        }
        d.refusedChannels.clear();
        for (auto& [id, r] : byId)
            d.refusedChannels.push_back (std::move (r));
    }

    /** Says how many curves could not be read and in which channels (named by id, or by their place in the
        file), so that they are not saved over unnoticed. */
    juce::String unreadableCurvesNotice (const UnreadableCurves& unreadable,
                                         const std::vector<ChannelResult>& channels)
    {
        if (unreadable.empty())
            return {};
        int curves = 0;
        juce::StringArray named;
        for (const auto& [index, keys] : unreadable)
        {
            curves += keys.size();
            const auto& id = channels[index].id;
            named.add ((id.isNotEmpty()
                            ? utf8 ("채널 \"") + ShownText::of (id, ShownText::maxNameChars) + "\""
                            : utf8 ("파일의 ") + juce::String ((int) index + 1) + utf8 ("번째 채널")) +
                       " (" + keys.joinIntoString (", ") + ")");
        }
        const auto others = keepNamed (named);
        auto list = named.joinIntoString (", ");
        if (others > 0)
            list << utf8 (" 외 채널 ") << others << utf8 ("개");
        return utf8 ("곡선 ") + juce::String (curves) +
               utf8 ("개를 읽을 수 없어 빈 곡선으로 불러왔습니다: ") + list +
               utf8 (". 이 파일에 그대로 저장하면 그 곡선은 사라집니다.");
    }

    enum class TextEncoding
    {
        utf8,
        utf16,
        utf32
    };

    /** The encoding the first bytes of a text show: with or without a byte-order mark, the first character of
        a JSON document is ASCII, so UTF-32 has three zero bytes in its first four and UTF-16 one in its first
        two. */
    TextEncoding encodingOf (const juce::uint8* bytes, size_t size)
    {
        if (size >= 4)
        {
            const bool littleMark = bytes[0] == 0xff && bytes[1] == 0xfe && bytes[2] == 0 && bytes[3] == 0;
            const bool bigMark = bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 0xfe && bytes[3] == 0xff;
            const bool little = bytes[0] != 0 && bytes[1] == 0 && bytes[2] == 0 && bytes[3] == 0;
            const bool big = bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 0 && bytes[3] != 0;
            if (littleMark || bigMark || little || big)
                return TextEncoding::utf32;
        }
        if (size < 2)
            return TextEncoding::utf8;
        const bool byteOrderMark =
            (bytes[0] == 0xff && bytes[1] == 0xfe) || (bytes[0] == 0xfe && bytes[1] == 0xff);
        return byteOrderMark || ((bytes[0] == 0) != (bytes[1] == 0)) ? TextEncoding::utf16
                                                                     : TextEncoding::utf8;
    }

    /** A byte of a file that is not part of UTF-8 text: where it is and what it is. */
    struct UncleanByte
    {
        juce::int64 offset = 0; // from the file's first byte, 0 for the first
        juce::int64 line = 1;
        juce::uint8 value = 0;
        bool cutByEnd = false; // the start of a character that the file's end cuts short
    };

    /** True when the bytes are the start of a UTF-8 character that needs more bytes than there are. */
    bool isCharacterCutShort (const juce::uint8* bytes, size_t numBytes)
    {
        const auto lead = bytes[0];
        const size_t length = (lead >= 0xc2 && lead <= 0xdf)   ? 2
                              : (lead >= 0xe0 && lead <= 0xef) ? 3
                              : (lead >= 0xf0 && lead <= 0xf4) ? 4
                                                               : 0;
        if (numBytes >= length)
            return false;
        for (size_t k = 1; k < numBytes; ++k)
            if ((bytes[k] & 0xc0) != 0x80)
                return false;
        return true;
    }

    /** Reads up to numBytes at offset, returning how many were read. */
    using ReadAt = std::function<size_t (juce::int64 offset, char* into, size_t numBytes)>;

    /** The first byte of the file that is not a whole, well-formed UTF-8 character other than NUL; nothing
        when every byte is, or when the file can no longer be read. It is read a piece at a time. */
    std::optional<UncleanByte> findUncleanByte (const ReadAt& read, juce::int64 size)
    {
        constexpr size_t pieceSize = (size_t) 1 << 20;
        constexpr size_t longestCharacter = 4;
        std::vector<juce::uint8> piece (pieceSize);
        UncleanByte found;
        while (found.offset < size)
        {
            const auto wanted = (size_t) std::min<juce::int64> ((juce::int64) pieceSize, size - found.offset);
            const auto got = read (found.offset, reinterpret_cast<char*> (piece.data()), wanted);
            if (got == 0)
                return std::nullopt;
            const auto clean = JsonInputCheck::cleanUtf8Prefix (piece.data(), got);
            found.line += std::count (piece.begin(), piece.begin() + (std::ptrdiff_t) clean, '\n');
            // A character the piece's end cuts short is read whole with the next piece (a piece read short
            // is the file's end).
            const bool more = got == wanted && found.offset + (juce::int64) got < size;
            const bool cutShort = clean < got && got - clean < longestCharacter && more;
            if (clean < got && !cutShort)
            {
                found.offset += (juce::int64) clean;
                found.value = piece[clean];
                found.cutByEnd = !more && isCharacterCutShort (piece.data() + clean, got - clean);
                return found;
            }
            found.offset += (juce::int64) clean;
        }
        return std::nullopt;
    }

    juce::String uncleanByteMessage (const UncleanByte& bad)
    {
        const auto what =
            bad.value == 0
                ? utf8 ("NUL 바이트(0x00)")
                : utf8 ("UTF-8 텍스트가 아닌 바이트(0x") +
                      juce::String::toHexString ((int) bad.value).paddedLeft ('0', 2).toUpperCase() + ")";
        return utf8 ("측정 파일에 ") + what + utf8 ("가 있어 열 수 없습니다: ") + juce::String (bad.line) +
               utf8 ("번째 줄, 파일의 ") + juce::String (bad.offset + 1) +
               utf8 ("번째 바이트. 측정 파일은 UTF-8 텍스트여야 합니다. 텍스트 편집기에서 그 글자를 고치거나 "
                     "지운 뒤 다시 여세요.");
    }

    Data dataFromVar (const juce::var& root, TakenCurves& taken, UnreadableCurves& unreadable)
    {
        Data d;
        d.app = readText (root, "app");
        d.createdAt = readText (root, "createdAt");
        d.title = readText (root, "title");
        d.vehicle = readText (root, "vehicle");
        d.engineer = readText (root, "engineer");
        d.notes = readText (root, "notes");

        if (const auto r = root["reference"]; r.getDynamicObject() != nullptr)
        {
            d.reference.outputRefDBFS = readFloat (r, "outputRefDBFS");
            d.reference.targetSPL = readFloat (r, "targetSPL");
            d.reference.inputTargetDBFS = readFloat (r, "inputTargetDBFS");
            d.reference.micCalOffset = readFloat (r, "micCalOffset");
            d.reference.micCalibrated = readBool (r, "micCalibrated", false);
            d.reference.micCalFile = readText (r, "micCalFile");
        }

        if (const auto* list = root["channels"].getArray())
            for (const auto& element : *list)
            {
                juce::StringArray keys;
                d.channels.push_back (channelFromVar (element, taken, keys));
                if (!keys.isEmpty())
                    unreadable.emplace_back (d.channels.size() - 1, keys);
            }

        if (const auto* list = root["refusedChannels"].getArray())
            for (const auto& element : *list)
                if (element.getDynamicObject() != nullptr)
                    d.refusedChannels.push_back ({readText (element, "id"), readText (element, "name"),
                                                  readText (element, "reason"),
                                                  readText (element, "rowText")});

        if (const auto o = root["distortion"]; o.getDynamicObject() != nullptr)
        {
            auto& x = d.distortion;
            x.present = true;
            x.channelName = readText (o, "channelName");
            x.freqs = floatsFromVar (o["freqs"]);
            x.thdPct = floatsFromVar (o["thdPct"]);
            x.rubBuzzPct = floatsFromVar (o["rubBuzzPct"]);
            x.worstThdPct = readFloat (o, "worstThdPct");
            x.worstThdHz = readFloat (o, "worstThdHz");
            x.worstRubPct = readFloat (o, "worstRubPct");
            x.worstRubHz = readFloat (o, "worstRubHz");
            x.noiseFloorPct = readFloat (o, "noiseFloorPct");
        }

        if (const auto o = root["acoustics"]; o.getDynamicObject() != nullptr)
        {
            auto& x = d.acoustics;
            x.present = true;
            for (auto [key, figure, given] : acousticsFigures())
            {
                x.given.*given = o.hasProperty (key);
                x.*figure = readFloat (o, key);
            }
            keepGivenAcousticsFigures (x);
            x.bandCentres = floatsFromVar (o["bandCentres"]);
            x.bandT20Ms = floatsFromVar (o["bandT20Ms"]);
        }
        return d;
    }

    const juce::Array<juce::Identifier>& curveKeys()
    {
        static const juce::Array<juce::Identifier> keys{"ir", "magDb", "phaseDeg"};
        return keys;
    }

    /** The most curves taken out of a file's bytes: three for each channel a file may hold. */
    constexpr size_t maxSessionCurves()
    {
        return 3 * (size_t) maxSessionChannels;
    }

    juce::String tooLargeMessage()
    {
        return utf8 ("파일이 너무 커서 측정 파일로 열 수 없습니다.");
    }

    juce::String notASession (const juce::String& cause = {})
    {
        const auto message = utf8 ("측정 파일 형식이 아닙니다.");
        return cause.isEmpty() ? message : message + " " + cause;
    }

    /** The sentence naming what the JSON of a file does wrong, with its line; empty for a text that is JSON
        (of no session's shape) or a single value. */
    juce::String jsonCause (const JsonReader::Failure& failure)
    {
        using Fault = JsonReader::Fault;
        const auto line = " (" + juce::String (failure.line) + utf8 ("번째 줄)");
        switch (failure.fault)
        {
        case Fault::endsTooSoon:
            return utf8 ("파일이 중간에 끊겨 있습니다. 저장이나 복사가 끝나기 전에 멈춘 파일일 수 있습니다.");
        case Fault::trailingContent:
            return utf8 ("측정 기록이 끝난 뒤에도 내용이 더 있습니다") + line +
                   utf8 (". 다른 내용이 덧붙었거나 손상된 파일일 수 있습니다.");
        case Fault::trailingComma:
            return utf8 ("닫는 괄호 바로 앞에 쉼표가 있습니다") + line + ".";
        case Fault::singleQuotes:
            return utf8 ("텍스트가 작은따옴표로 묶여 있습니다") + line +
                   utf8 (". 측정 파일의 텍스트는 큰따옴표로 묶습니다.");
        case Fault::nulInText:
            return utf8 ("텍스트에 NUL 문자(\\u0000)가 있습니다") + line + ".";
        case Fault::controlInText:
            return utf8 ("텍스트 안에 탭이나 줄바꿈 같은 제어 문자가 이스케이프 없이 들어 있습니다") + line +
                   ".";
        case Fault::unknownEscape:
            return utf8 ("텍스트에 JSON에 없는 이스케이프(\\ 뒤의 글자)가 있습니다") + line + ".";
        case Fault::numberTooLarge:
            return utf8 ("너무 크거나 지수가 너무 길어 읽을 수 없는 수가 있습니다") + line + ".";
        case Fault::nestedTooDeeply:
            return utf8 ("목록과 객체가 너무 깊게 중첩되어 있습니다") + line + ".";
        case Fault::syntax:
            return utf8 ("JSON 문법에 맞지 않는 곳이 있습니다") + line + ".";
        case Fault::none:
        case Fault::notObjectOrList:
        case Fault::tooManyValues:
        default:
            return {};
        }
    }

    /** Why the text left of a file gave no root object, as far as the text shows: nothing in it, nothing but
        white space, or what its JSON does wrong (empty when it is JSON of another shape). */
    juce::String textCause (bool hasBytes, bool parsed, const JsonReader::Failure& failure,
                            const juce::var& root)
    {
        if (!hasBytes)
            return utf8 ("파일이 비어 있습니다.");
        if (!parsed)
            return {};
        if (failure.fault == JsonReader::Fault::none && root.isVoid())
            return utf8 ("파일에 빈칸과 줄바꿈밖에 없습니다.");
        return jsonCause (failure);
    }

    /** Why the bytes gave no record: text of another encoding than UTF-8, a byte that is not UTF-8 text
        (and where), a file empty, cut short or not JSON (and why), or no session's shape. */
    juce::String whyNotARecord (const std::optional<CurveExtractor::Result>& rest, TextEncoding encoding,
                                const std::function<std::optional<UncleanByte>()>& findUnclean,
                                const juce::String& cause)
    {
        if (encoding == TextEncoding::utf32)
            return utf8 ("UTF-32로 저장된 파일이라 열 수 없습니다. 측정 파일은 UTF-8 텍스트여야 합니다.");
        if (encoding == TextEncoding::utf16)
            return utf8 ("UTF-16으로 저장된 파일이라 열 수 없습니다. 측정 파일은 UTF-8 텍스트여야 합니다.");
        // The curves taken out of the bytes were plain ASCII: what is left is UTF-8 text when the file is.
        if (rest.has_value() &&
            !JsonInputCheck::isCleanUtf8 (reinterpret_cast<const juce::uint8*> (rest->rest.data()),
                                          rest->rest.size()))
            if (const auto bad = findUnclean())
                return bad->cutByEnd ? notASession (jsonCause ({JsonReader::Fault::endsTooSoon, 0}))
                                     : uncleanByteMessage (*bad);
        return notASession (cause);
    }

    /** The record from what is left of a file's bytes once its curves were taken out (nothing when there
        were no bytes, or too many); `encoding` is what the file's first bytes show, and `findUnclean` finds
        the first byte of the file that is not UTF-8 text. */
    bool loadFromRest (Data& data, std::optional<CurveExtractor::Result>& rest, TextEncoding encoding,
                       const std::function<std::optional<UncleanByte>()>& findUnclean, juce::String& error,
                       juce::String& notice)
    {
        JsonReader::Options options;
        options.maxDepth = maxSessionNesting;
        options.rawTextKeys = curveKeys();
        options.keptKeys = recordKeys();
        options.maxValues = maxSessionValues;
        juce::var root;
        JsonReader::Failure failure;
        TakenCurves taken;
        bool parsed = false;
        // The JSON left is parsed when it is UTF-8 text (what is not is found in the file's bytes below); a
        // curve text still in it stays in its bytes until it is decoded, instead of being copied as a text.
        if (rest.has_value() &&
            JsonInputCheck::isCleanUtf8 (reinterpret_cast<const juce::uint8*> (rest->rest.data()),
                                         rest->rest.size()))
        {
            taken = {rest->rest.data(), std::move (rest->curves)};
            JsonReader::parse (rest->rest.data(), rest->rest.size(), root, options, failure);
            parsed = true;
        }

        if (failure.fault == JsonReader::Fault::tooManyValues)
        {
            error = utf8 ("측정 파일에 든 값이 너무 많아 열 수 없습니다.");
            return false;
        }
        if (root.getDynamicObject() == nullptr)
        {
            error = whyNotARecord (rest, encoding, findUnclean,
                                   textCause (rest.has_value(), parsed, failure, root));
            return false;
        }

        if (const auto format = readFormat (root); format.number != 1 || format.whyNoNumber.isNotEmpty())
        {
            error = formatMessage (format);
            return false;
        }

        const std::pair<const char*, const char*> lists[] = {
            {"channels", "측정 채널이"},
            {"refusedChannels", "측정이 거부된 채널의 기록이"},
        };
        for (const auto& [key, what] : lists)
            if (const auto* list = root[key].getArray(); list != nullptr && list->size() > maxSessionChannels)
            {
                error = utf8 (what) + utf8 (" 너무 많아 열 수 없습니다 (") + juce::String (list->size()) +
                        utf8 ("개, 최대 ") + juce::String (maxSessionChannels) + utf8 ("개).");
                return false;
            }

        UnreadableCurves unreadable;
        auto loaded = dataFromVar (root, taken, unreadable);
        juce::StringArray notices;
        notices.add (unreadableCurvesNotice (unreadable, loaded.channels));
        notices.add (keepLastOfEachId (loaded.channels));
        keepRefusalsOfChannelsWithoutResult (loaded);
        notices.removeEmptyStrings();
        notice = notices.joinIntoString (" ");
        data = std::move (loaded);
        return true;
    }

    /** Why a file could not be opened for reading, in the user's terms. */
    juce::String whyNotOpened (const RegularFileReader& reader)
    {
        switch (reader.getState())
        {
        case RegularFileReader::State::missing:
            return FileReadMessages::notFound();
        case RegularFileReader::State::folder:
            return utf8 ("폴더입니다. 폴더 안의 측정 파일을 고르세요.");
        case RegularFileReader::State::notRegular:
            return FileReadMessages::specialFile() + utf8 (". 측정 파일을 고르세요.");
        case RegularFileReader::State::noPermission:
            return FileReadMessages::noPermission();
        case RegularFileReader::State::open:
        case RegularFileReader::State::unreadable:
        default:
            return FileReadMessages::cannotOpen (reader.getError());
        }
    }
} // namespace

juce::String floatsToBase64 (const std::vector<float>& values)
{
    return Base64Codec::encodeToString (values.data(), values.size() * sizeof (float));
}

std::vector<float> floatsFromBase64 (const juce::String& text)
{
    return Base64Codec::decodeFloats (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

juce::var floatsToVar (const std::vector<float>& values)
{
    juce::Array<juce::var> list;
    list.ensureStorageAllocated ((int) values.size());
    for (auto v : values)
        list.add ((double) v);
    return juce::var (list);
}

std::vector<float> floatsFromVar (const juce::var& value)
{
    std::vector<float> values;
    if (const auto* list = value.getArray())
    {
        values.reserve ((size_t) list->size());
        for (const auto& element : *list)
            values.push_back (toFloat (NumberText::fromVar (element)));
    }
    return values;
}

bool save (const Data& data, const juce::File& file, juce::String& error)
{
    juce::String notice;
    return save (data, file, error, notice);
}

bool save (const Data& data, const juce::File& file, juce::String& error, juce::String& notice)
{
    FileWorkSteps::reached ("save makes the document");
    const auto rootVar = recordToVar (data);

    // The text goes to the file piece by piece as it is made: it is never held whole beside the record.
    const auto written = SafeFileWriter::writeStreamed (
        file,
        [&rootVar] (const SafeFileWriter::Sink& sink)
        {
            JsonWriter::write (rootVar,
                               [&sink] (const void* bytes, size_t numBytes)
                               {
                                   FileWorkSteps::reached ("save writes a piece");
                                   return sink (bytes, numBytes);
                               });
        });
    FileWorkSteps::reached ("save has ended");
    if (written)
    {
        notice = written.warning();
        return true;
    }
    error = written.explain (utf8 ("파일을 저장할 수 없습니다. 경로와 쓰기 권한을 확인하세요."));
    return false;
}

bool load (Data& data, const juce::File& file, juce::String& error)
{
    juce::String notice;
    return load (data, file, error, notice);
}

bool load (Data& data, const juce::File& file, juce::String& error, juce::String& notice)
{
    const std::atomic<bool> goOn{false};
    return load (data, file, error, notice, goOn);
}

bool load (Data& data, const juce::File& file, juce::String& error, juce::String& notice,
           const std::atomic<bool>& stop)
{
    RegularFileReader reader (file);
    if (reader.getState() != RegularFileReader::State::open)
    {
        error = whyNotOpened (reader);
        return false;
    }

    const auto size = reader.getSize();
    if (size > maxSessionFileBytes)
    {
        error = tooLargeMessage();
        return false;
    }

    // The file is read a piece at a time into the extraction of the curves, so that its bytes are never held
    // whole beside the record made from them; a file that changes meanwhile is refused, not half read.
    char head[4] = {};
    const auto headSize = reader.read (0, head, sizeof (head));
    const auto skipped = (size_t) (headSize >= 3 && juce::CharPointer_UTF8::isByteOrderMark (head) ? 3 : 0);
    const auto read = [&reader, &stop, skipped] (size_t offset, char* into, size_t numBytes)
    {
        FileWorkSteps::reached ("load reads a piece");
        return stop ? (size_t) 0 : reader.read ((juce::int64) (offset + skipped), into, numBytes);
    };

    auto rest = std::optional<CurveExtractor::Result>();
    if ((size_t) size > skipped)
        rest = CurveExtractor::extract (read, (size_t) size - skipped, curveKeys(), maxSessionCurves());
    FileWorkSteps::reached ("load has read the file");
    // What is left makes the record out of the library's shared objects (identifiers, values): a load that
    // was told to stop makes none.
    if (stop || (rest.has_value() && !rest->complete) || !reader.isUnchanged() || reader.getReadError() != 0)
    {
        error = stop ? utf8 ("불러오기를 멈췄습니다.")
                : reader.getReadError() != 0
                    ? FileReadMessages::readFailed (reader.getReadError())
                    : utf8 ("파일을 읽는 동안 파일이 바뀌어 불러오지 않았습니다. 다른 "
                            "프로그램이 이 파일에 쓰고 있지 않을 때 다시 시도하세요.");
        return false;
    }
    const auto findUnclean = [&reader, size]
    {
        return findUncleanByte ([&reader] (juce::int64 offset, char* into, size_t numBytes)
                                { return reader.read (offset, into, numBytes); },
                                size);
    };
    const bool loaded = loadFromRest (data, rest, encodingOf ((const juce::uint8*) head, headSize),
                                      findUnclean, error, notice);
    FileWorkSteps::reached ("load has made the record");
    return loaded;
}

bool loadFromBytes (Data& data, const void* bytes, size_t numBytes, juce::String& error)
{
    juce::String notice;
    return loadFromBytes (data, bytes, numBytes, error, notice);
}

bool loadFromBytes (Data& data, const void* bytes, size_t numBytes, juce::String& error, juce::String& notice)
{
    const auto* start = static_cast<const char*> (bytes);
    auto size = numBytes;
    if (size >= 3 && juce::CharPointer_UTF8::isByteOrderMark (start))
    {
        start += 3;
        size -= 3;
    }

    if (size > (size_t) maxSessionFileBytes)
    {
        error = tooLargeMessage();
        return false;
    }
    auto rest = std::optional<CurveExtractor::Result>();
    if (size > 0)
        rest = CurveExtractor::extract (start, size, curveKeys(), maxSessionCurves());
    const auto findUnclean = [bytes, numBytes]
    {
        return findUncleanByte (
            [bytes, numBytes] (juce::int64 offset, char* into, size_t wanted)
            {
                const auto count = std::min (wanted, numBytes - (size_t) offset);
                std::memcpy (into, static_cast<const char*> (bytes) + offset, count);
                return count;
            },
            (juce::int64) numBytes);
    };
    return loadFromRest (data, rest, encodingOf (static_cast<const juce::uint8*> (bytes), numBytes),
                         findUnclean, error, notice);
}

bool isScreenChannelId (const juce::String& id)
{
    for (const auto& group : channelGroupTable)
        for (const auto& item : group.items)
            if (id == item.id)
                return true;
    return false;
}
} // namespace Session
