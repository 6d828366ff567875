#include "engine/FftPlanCache.h"

#include "engine/SpecialFiles.h"

#include <fftw3.h>

#include <cstring>

namespace
{
// FFTW's planner is not reentrant. Its own planner lock covers every caller in the process (also plans made
// by juce::dsp::FFT); installing it at start-up, before any other thread runs, avoids a race on the
// installation itself. Our own lock also covers wisdom, which the planner lock does not promise to.
std::mutex& plannerLock()
{
    static std::mutex lock;
    return lock;
}

void makePlannerThreadSafe()
{
    static std::once_flag once;
    std::call_once (once, [] { fftwf_make_planner_thread_safe(); });
}

[[maybe_unused]] const bool plannerMadeThreadSafeAtStartUp = (makePlannerThreadSafe(), true);

// A background measurement stops looking after about this long, so that a thread waiting to plan is not held
// up for much longer: the best plan found by then is kept.
constexpr double backgroundTimeLimitSeconds = 5.0;

// Estimated plans are made ahead for transforms up to this order (a few milliseconds each).
constexpr int maxPreparedOrder = 17;

std::atomic<int> threadsAtThePlanner{0};

// Wisdom for every size the program uses is a few tens of kilobytes; anything far larger is not ours.
constexpr juce::int64 maxWisdomBytes = 4 * 1024 * 1024;

FftPlanCache::Planning planningFromEnvironment()
{
    const auto value =
        juce::SystemStats::getEnvironmentVariable ("TZO_FFT_PLANNING", {}).trim().toLowerCase();
    if (value == "estimate")
        return FftPlanCache::Planning::estimate;
    if (value == "measure")
        return FftPlanCache::Planning::measureNow;
    return FftPlanCache::Planning::background;
}

/** Memory for planning: FFTW may write anything into it while it measures, so plans are made here and then
    executed on the callers' buffers of the same alignment. */
struct PlanningBuffer
{
    PlanningBuffer (int order, int alignment)
    {
        const auto floats = ((size_t) 1 << order) + 2;
        memory = static_cast<char*> (fftwf_malloc (floats * sizeof (float) + 64));
        if (memory == nullptr)
            return;
        // fftwf_malloc memory has alignment 0; the offset gives the requested one.
        data = reinterpret_cast<float*> (memory + alignment);
        std::memset (data, 0, floats * sizeof (float));
    }

    ~PlanningBuffer() { fftwf_free (memory); }

    char* memory = nullptr;
    float* data = nullptr;
};
} // namespace

FftPlanCache& FftPlanCache::getInstance()
{
    // Never destroyed: the process may end while the planner thread measures, and ending must not wait for
    // it (plans outlive every transform object anyway).
    static auto* instance = new FftPlanCache();
    return *instance;
}

FftPlanCache::FftPlanCache() : planning (planningFromEnvironment())
{
    makePlannerThreadSafe();
}

void FftPlanCache::setPlanning (Planning newPlanning)
{
    planning.store (newPlanning);
}

void* FftPlanCache::makePlan (const Key& key, unsigned flags, double timeLimitSeconds)
{
    const auto [order, inverse, alignment] = key;
    PlanningBuffer buffer (order, alignment);
    if (buffer.data == nullptr)
        return nullptr;

    const auto n = 1 << order;
    auto* bins = reinterpret_cast<fftwf_complex*> (buffer.data);
    ++threadsAtThePlanner;
    const juce::ScopeGuard leaving{[] { --threadsAtThePlanner; }};
    const std::lock_guard<std::mutex> lock (plannerLock());
    fftwf_set_timelimit (timeLimitSeconds);
    return inverse ? (void*) fftwf_plan_dft_c2r_1d (n, bins, buffer.data, flags)
                   : (void*) fftwf_plan_dft_r2c_1d (n, buffer.data, bins, flags);
}

int FftPlanCache::getThreadsAtThePlanner() noexcept
{
    return threadsAtThePlanner.load();
}

FftPlanCache::Slot* FftPlanCache::findSlot (const Key& key)
{
    const std::lock_guard<std::mutex> lock (slotsLock);
    if (auto found = slots.find (key); found != slots.end())
        return found->second.get();
    return nullptr;
}

std::unique_ptr<FftPlanCache::Slot> FftPlanCache::planSlot (const Key& key, Planning mode)
{
    auto slot = std::make_unique<Slot>();
    if (mode != Planning::estimate)
    {
        if (auto* plan = makePlan (key, FFTW_MEASURE | FFTW_WISDOM_ONLY))
        {
            slot->plan.store (plan);
            slot->measured.store (true);
        }
    }

    if (slot->plan.load() == nullptr && mode == Planning::measureNow)
    {
        slot->plan.store (makePlan (key, FFTW_MEASURE));
        slot->measured.store (slot->plan.load() != nullptr);
    }

    if (slot->plan.load() == nullptr)
        slot->plan.store (makePlan (key, FFTW_ESTIMATE));
    return slot;
}

FftPlanCache::Slot& FftPlanCache::findOrMakeSlot (const Key& key, bool measureLater)
{
    if (auto* existing = findSlot (key))
        return *existing;

    // Planned without holding the slots, so that threads asking for kinds already made never wait for the
    // planner, which the background measurement may hold for seconds.
    const auto mode = planning.load();
    auto planned = planSlot (key, mode);

    const auto* mine = planned.get();
    Slot* result = nullptr;
    {
        const std::lock_guard<std::mutex> lock (slotsLock);
        // try_emplace leaves `planned` alone when the key is there already.
        result = slots.try_emplace (key, std::move (planned)).first->second.get();
    }
    if (result != mine)
    {
        // Another thread made the same kind meanwhile: its plan is kept.
        if (auto* unused = planned->plan.load())
        {
            const std::lock_guard<std::mutex> lock (plannerLock());
            fftwf_destroy_plan (static_cast<fftwf_plan> (unused));
        }
        return *result;
    }

    if (measureLater && !result->measured.load() && mode == Planning::background)
    {
        const std::lock_guard<std::mutex> queueGuard (queueLock);
        queue.push_back (key);
        if (!worker.joinable())
            worker = std::thread ([this] { runWorker(); });
        queueChanged.notify_all();
    }
    return *result;
}

const FftPlanCache::Slot& FftPlanCache::getSlot (int order, bool inverse, int alignment)
{
    return findOrMakeSlot ({order, inverse, alignment});
}

void FftPlanCache::measureSlot (const Key& key, double timeLimitSeconds)
{
    auto& slot = findOrMakeSlot (key, false);
    if (slot.measured.load())
        return;

    // The slot stays usable with its estimated plan meanwhile; the measured one replaces it when ready.
    auto* plan = makePlan (key, FFTW_MEASURE, timeLimitSeconds);
    if (plan == nullptr)
        return;
    // The estimated plan is kept, not destroyed: a transform started just before may still be running it.
    auto* replaced = slot.plan.exchange (plan);
    slot.measured.store (true);
    const std::lock_guard<std::mutex> lock (slotsLock);
    replacedPlans.push_back (replaced);
}

void FftPlanCache::measure (const juce::Array<int>& orders)
{
    for (auto order : orders)
        for (auto inverse : {false, true})
            measureSlot ({order, inverse, 0}, FFTW_NO_TIMELIMIT);
}

void FftPlanCache::measureInBackground (const juce::Array<int>& orders)
{
    if (planning.load() != Planning::background)
        return;
    for (auto order : orders)
        for (auto inverse : {false, true})
            findOrMakeSlot ({order, inverse, 0}, false);
    const std::lock_guard<std::mutex> lock (queueLock);
    for (auto order : orders)
        for (auto inverse : {false, true})
            queue.push_back ({order, inverse, 0});
    if (!worker.joinable())
        worker = std::thread ([this] { runWorker(); });
    queueChanged.notify_all();
}

void FftPlanCache::runWorker()
{
    juce::Thread::setCurrentThreadName ("FFT planner");

    // While this thread measures, it holds the planner for up to the time limit. Plans for the common sizes
    // are made first, so that a thread asking for one of those later finds it and never waits.
    for (int order = 1; order <= maxPreparedOrder; ++order)
        for (auto inverse : {false, true})
            findOrMakeSlot ({order, inverse, 0}, false);

    std::unique_lock<std::mutex> lock (queueLock);
    for (;;)
    {
        queueChanged.wait (lock, [this] { return !queue.empty(); });

        const auto key = queue.front();
        queue.pop_front();
        working = true;
        lock.unlock();
        measureSlot (key, backgroundTimeLimitSeconds);
        lock.lock();
        if (queue.empty() && wisdomFile != juce::File())
        {
            const auto file = wisdomFile;
            lock.unlock();
            saveWisdom (file);
            lock.lock();
        }
        working = false;
        queueChanged.notify_all();
    }
}

bool FftPlanCache::waitUntilIdle (int timeoutMs)
{
    std::unique_lock<std::mutex> lock (queueLock);
    return queueChanged.wait_for (lock, std::chrono::milliseconds (timeoutMs),
                                  [this] { return queue.empty() && !working; });
}

bool FftPlanCache::loadWisdom (const juce::File& file)
{
    // A pipe or device of that name is never opened: its reading could wait for ever.
    if (SpecialFiles::isSpecialFile (file) || !file.existsAsFile() || file.getSize() > maxWisdomBytes)
        return false;
    const auto text = file.loadFileAsString();
    const std::lock_guard<std::mutex> lock (plannerLock());
    // A failed import may leave FFTW with less than it had: what was there is put back.
    auto* before = fftwf_export_wisdom_to_string();
    const bool imported = fftwf_import_wisdom_from_string (text.toRawUTF8()) != 0;
    if (!imported && before != nullptr)
    {
        fftwf_forget_wisdom();
        fftwf_import_wisdom_from_string (before);
    }
    fftwf_free (before);
    return imported;
}

bool FftPlanCache::saveWisdom (const juce::File& file)
{
    juce::String text;
    {
        const std::lock_guard<std::mutex> lock (plannerLock());
        if (auto* exported = fftwf_export_wisdom_to_string())
        {
            text = juce::String (exported);
            fftwf_free (exported);
        }
    }
    if (text.isEmpty() || !file.getParentDirectory().createDirectory())
        return false;

    // Written beside the old file and then moved over it, so an interrupted save leaves the old wisdom. A
    // pipe or device of that name (also through a link) is left as it is: the move would put a file in its
    // place.
    juce::TemporaryFile temporary (file);
    return temporary.getFile().replaceWithText (text) && !SpecialFiles::isSpecialFile (file) &&
           temporary.overwriteTargetFileWithTemporary();
}

void FftPlanCache::useWisdomFile (const juce::File& file)
{
    loadWisdom (file);
    const std::lock_guard<std::mutex> lock (queueLock);
    wisdomFile = file;
}

juce::File FftPlanCache::getDefaultWisdomFile()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("TZO")
        .getChildFile ("fft-wisdom.txt");
}
