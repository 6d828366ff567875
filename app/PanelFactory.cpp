/*
 * Turns a screen id into a finished screen. A table built on first use pairs each id with a small
 * function, and createPanel runs the one whose id matches, passing it the host. Makers that work
 * with sound hand the host's engine to the new screen, so the screens share one engine. An id
 * without a row still yields a component, a placeholder titled from the host's panel table. The
 * caller owns what comes back.
 */
#include "app/PanelFactory.h"

#include "app/MainComponent.h"
#include "app/PlaceholderPanel.h"
#include "guide/ManualPanel.h"
#include "panels/levels/LRLevelPanel.h"
#include "panels/levels/LevelMatchPanel.h"
#include "panels/levels/PinkNoisePanel.h"
#include "panels/response/ChannelTargetPanel.h"
#include "panels/levels/SoundMeterPanel.h"
#include "panels/response/AcousticsPanel.h"
#include "panels/response/EQRecommendPanel.h"
#include "panels/response/LiveEQPanel.h"
#include "panels/response/RTAPanel.h"
#include "panels/response/SPLPanel.h"
#include "panels/response/TargetPanel.h"
#include "panels/response/WaterfallPanel.h"
#include "panels/setup/ChannelsPanel.h"
#include "panels/setup/DevicePanel.h"
#include "panels/setup/ReferenceLevelPanel.h"
#include "panels/setup/XoverPanel.h"
#include "panels/timephase/DelayCalcPanel.h"
#include "panels/timephase/OscilloscopePanel.h"
#include "panels/timephase/XoverAlignPanel.h"
#include "panels/timephase/SweepPanel.h"
#include "session/SessionPanel.h"
#include "panels/verify/DistortionPanel.h"
#include "panels/verify/ImpedancePanel.h"
#include "panels/verify/THDPanel.h"

#include <utility>
#include <vector>

namespace
{
using PanelPtr = std::unique_ptr<juce::Component>;
using Maker = PanelPtr (*) (MainComponent&);

// Looks the title up in the host's table. findPanelInfo may return null, and then the id itself
// becomes the title, so an unknown id shows up on the screen.
PanelPtr placeholderFor (const juce::String& id)
{
    auto* info = MainComponent::findPanelInfo (id);
    return std::make_unique<PlaceholderPanel> (id, info != nullptr ? juce::String (info->title) : id);
}

// One row per screen. A real screen replaces its placeholder here, e.g.
//   { "sweep", [] (MainComponent& host) -> PanelPtr { return std::make_unique<SweepPanel> (host.engine); } },
const std::vector<std::pair<juce::String, Maker>>& makers()
{
    // The table is a local static: it is filled on the first call, not at program start, and later
    // calls return the same rows. Maker is a plain function pointer, so each lambda must stay
    // without captures, and whatever a screen needs has to come through the host argument. The
    // screens for session, xoveralign and manual take nothing from it.
    static const std::vector<std::pair<juce::String, Maker>> table{
        {"liveeq",
         [] (MainComponent& host) -> PanelPtr { return std::make_unique<LiveEQPanel> (host.engine); }},
        {"rta", [] (MainComponent& host) -> PanelPtr { return std::make_unique<RTAPanel> (host.engine); }},
        {"scope",
         [] (MainComponent& host) -> PanelPtr { return std::make_unique<OscilloscopePanel> (host.engine); }},
        {"sweep",
         [] (MainComponent& host) -> PanelPtr { return std::make_unique<SweepPanel> (host.engine); }},
        {"levelmatch",
         [] (MainComponent& host) -> PanelPtr { return std::make_unique<LevelMatchPanel> (host.engine); }},
        {"device",
         [] (MainComponent& host) -> PanelPtr { return std::make_unique<DevicePanel> (host.engine); }},
        {"reflevel",
         [] (MainComponent& host) -> PanelPtr
         { return std::make_unique<ReferenceLevelPanel> (host.engine); }},
        {"session", [] (MainComponent&) -> PanelPtr { return std::make_unique<SessionPanel>(); }},
        {"waterfall",
         [] (MainComponent& host) -> PanelPtr { return std::make_unique<WaterfallPanel> (host.engine); }},
        {"thd", [] (MainComponent& host) -> PanelPtr { return std::make_unique<THDPanel> (host.engine); }},
        {"impedance",
         [] (MainComponent& host) -> PanelPtr { return std::make_unique<ImpedancePanel> (host.engine); }},
        {"distortion",
         [] (MainComponent& host) -> PanelPtr { return std::make_unique<DistortionPanel> (host.engine); }},
        {"target",
         [] (MainComponent& host) -> PanelPtr { return std::make_unique<TargetPanel> (host.engine); }},
        {"xover",
         [] (MainComponent& host) -> PanelPtr { return std::make_unique<XoverPanel> (host.engine); }},
        {"spl", [] (MainComponent& host) -> PanelPtr { return std::make_unique<SPLPanel> (host.engine); }},
        {"delay_calc",
         [] (MainComponent& host) -> PanelPtr { return std::make_unique<DelayCalcPanel> (host.engine); }},
        {"eq_recommend",
         [] (MainComponent& host) -> PanelPtr { return std::make_unique<EQRecommendPanel> (host.engine); }},
        {"channel_target",
         [] (MainComponent& host) -> PanelPtr { return std::make_unique<ChannelTargetPanel> (host.engine); }},
        {"pinknoise",
         [] (MainComponent& host) -> PanelPtr { return std::make_unique<PinkNoisePanel> (host.engine); }},
        {"lr_level",
         [] (MainComponent& host) -> PanelPtr { return std::make_unique<LRLevelPanel> (host.engine); }},
        {"channels",
         [] (MainComponent& host) -> PanelPtr { return std::make_unique<ChannelsPanel> (host.engine); }},
        {"soundmeter",
         [] (MainComponent& host) -> PanelPtr { return std::make_unique<SoundMeterPanel> (host.engine); }},
        {"acoustics",
         [] (MainComponent& host) -> PanelPtr { return std::make_unique<AcousticsPanel> (host.engine); }},
        {"xoveralign", [] (MainComponent&) -> PanelPtr { return std::make_unique<XoverAlignPanel>(); }},
        {"manual", [] (MainComponent&) -> PanelPtr { return std::make_unique<ManualPanel>(); }},
    };
    // Returning a reference is sound because the static table lives until the program ends.
    return table;
}
} // namespace

// Copies the keys only and runs no maker, so the ids can be listed without building a screen or
// having a host.
juce::StringArray panelFactoryIds()
{
    juce::StringArray ids;
    for (auto& row : makers())
        ids.add (row.first);
    return ids;
}

// Each call builds a new component and keeps no record of it, so asking twice for one id gives two
// separate screens. The host's engine must already be constructed, as the makers pass it on at
// once.
std::unique_ptr<juce::Component> createPanel (const juce::String& id, MainComponent& host)
{
    // A linear search in row order where the first match wins, so a second row with the same id
    // would not be reached. The comparison is exact, including upper and lower case.
    for (auto& [rowId, make] : makers())
        if (rowId == id)
            return make (host);
    // Reached when no row matches. Together with make_unique in the makers this means the result
    // is not null.
    return placeholderFor (id);
}
