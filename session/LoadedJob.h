#pragma once

#include "session/SessionData.h"

#include <vector>

namespace Session
{
/** What a loaded session file adds to the job record the screens give.

    Loading a file restores only its job details and time-alignment channels to the screens, yet the job
    it holds is the one the technician continues: its reference levels, distortion and room-acoustics
    results and its channels (those no screen shows as well) stay in every record collected afterwards,
    until the program has a newer result of the same kind. A result is newer when the screens' record
    differs from what it was right after the load: a new distortion sweep replaces the file's distortion
    block, a channel measured again replaces the file's channel of that id (a refused measurement leaves it
    without one), a changed reference level or
    calibration replaces the file's reference block, new room-acoustics figures replace the file's. A part
    once replaced stays replaced; loading another file starts again. The file's refused channels go to the
    screens with its channels, and like them stay in the record until the channel is measured again, also
    when a screen is cleared of its results (both then stay in the record); the refusal of a channel no
    screen shows stays in the record.
*/
class LoadedJob
{
public:
    /** Starts from a loaded record and the screens' record right after it was restored. */
    void start (Data loaded, Data screensAfterLoad);

    /** Forgets the loaded file: merge() then returns the screens' record unchanged. */
    void clear();

    bool isActive() const noexcept { return active; }

    /** The job record: the screens' record with the parts that still come from the loaded file. */
    Data merge (Data fromScreens);

    /** The parts that still come from the loaded file, as of the last merge(). */
    struct Parts
    {
        int channels = 0;
        bool reference = false;
        bool distortion = false;
        bool acoustics = false;
    };
    Parts partsFromFile() const;

private:
    /** A channel of the file, in the file's order, until a newer measurement of its id replaces it. */
    struct Slot
    {
        ChannelResult loaded;
        bool replaced = false;
    };

    /** A refused channel of the file, until a newer measurement of its id replaces it. */
    struct RefusalSlot
    {
        ChannelRefusal loaded;
        bool replaced = false;
    };

    void dropReplacedParts (const Data& fromScreens);
    bool isNewOnScreens (const ChannelResult& channel) const;
    std::vector<ChannelResult> mergedChannels (const std::vector<ChannelResult>& fromScreens) const;
    std::vector<ChannelRefusal> mergedRefusals (const Data& fromScreens,
                                                const std::vector<ChannelResult>& channels) const;

    bool active = false;
    Data file, baseline;
    std::vector<Slot> slots;
    std::vector<RefusalSlot> refusalSlots;
    bool referenceHeld = false, distortionHeld = false, acousticsHeld = false;
};
} // namespace Session
