/*
 * Reads a simulated scene from JSON text, a file or a path in an environment variable, writes it
 * back as JSON, and computes the impedance of its speaker model. fromEnvironment() passes on to
 * fromFile(), which checks the file and its size and hands the text to fromJson(); there parse()
 * walks the tree through the typed readers. A bad value throws SceneError from any depth, and
 * fromJson() turns it into an error text and a false result. A scene is built apart and assigned
 * only when complete, so a failed read leaves the caller's scene as it was.
 */
#include "engine/SimScene.h"

#include "engine/JsonGuard.h"
#include "engine/TextDecoding.h"

#include <cmath>
#include <complex>
#include <sys/stat.h>

namespace
{
// Not derived from std::exception, so a handler has to name this type to catch it.
struct SceneError
{
    juce::String text;
};

// Since this never returns, the code after a failed check may take the value as valid.
[[noreturn]] void fail (const juce::String& key, const juce::String& what)
{
    throw SceneError{"Scene key \"" + key + "\": " + what};
}

// `name` is looked up in the object, while `key` is the full path shown in the error, such as
// speakers[1].gainDb. Both bounds are inclusive. The fallback is returned without a range check,
// so it has to be valid by itself.
double readNumber (const juce::var& object, const juce::String& name, const juce::String& key,
                   double fallback, double minValue, double maxValue)
{
    auto* dyn = object.getDynamicObject();
    if (dyn == nullptr || !dyn->hasProperty (name))
        return fallback;

    const auto& v = dyn->getProperty (name);
    // The type is tested before the cast because a var converts freely: the text "12" would become
    // 12 and true would become 1.
    if (!(v.isInt() || v.isInt64() || v.isDouble()) || v.isBool())
        fail (key, "must be a number");

    auto value = (double) v;
    // NaN compares false with both bounds and would pass the range test alone, hence the check for
    // a finite value.
    if (!std::isfinite (value) || value < minValue || value > maxValue)
        fail (key, "must lie between " + juce::String (minValue) + " and " + juce::String (maxValue) +
                       " (got " + v.toString() + ")");
    return value;
}

// Accepts a whole number in either notation: 2 and 2.0 both give 2, and 2.5 is refused. The range
// check has run by then and its bounds are ints, so the cast cannot overflow.
int readInteger (const juce::var& object, const juce::String& name, const juce::String& key, int fallback,
                 int minValue, int maxValue)
{
    auto value = readNumber (object, name, key, fallback, minValue, maxValue);
    if (value != std::floor (value))
        fail (key, "must be a whole number (got " + juce::String (value) + ")");
    return (int) value;
}

// Strict like readNumber(): 0, 1 and "true" are refused rather than converted.
bool readBool (const juce::var& object, const juce::String& name, const juce::String& key, bool fallback)
{
    auto* dyn = object.getDynamicObject();
    if (dyn == nullptr || !dyn->hasProperty (name))
        return fallback;

    const auto& v = dyn->getProperty (name);
    if (!v.isBool())
        fail (key, "must be true or false");
    return (bool) v;
}

// Only `output` is mandatory; the other keys have fallbacks. The index serves the error messages
// alone, counted from 0 as in the JSON list.
SimScene::Speaker readSpeaker (const juce::var& item, int index)
{
    const auto prefix = "speakers[" + juce::String (index) + "].";
    if (item.getDynamicObject() == nullptr)
        fail ("speakers[" + juce::String (index) + "]", "must be an object");
    if (!item.getDynamicObject()->hasProperty ("output"))
        fail (prefix + "output", "is missing");

    auto key = [&prefix] (const char* name) { return prefix + name; };
    SimScene::Speaker s;
    s.output = readInteger (item, "output", key ("output"), 0, 0, SimScene::numOutputs - 1);
    s.delayMs = readNumber (item, "delayMs", key ("delayMs"), 0.0, 0.0, 1000.0);
    s.gainDb = readNumber (item, "gainDb", key ("gainDb"), 0.0, -120.0, 24.0);
    s.polarity = readInteger (item, "polarity", key ("polarity"), 1, -1, 1);
    // The range -1 to 1 still lets 0 through, which is no polarity, so it is refused separately.
    if (s.polarity == 0)
        fail (key ("polarity"), "must be 1 or -1 (got 0)");
    s.hpHz = readNumber (item, "hpHz", key ("hpHz"), 0.0, 0.0, 100000.0);
    s.lpHz = readNumber (item, "lpHz", key ("lpHz"), 0.0, 0.0, 100000.0);
    s.h2 = readNumber (item, "h2", key ("h2"), 0.0, -10.0, 10.0);
    s.h3 = readNumber (item, "h3", key ("h3"), 0.0, -10.0, 10.0);
    s.rt60Ms = readNumber (item, "rt60Ms", key ("rt60Ms"), 0.0, 0.0, 10000.0);
    if (item.getDynamicObject()->hasProperty ("peaks"))
    {
        const auto& list = item.getDynamicObject()->getProperty ("peaks");
        if (!list.isArray())
            fail (key ("peaks"), "must be a list");
        for (int j = 0; j < list.size(); ++j)
        {
            const auto& peak = list[j];
            const auto peakKey = prefix + "peaks[" + juce::String (j) + "]";
            if (peak.getDynamicObject() == nullptr)
                fail (peakKey, "must be an object");
            // A new Peak's own values are the fallbacks, so a peak may leave out any of its keys.
            SimScene::Peak pk;
            pk.hz = readNumber (peak, "hz", peakKey + ".hz", pk.hz, 1.0, 100000.0);
            pk.gainDb = readNumber (peak, "gainDb", peakKey + ".gainDb", pk.gainDb, -40.0, 40.0);
            pk.q = readNumber (peak, "q", peakKey + ".q", pk.q, 0.1, 50.0);
            s.peaks.push_back (pk);
        }
    }
    return s;
}

SimScene::Impedance readImpedance (const juce::var& item)
{
    if (item.getDynamicObject() == nullptr)
        fail ("impedance", "must be an object");
    auto key = [] (const char* name) { return juce::String ("impedance.") + name; };
    SimScene::Impedance z;
    // The presence of the "impedance" object is what enables it; there is no key for this, and
    // toJson() relies on the same rule.
    z.enabled = true;
    z.output = readInteger (item, "output", key ("output"), 0, 0, SimScene::numOutputs - 1);
    // The resistances, the resonance and both Q values must stay above zero because impedanceAt()
    // and the jig's design() divide by them or by terms built from them. The inductance alone may
    // be 0, a case the jig handles as a quadratic.
    z.rRefOhm = readNumber (item, "rRefOhm", key ("rRefOhm"), z.rRefOhm, 0.1, 10000.0);
    z.reOhm = readNumber (item, "reOhm", key ("reOhm"), z.reOhm, 0.1, 1000.0);
    z.fsHz = readNumber (item, "fsHz", key ("fsHz"), z.fsHz, 5.0, 5000.0);
    z.qms = readNumber (item, "qms", key ("qms"), z.qms, 0.1, 100.0);
    z.qes = readNumber (item, "qes", key ("qes"), z.qes, 0.01, 100.0);
    z.leMh = readNumber (item, "leMh", key ("leMh"), z.leMh, 0.0, 100.0);
    return z;
}

SimScene parse (const juce::var& root)
{
    if (root.getDynamicObject() == nullptr)
        throw SceneError{"A scene must be a JSON object."};

    // The fallbacks below are the values of a newly made SimScene, not those of defaultCar().
    SimScene scene;
    scene.latencySamples =
        readInteger (root, "latencySamples", "latencySamples", scene.latencySamples, 0, 96000);
    scene.noiseDb = readNumber (root, "noiseDb", "noiseDb", scene.noiseDb, -200.0, 0.0);
    scene.loopback = readBool (root, "loopback", "loopback", scene.loopback);

    if (auto* dyn = root.getDynamicObject(); dyn->hasProperty ("input2"))
    {
        const auto& v = dyn->getProperty ("input2");
        const auto text = v.toString();
        if (!v.isString() || (text != "silence" && text != "reference" && text != "mic"))
            fail ("input2", "must be \"silence\", \"reference\" or \"mic\"");
        // The check above has left only three possible texts, so the last branch can only mean
        // "reference".
        scene.input2 = text == "silence" ? SimScene::Input2::silence
                       : text == "mic"   ? SimScene::Input2::mic
                                         : SimScene::Input2::reference;
    }
    scene.input2Output =
        readInteger (root, "input2Output", "input2Output", scene.input2Output, 0, SimScene::numOutputs - 1);
    scene.input2GainDb = readNumber (root, "input2GainDb", "input2GainDb", scene.input2GainDb, -120.0, 24.0);
    scene.input2DelayMs =
        readNumber (root, "input2DelayMs", "input2DelayMs", scene.input2DelayMs, 0.0, 1000.0);

    if (auto* dyn = root.getDynamicObject(); dyn->hasProperty ("impedance"))
        scene.impedance = readImpedance (dyn->getProperty ("impedance"));

    // A scene without a "speakers" key has no speakers at all, whatever a new SimScene may start
    // with.
    scene.speakers.clear();
    if (auto* dyn = root.getDynamicObject(); dyn->hasProperty ("speakers"))
    {
        const auto& list = dyn->getProperty ("speakers");
        if (!list.isArray())
            fail ("speakers", "must be a list of speaker objects");
        if (list.size() > 64)
            fail ("speakers", "holds more than 64 speakers");
        for (int i = 0; i < list.size(); ++i)
            scene.speakers.push_back (readSpeaker (list[i], i));
    }
    return scene;
}

// These names must match the ones parse() accepts, or the text from toJson() could not be read
// back.
juce::String input2Name (SimScene::Input2 mode)
{
    switch (mode)
    {
    case SimScene::Input2::silence:
        return "silence";
    case SimScene::Input2::mic:
        return "mic";
    case SimScene::Input2::reference:
        break;
    }
    return "reference";
}
} // namespace

// Voice coil resistance and inductance in series with the motional resonance. At 0 Hz only reOhm
// is left. At fsHz the terms s^2 and ws^2 cancel and the motional part is exactly `res`: reOhm 4,
// qms 5 and qes 0.5 give 40, so 44 ohms plus the coil's reactance. The jig's design() expands the
// same formula into polynomials, so the two must change together.
std::complex<double> SimScene::Impedance::impedanceAt (double frequencyHz) const
{
    const double w = juce::MathConstants<double>::twoPi * frequencyHz;
    const double ws = juce::MathConstants<double>::twoPi * fsHz;
    const double res = reOhm * qms / qes;
    const std::complex<double> s (0.0, w);
    const auto motional = res * (s * ws / qms) / (s * s + s * ws / qms + ws * ws);
    return reOhm + s * (leMh / 1000.0) + motional;
}

// The speakers are filled by position, so their values depend on the order of Speaker's fields;
// swapping two number fields there would still compile and change this scene.
SimScene SimScene::defaultCar()
{
    SimScene scene;
    scene.latencySamples = 256;
    scene.noiseDb = -70.0;
    // Left and right midwoofers, a tweeter wired the wrong way round and a subwoofer in the boot.
    scene.speakers = {
        {0, 1.25, -6.0, 1, 60.0, 0.0, 0.02, 0.01, 80.0, {}},
        {1, 3.10, -7.5, 1, 60.0, 0.0, 0.02, 0.01, 80.0, {}},
        {2, 0.85, -9.0, -1, 2500.0, 0.0, 0.0, 0.0, 0.0, {}},
        {3, 4.60, -3.0, 1, 0.0, 90.0, 0.05, 0.0, 80.0, {}},
    };
    scene.input2 = Input2::reference;
    scene.input2Output = 0;
    return scene;
}

bool SimScene::fromJson (const juce::String& text, SimScene& scene, juce::String& error)
{
    juce::var root;
    // The nesting depth is limited while parsing, before any key is looked at.
    auto result = parseJsonSafely (text, root, maxJsonDepth);
    if (result.failed())
    {
        error = "The scene is not valid JSON: " + result.getErrorMessage();
        return false;
    }

    try
    {
        // parse() returns a whole scene or throws, so the assignment never leaves a half-read one.
        scene = parse (root);
        return true;
    }
    catch (const SceneError& e)
    {
        error = e.text;
        return false;
    }
}

// The checks run from the path to the content, each with its own message. The file type has to be
// known before the stream is opened, as opening a FIFO can itself block.
bool SimScene::fromFile (const juce::File& file, SimScene& scene, juce::String& error)
{
    if (file.isDirectory())
    {
        error = "The scene path is a folder, not a file: " + file.getFullPathName();
        return false;
    }
    if (!file.exists())
    {
        error = "Scene file not found: " + file.getFullPathName();
        return false;
    }

    // Only regular files: a FIFO or device reports size 0 and would be read forever.
    struct stat info;
    // stat() follows symbolic links, so a link to a regular file is accepted. A failing stat() is
    // reported in the same way as a wrong type.
    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0 || !S_ISREG (info.st_mode))
    {
        error = "The scene is not a regular file: " + file.getFullPathName();
        return false;
    }

    juce::FileInputStream in (file);
    if (!in.openedOk())
    {
        error = "Cannot read the scene file: " + file.getFullPathName();
        return false;
    }

    juce::MemoryBlock data;
    // Asks for one byte more than allowed: a file of exactly maxFileBytes passes, and a larger one
    // shows itself by the extra byte without being read to its end.
    in.readIntoMemoryBlock (data, maxFileBytes + 1);
    if ((juce::int64) data.getSize() > maxFileBytes)
    {
        error = "The scene file is larger than 1 MiB: " + file.getFullPathName();
        return false;
    }

    if (!fromJson (textFromBytes (data.getData(), data.getSize()), scene, error))
    {
        // Puts the file name before the message from fromJson(), which knows only the text.
        error = file.getFileName() + ": " + error;
        return false;
    }
    return true;
}

// An unset variable and one holding only spaces both select the built-in car. A path that is set
// but cannot be read is an error and does not fall back to it.
bool SimScene::fromEnvironment (SimScene& scene, juce::String& error)
{
    auto path = juce::SystemStats::getEnvironmentVariable (environmentVariable, {}).trim();
    if (path.isEmpty())
    {
        scene = defaultCar();
        return true;
    }
    // A relative path counts from the working directory; getChildFile() takes an absolute one as
    // it is.
    return fromFile (juce::File::getCurrentWorkingDirectory().getChildFile (path), scene, error);
}

// Writes the plain settings even where they equal their defaults, so the text keeps its meaning if
// the defaults change. Numbers are not range-checked here; only reading does that.
juce::String SimScene::toJson() const
{
    auto root = std::make_unique<juce::DynamicObject>();
    root->setProperty ("latencySamples", latencySamples);
    root->setProperty ("noiseDb", noiseDb);
    root->setProperty ("loopback", loopback);
    root->setProperty ("input2", input2Name (input2));
    root->setProperty ("input2Output", input2Output);
    root->setProperty ("input2GainDb", input2GainDb);
    root->setProperty ("input2DelayMs", input2DelayMs);

    juce::Array<juce::var> list;
    for (const auto& s : speakers)
    {
        auto item = std::make_unique<juce::DynamicObject>();
        item->setProperty ("output", s.output);
        item->setProperty ("delayMs", s.delayMs);
        item->setProperty ("gainDb", s.gainDb);
        item->setProperty ("polarity", s.polarity);
        item->setProperty ("hpHz", s.hpHz);
        item->setProperty ("lpHz", s.lpHz);
        item->setProperty ("h2", s.h2);
        item->setProperty ("h3", s.h3);
        item->setProperty ("rt60Ms", s.rt60Ms);
        // Left out when empty, which readSpeaker() reads back as an empty list.
        if (!s.peaks.empty())
        {
            juce::Array<juce::var> peaks;
            for (const auto& pk : s.peaks)
            {
                auto peak = std::make_unique<juce::DynamicObject>();
                peak->setProperty ("hz", pk.hz);
                peak->setProperty ("gainDb", pk.gainDb);
                peak->setProperty ("q", pk.q);
                // The var takes over the reference-counted object, so the unique_ptr must release
                // it; otherwise both would delete it.
                peaks.add (juce::var (peak.release()));
            }
            item->setProperty ("peaks", peaks);
        }
        list.add (juce::var (item.release()));
    }
    root->setProperty ("speakers", list);

    // A disabled impedance must be left out, not written with its values, since reading the key
    // back would enable it.
    if (impedance.enabled)
    {
        auto z = std::make_unique<juce::DynamicObject>();
        z->setProperty ("output", impedance.output);
        z->setProperty ("rRefOhm", impedance.rRefOhm);
        z->setProperty ("reOhm", impedance.reOhm);
        z->setProperty ("fsHz", impedance.fsHz);
        z->setProperty ("qms", impedance.qms);
        z->setProperty ("qes", impedance.qes);
        z->setProperty ("leMh", impedance.leMh);
        root->setProperty ("impedance", juce::var (z.release()));
    }
    return juce::JSON::toString (juce::var (root.release()));
}
