#include "app/PanelFactory.h"
#include "app/ScreenTable.h"

#include "app/MainComponent.h"
#include "app/PlaceholderPanel.h"
#include "guide/ManualPanel.h"
#include "panels/levels/LRLevelPanel.h"
#include "panels/levels/LevelMatchPanel.h"
#include "panels/levels/PinkNoisePanel.h"
#include "panels/response/RTAPanel.h"
#include "panels/setup/ChannelsPanel.h"
#include "panels/setup/DevicePanel.h"
#include "panels/setup/ReferenceLevelPanel.h"
#include "panels/setup/XoverPanel.h"
#include "panels/timephase/DelayCalcPanel.h"
#include "panels/timephase/OscilloscopePanel.h"
#include "panels/timephase/XoverAlignPanel.h"
#include "panels/timephase/SweepPanel.h"

#include "panels/levels/SoundMeterPanel.h"
#include "panels/response/AcousticsPanel.h"
#include "panels/response/ChannelTargetPanel.h"
#include "panels/response/EQRecommendPanel.h"
#include "panels/response/LiveEQPanel.h"
#include "panels/response/SPLPanel.h"
#include "panels/response/TargetPanel.h"
#include "panels/response/WaterfallPanel.h"
#include "panels/verify/DistortionPanel.h"
#include "panels/verify/ImpedancePanel.h"
#include "panels/verify/THDPanel.h"
#include "session/SessionPanel.h"

#include <utility>
#include <vector>

namespace
{
using PanelPtr = std::unique_ptr<juce::Component>;

PanelPtr placeholderFor (const juce::String& id)
{
    auto* info = findScreen (id);
    return std::make_unique<PlaceholderPanel> (id, info != nullptr ? juce::String (info->title) : id);
}
} // namespace

// One row per screen, in creation order: id, title, group, sidebar label and accent, sidebar position,
// tab (-1: none), help heading, factory. A real screen replaces its placeholder factory here, e.g.
//   [] (MainComponent& host) -> PanelPtr { return std::make_unique<SweepPanel> (host.engine); }
const std::vector<ScreenInfo>& screenTable()
{
    // clang-format off
    static const std::vector<ScreenInfo> rows{
        {"liveeq", "Live EQ", "4. Response & EQ", "Live EQ", 0xff30d158, 17, 3, "Live EQ",
         [] (MainComponent& host) -> PanelPtr { return std::make_unique<LiveEQPanel> (host.engine); }},
        {"rta", "RTA Spectrum", "4. Response & EQ", "RTA Spectrum", 0xffff453a, 12, 3, "RTA Spectrum",
         [] (MainComponent& host) -> PanelPtr { return std::make_unique<RTAPanel> (host.engine); }},
        {"scope", "Oscilloscope", "3. Time & Phase", "Oscilloscope", 0xffbf5af2, 11, 2, "Oscilloscope",
         [] (MainComponent& host) -> PanelPtr { return std::make_unique<OscilloscopePanel> (host.engine); }},
        {"sweep", "Time Alignment", "3. Time & Phase", "Time Alignment", 0xff0a84ff, 8, 2, "Time Alignment",
         [] (MainComponent& host) -> PanelPtr { return std::make_unique<SweepPanel> (host.engine); }},
        {"levelmatch", "Channel Level Match", "2. Level Check", "Channel Level Match", 0xffffd60a, 6, 1, "Channel Level Match",
         [] (MainComponent& host) -> PanelPtr { return std::make_unique<LevelMatchPanel> (host.engine); }},
        {"device", "Device Settings", "1. Setup", "Device", 0xff0a84ff, 0, 0, "Device",
         [] (MainComponent& host) -> PanelPtr { return std::make_unique<DevicePanel> (host.engine); }},
        {"reflevel", "Reference Level", "1. Setup", "Reference Level", 0xffbf5af2, 3, 0, "Reference Level",
         [] (MainComponent& host) -> PanelPtr
         { return std::make_unique<ReferenceLevelPanel> (host.engine); }},
        {"session", "Save & Report", "6. Finish", "Save & Report", 0xffff375f, 23, 5, "Save & Report",
         [] (MainComponent&) -> PanelPtr { return std::make_unique<SessionPanel>(); }},
        {"waterfall", "Waterfall / Phase", "4. Response & EQ", "Waterfall/Phase", 0xffff9f0a, 18, 3, "Waterfall / Phase",
         [] (MainComponent& host) -> PanelPtr { return std::make_unique<WaterfallPanel> (host.engine); }},
        {"thd", "THD / IMD", "5. Verify", "THD / IMD", 0xffff453a, 20, 4, "THD / IMD",
         [] (MainComponent& host) -> PanelPtr { return std::make_unique<THDPanel> (host.engine); }},
        {"impedance", "Impedance", "5. Verify", "Impedance", 0xffffd60a, 22, 4, "Impedance",
         [] (MainComponent& host) -> PanelPtr { return std::make_unique<ImpedancePanel> (host.engine); }},
        {"distortion", "Distortion Sweep", "5. Verify", "Distortion Sweep", 0xff64d2ff, 21, 4, "Distortion Sweep",
         [] (MainComponent& host) -> PanelPtr { return std::make_unique<DistortionPanel> (host.engine); }},
        {"target", "Target Curve", "4. Response & EQ", "Target Curve", 0xff64d2ff, 13, 3, "Target Curve",
         [] (MainComponent& host) -> PanelPtr { return std::make_unique<TargetPanel> (host.engine); }},
        {"xover", "Crossover / EQ", "1. Setup", "Crossover / EQ", 0xffff9f0a, 2, 0, "Crossover / EQ",
         [] (MainComponent& host) -> PanelPtr { return std::make_unique<XoverPanel> (host.engine); }},
        {"spl", "SPL / Harman", "4. Response & EQ", "SPL / Harman", 0xffff375f, 15, 3, "SPL / Harman",
         [] (MainComponent& host) -> PanelPtr { return std::make_unique<SPLPanel> (host.engine); }},
        {"delay_calc", "Delay Calculator", "3. Time & Phase", "Delay Calc", 0xffff9f0a, 10, 2, "Delay Calculator",
         [] (MainComponent& host) -> PanelPtr { return std::make_unique<DelayCalcPanel> (host.engine); }},
        {"eq_recommend", "EQ Recommend", "4. Response & EQ", "EQ Recommend", 0xff0a84ff, 16, 3, "EQ Recommend",
         [] (MainComponent& host) -> PanelPtr { return std::make_unique<EQRecommendPanel> (host.engine); }},
        {"channel_target", "Channel Target", "4. Response & EQ", "Channel Target", 0xffffd60a, 14, -1, "Channel Target",
         [] (MainComponent& host) -> PanelPtr { return std::make_unique<ChannelTargetPanel> (host.engine); }},
        {"pinknoise", "Pink Noise", "2. Level Check", "Pink Noise", 0xff64d2ff, 5, 1, "Pink Noise",
         [] (MainComponent& host) -> PanelPtr { return std::make_unique<PinkNoisePanel> (host.engine); }},
        {"lr_level", "L/R Level", "2. Level Check", "L/R Level", 0xffff375f, 7, 1, "L/R Level",
         [] (MainComponent& host) -> PanelPtr { return std::make_unique<LRLevelPanel> (host.engine); }},
        {"channels", "Channels", "1. Setup", "Channels", 0xff30d158, 1, 0, "Channels",
         [] (MainComponent& host) -> PanelPtr { return std::make_unique<ChannelsPanel> (host.engine); }},
        {"soundmeter", "Sound Meter", "2. Level Check", "Sound Meter", 0xffff453a, 4, 1, "Sound Meter",
         [] (MainComponent& host) -> PanelPtr { return std::make_unique<SoundMeterPanel> (host.engine); }},
        {"acoustics", "Room Acoustics", "4. Response & EQ", "Room Acoustics", 0xffbf5af2, 19, 3, "Room Acoustics",
         [] (MainComponent& host) -> PanelPtr { return std::make_unique<AcousticsPanel> (host.engine); }},
        {"xoveralign", "Crossover Align", "3. Time & Phase", "Crossover Align", 0xff30d158, 9, 2, "Crossover Align",
         [] (MainComponent&) -> PanelPtr { return std::make_unique<XoverAlignPanel>(); }},
        {"manual", "User Manual", "Help", "User Manual", 0xff30d158, 24, 5, "User Manual",
         [] (MainComponent&) -> PanelPtr { return std::make_unique<ManualPanel>(); }},
    };
    // clang-format on
    return rows;
}

juce::StringArray panelFactoryIds()
{
    juce::StringArray ids;
    for (auto& row : screenTable())
        ids.add (row.id);
    return ids;
}

std::unique_ptr<juce::Component> createPanel (const juce::String& id, MainComponent& host)
{
    if (auto* row = findScreen (id))
        return row->make (host);
    return placeholderFor (id);
}
