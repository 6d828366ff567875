#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <tuple>
#include <vector>

/** The process-wide store of the FFTW plans behind every RealFft.

    One plan serves every buffer of the same transform length, direction and memory alignment, so a transform
    object costs no planning once its kind has been seen. FFTW's fastest plans are found by timing candidates
    (FFTW_MEASURE), which takes seconds per length on a busy machine; how that is paid is the planning mode:

    - estimate: plans from FFTW's cost model only; quick, deterministic, never measured (tests);
    - background (the default): a plan found in the loaded wisdom is used at once; otherwise an estimated plan
      is handed out and a worker thread measures a better one, which replaces it in the same slot, so objects
      made earlier speed up too;
    - measureNow: the first request for a kind measures it on the calling thread (benchmarks, tools).

    The TZO_FFT_PLANNING environment variable ("estimate", "background", "measure") sets the starting mode.
    Wisdom (the measured choices) can be saved and loaded, which makes measured plans quick to create.

    Slots and their plans live as long as the process: reading a slot's plan is one atomic load, safe on the
    audio thread. Asking for a slot plans and locks, so it must not happen there. All planning and wisdom
    calls of the program go through here and are serialised.
*/
class FftPlanCache
{
public:
    enum class Planning
    {
        estimate,
        background,
        measureNow
    };

    /** Holds the current plan (an fftwf_plan) for one kind of transform. */
    struct Slot
    {
        std::atomic<void*> plan{nullptr};
        std::atomic<bool> measured{false};
    };

    static FftPlanCache& getInstance();

    /** The slot of 2^order-point real transforms, forward (real to bins) or inverse, in place on buffers with
        this FFTW alignment (fftwf_alignment_of). Its plan is ready on return. Not for the audio thread. */
    const Slot& getSlot (int order, bool inverse, int alignment);

    void setPlanning (Planning newPlanning);
    Planning getPlanning() const noexcept { return planning.load(); }

    /** Measures the plans of these orders (both directions, aligned buffers) on the calling thread, unless
        they are measured already. */
    void measure (const juce::Array<int>& orders);

    /** Queues these orders for the background worker (both directions, aligned buffers). */
    void measureInBackground (const juce::Array<int>& orders);

    /** Waits until the background worker has nothing left to measure; false on timeout. */
    bool waitUntilIdle (int timeoutMs);

    /** How many threads are planning or waiting for the planner right now. */
    static int getThreadsAtThePlanner() noexcept;

    /** Adds the choices saved in a wisdom file; false when it is missing, too large, a pipe or device, or
        not FFTW wisdom. */
    bool loadWisdom (const juce::File& file);

    /** Writes everything measured so far; false when the file cannot be written or is a pipe or device
        (which is left as it is). */
    bool saveWisdom (const juce::File& file);

    /** Loads this wisdom file, and saves to it whenever the background worker has measured all it was given.
     */
    void useWisdomFile (const juce::File& file);

    /** Where the program keeps its wisdom: beside its settings. */
    static juce::File getDefaultWisdomFile();

    /** The store lives until the process ends: ending never waits for a measurement in progress. */
    ~FftPlanCache() = delete;

private:
    using Key = std::tuple<int, bool, int>; // order, inverse, alignment

    FftPlanCache();
    Slot* findSlot (const Key& key);
    static std::unique_ptr<Slot> planSlot (const Key& key, Planning mode);
    Slot& findOrMakeSlot (const Key& key, bool measureLater = true);
    static void* makePlan (const Key& key, unsigned flags, double timeLimitSeconds = -1.0);
    void measureSlot (const Key& key, double timeLimitSeconds);
    void runWorker();

    std::atomic<Planning> planning{Planning::background};

    std::mutex slotsLock;
    std::map<Key, std::unique_ptr<Slot>> slots;
    std::vector<void*> replacedPlans; // guarded by slotsLock

    std::mutex queueLock;
    std::condition_variable queueChanged;
    std::deque<Key> queue;
    bool working = false;
    juce::File wisdomFile; // guarded by queueLock
    std::thread worker;

    JUCE_DECLARE_NON_COPYABLE (FftPlanCache)
};
