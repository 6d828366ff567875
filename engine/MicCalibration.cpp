/*
 * Reads a microphone calibration file of frequency and dB pairs and adds the opposite of those dB
 * values to spectra. loadFile() reads a bounded number of bytes, decodes and parses them into
 * local variables, and replaces the stored curve under the mutex only once all of that has
 * succeeded. The path then goes to the reference-level settings, from which loadSaved() loads the
 * file again. gainAt() and applyToSpectrum() both interpolate through gainAtLocked(), which relies
 * on its caller holding the mutex.
 */
#include "engine/MicCalibration.h"

#include "engine/FileReadMessages.h"
#include "engine/NumberText.h"
#include "engine/ReferenceLevels.h"
#include "engine/TextDecoding.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
juce::String tooLargeMessage()
{
    return juce::String::fromUTF8 ("보정 파일이 너무 큽니다. 마이크 보정 파일이 맞는지 확인하세요.");
}

juce::String noDataMessage()
{
    return juce::String::fromUTF8 (
        "보정 데이터를 읽지 못했습니다. '주파수  dB' 두 열로 된 마이크 보정 파일인지 확인하세요.");
}

juce::String folderMessage()
{
    return juce::String::fromUTF8 ("폴더입니다. 폴더 안의 마이크 보정 파일을 고르세요.");
}

juce::String notRegularMessage()
{
    return juce::String::fromUTF8 (
        "일반 파일이 아닙니다 (FIFO나 장치 파일 등). 마이크 보정 파일을 고르세요.");
}

/** The bytes of a file, or why they could not be read. */
struct FileBytes
{
    juce::MemoryBlock bytes;
    // Empty means success, also for a file of no bytes; when it is set, bytes stays empty.
    juce::String error;
};

juce::String whyNotOpened (int errorNumber)
{
    switch (errorNumber)
    {
    // ENOTDIR means that a parent in the path is no directory, so the file cannot be there either.
    case ENOENT:
    case ENOTDIR:
        return FileReadMessages::notFound();
    case EACCES:
    case EPERM:
        return FileReadMessages::noPermission();
    default:
        return FileReadMessages::cannotOpen (errorNumber);
    }
}

juce::String whyNotARegularFile (const struct stat& status)
{
    // An empty string stands for a regular file. stat() follows symbolic links, so a link is
    // judged by its target.
    return S_ISDIR (status.st_mode)   ? folderMessage()
           : S_ISREG (status.st_mode) ? juce::String()
                                      : notRegularMessage();
}

/** The bytes of a regular file, at most maxBytes + 1 of them, or why they cannot be read. A FIFO or device
    (which could block or never end) is refused before it is opened, and what was opened is looked at again,
    since another file may have been put in its place meanwhile. */
FileBytes readRegularFile (const juce::File& file, size_t maxBytes)
{
    const auto path = file.getFullPathName();
    struct stat status
    {
    };
    if (::stat (path.toRawUTF8(), &status) != 0)
        return {{}, whyNotOpened (errno)};
    if (auto why = whyNotARegularFile (status); why.isNotEmpty())
        return {{}, why};
    if ((size_t) status.st_size > maxBytes)
        return {{}, tooLargeMessage()};

    // O_NONBLOCK keeps the open from waiting for a writer if a FIFO has taken the file's place
    // since stat(); O_CLOEXEC keeps the descriptor out of programs started meanwhile.
    const int fd = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {{}, whyNotOpened (errno)};
    FileBytes result;
    // From here on a failure is recorded rather than returned, so that every path reaches the
    // close() below.
    if (::fstat (fd, &status) != 0)
        result.error = whyNotOpened (errno);
    else
        result.error = whyNotARegularFile (status);

    // The size can change after the check: never read more than one byte beyond the limit.
    const size_t capacity = maxBytes + 1;
    juce::HeapBlock<char> buffer (capacity);
    size_t done = 0;
    while (result.error.isEmpty() && done < capacity)
    {
        // read() may deliver less than was asked for, so the loop goes on until the end of the
        // file, an error or a full buffer. A call interrupted by a signal is simply repeated.
        const auto got = ::read (fd, buffer.get() + done, capacity - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            result.error = FileReadMessages::readFailed (errno);
        if (got <= 0)
            break;
        done += (size_t) got;
    }
    ::close (fd);
    if (result.error.isEmpty())
        result.bytes.append (buffer.get(), done);
    return result;
}

/** The decimal number at the start of a text, 0 when there is none; a number too large for a double reads
    as infinity, which every range check refuses. */
float leadingNumber (const juce::String& text)
{
    const auto value = NumberText::leadingDouble (text).value;
    // Converting a double beyond the range of float is undefined, so 1e39 is turned into infinity
    // by hand.
    if (std::abs (value) > (double) std::numeric_limits<float>::max())
        return value > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    return (float) value;
}

struct Point
{
    // db is the value as it stands in the file; its sign is turned only when the gains are built.
    float freq, db;
};

bool isHeaderLine (const juce::String& line)
{
    const auto first = line[0];
    return first == '*' || first == '#' || first == '"' || line.substring (0, 4).equalsIgnoreCase ("sens");
}

float sensitivityFrom (const juce::String& line)
{
    // 11 is the length of "Sens Factor". Cutting there first keeps an equals sign earlier in the
    // line from being taken. The caller has already checked that the key is present.
    auto afterKey = line.substring (line.indexOfIgnoreCase ("Sens Factor") + 11);
    const int equals = afterKey.indexOfChar ('=');
    if (equals < 0)
        return 0.0f;
    auto text = afterKey.substring (equals + 1).trim();
    // Drops the unit and whatever follows it: "-12.5dB, X=1" leaves "-12.5".
    const int dB = text.indexOfIgnoreCase ("dB");
    if (dB >= 0)
        text = text.substring (0, dB);
    return leadingNumber (text);
}
} // namespace

MicCalibration& MicCalibration::instance()
{
    static MicCalibration calibration;
    return calibration;
}

bool MicCalibration::loadFile (const juce::File& file, juce::String& error)
{
    const auto fullPath = file.getFullPathName();
    if (fullPath.isEmpty())
    {
        error = FileReadMessages::notFound();
        return false;
    }
    auto [data, readError] = readRegularFile (file, (size_t) maxFileBytes);
    if (readError.isNotEmpty())
    {
        error = readError;
        return false;
    }
    // readRegularFile() may return one byte more than the limit, which shows here that the file
    // grew after its size was checked. A file of exactly the limit passes.
    if ((juce::int64) data.getSize() > maxFileBytes)
    {
        error = tooLargeMessage();
        return false;
    }

    const auto text = textFromBytes (data.getData(), data.getSize());
    juce::StringArray lines;
    lines.addLines (text);

    std::vector<Point> points;
    float newSensitivity = 0.0f;
    bool newHasSensitivity = false;

    for (auto line : lines)
    {
        line = line.trim();
        if (line.isEmpty())
            continue;

        if (isHeaderLine (line))
        {
            if (line.containsIgnoreCase ("Sens Factor"))
            {
                // When several lines carry the key, the last one counts.
                newSensitivity = sensitivityFrom (line);
                newHasSensitivity = true;
            }
            continue;
        }

        juce::StringArray pieces;
        // Spaces, tabs, commas and semicolons all separate columns, and runs of them count as one.
        // Columns after the second are ignored.
        pieces.addTokens (line, " \t,;", {});
        pieces.removeEmptyStrings();
        if (pieces.size() < 2)
            continue;

        const float freq = leadingNumber (pieces[0]);
        const float db = leadingNumber (pieces[1]);
        // A line of column titles reads as frequency 0 and is dropped here, as are infinite
        // values.
        if (freq > 0.0f && freq < 200000.0f && std::abs (db) <= 60.0f)
            points.push_back ({freq, db});
    }

    if (points.size() < 4)
    {
        error = noDataMessage();
        return false;
    }

    // The lookup in gainAtLocked() needs ascending frequencies; the stable sort keeps points of
    // equal frequency in file order.
    std::stable_sort (points.begin(), points.end(),
                      [] (const Point& a, const Point& b) { return a.freq < b.freq; });
    std::vector<float> newFreqs, newGains;
    newFreqs.reserve (points.size());
    newGains.reserve (points.size());
    for (const auto& p : points)
    {
        newFreqs.push_back (p.freq);
        // A microphone that reads 2 dB high at a frequency needs -2 dB there.
        newGains.push_back (-p.db);
    }

    const float low = newFreqs.front(), high = newFreqs.back();
    const auto highText = high >= 1000.0f ? juce::String (high / 1000.0f, 1) + "kHz"
                                          : juce::String (juce::roundToInt (high)) + "Hz";
    const auto newSummary = juce::String (juce::roundToInt (low)) + "Hz ~ " + highText +
                            juce::String::fromUTF8 ("  ·  ") + juce::String ((int) newFreqs.size()) +
                            juce::String::fromUTF8 ("점");

    {
        // All fields change under one lock, so no reader sees new frequencies beside old gains.
        std::lock_guard<std::mutex> lock (mutex);
        freqs = std::move (newFreqs);
        gains = std::move (newGains);
        path = fullPath;
        sensitivity = newSensitivity;
        sensitivityPresent = newHasSensitivity;
        summary = newSummary;
        missingPath = {};
    }

    // Done after the lock is released. A failure to save does not fail the load: the correction
    // stays in use and isPathSaved() reports it.
    pathSaved = ReferenceLevels::instance().setMicCalPath (fullPath);
    return true;
}

bool MicCalibration::isPathSaved() const
{
    return pathSaved;
}

void MicCalibration::loadSaved()
{
    const auto saved = ReferenceLevels::instance().getMicCalPath();
    if (saved.isEmpty())
        return;

    // A file that is only missing for now (a USB stick not mounted yet) keeps its place in the settings:
    // it is applied again at the next start that finds it.
    if (juce::File::isAbsolutePath (saved) && !juce::File (saved).exists())
    {
        std::lock_guard<std::mutex> lock (mutex);
        missingPath = saved;
        return;
    }

    juce::String error;
    // The absolute-path test comes first, so no juce::File is built from a relative path. Any
    // failure to load forgets the saved path.
    if (!juce::File::isAbsolutePath (saved) || !loadFile (juce::File (saved), error))
        ReferenceLevels::instance().setMicCalPath ({});
}

juce::String MicCalibration::getMissingFilePath() const
{
    std::lock_guard<std::mutex> lock (mutex);
    return missingPath;
}

void MicCalibration::clear()
{
    {
        std::lock_guard<std::mutex> lock (mutex);
        freqs.clear();
        gains.clear();
        path = {};
        summary = {};
        sensitivityPresent = false;
        sensitivity = 0.0f;
        missingPath = {};
    }
    // The block above has released the mutex before the settings are touched.
    ReferenceLevels::instance().setMicCalPath ({});
}

bool MicCalibration::hasData() const
{
    std::lock_guard<std::mutex> lock (mutex);
    return freqs.size() >= 2;
}

juce::String MicCalibration::getFileName() const
{
    std::lock_guard<std::mutex> lock (mutex);
    if (path.isEmpty())
        return {};
    const juce::File file (path);
    // The name is empty once the file is gone from disk, though its correction stays loaded and
    // applied.
    return file.existsAsFile() ? file.getFileName() : juce::String();
}

juce::String MicCalibration::getSummary() const
{
    std::lock_guard<std::mutex> lock (mutex);
    return summary;
}

float MicCalibration::getSensitivity() const
{
    std::lock_guard<std::mutex> lock (mutex);
    return sensitivity;
}

bool MicCalibration::hasSensitivity() const
{
    std::lock_guard<std::mutex> lock (mutex);
    return sensitivityPresent;
}

float MicCalibration::gainAt (float freqHz) const
{
    std::lock_guard<std::mutex> lock (mutex);
    return gainAtLocked (freqHz);
}

float MicCalibration::gainAtLocked (float f) const
{
    if (freqs.size() < 2)
        return 0.0f;
    if (f <= freqs.front())
        return gains.front();
    if (f >= freqs.back())
        return gains.back();

    // For an f strictly between the ends, j is the first point at or above f and has a neighbour
    // below it, so f1 < f <= f2 even where frequencies repeat.
    const auto j = (size_t) (std::lower_bound (freqs.begin(), freqs.end(), f) - freqs.begin());
    const float f1 = freqs[j - 1], f2 = freqs[j];
    const float g1 = gains[j - 1], g2 = gains[j];
    if (f2 <= f1)
        return g1;
    // Linear in dB over log frequency: between 0 dB at 100 Hz and 4 dB at 10000 Hz, 1000 Hz lies
    // halfway and gets 2 dB.
    return g1 + (std::log (f) - std::log (f1)) / (std::log (f2) - std::log (f1)) * (g2 - g1);
}

void MicCalibration::applyToSpectrum (std::vector<float>& spectrumDb, double sampleRate) const
{
    const auto bins = spectrumDb.size();
    if (bins < 2 || sampleRate <= 0.0)
        return;

    // One lock for the whole spectrum, so a concurrent clear() never leaves it half corrected.
    std::lock_guard<std::mutex> lock (mutex);
    if (freqs.size() < 2)
        return;

    // The last bin lies at half the sample rate: 513 bins at 48000 Hz are 24000 / 512 = 46.875 Hz
    // apart.
    const double binHz = sampleRate * 0.5 / (double) std::max<size_t> (1, bins - 1);
    // Calls gainAtLocked() because gainAt() would lock the mutex, which is not recursive, a second
    // time.
    for (size_t i = 1; i < bins; ++i)
        spectrumDb[i] += gainAtLocked ((float) ((double) i * binHz));
    // Bin 0 takes the corrected level of bin 1 in place of its own.
    spectrumDb[0] = spectrumDb[1];
}
