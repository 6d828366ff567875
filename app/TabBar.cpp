/*
 * Builds the tab strip, draws it and turns mouse positions into tab indices. The mouse handlers
 * rely on tabAt and store its result in hoverIndex or activeIndex, which paint then reads. The
 * active index changes by a click, which also calls onSelect, or by setActiveForPanel, which stays
 * silent, so a listener that answers a click with it starts no loop.
 */
#include "app/TabBar.h"

#include "app/ScreenTable.h"

TabBar::TabBar()
{
    auto utf8 = [] (const char* text) { return juce::String::fromUTF8 (text); };
    // The position in this list is the tab index used everywhere else, and it has to agree with
    // the group order of panelGroups.
    tabs = {{"device", utf8 ("준비"), "1", 0xff0a84ff}, {"soundmeter", utf8 ("레벨"), "2", 0xff30d158},
            {"sweep", utf8 ("시간"), "3", 0xffff9f0a},  {"rta", utf8 ("응답"), "4", 0xffbf5af2},
            {"thd", utf8 ("검증"), "5", 0xffff453a},    {"session", utf8 ("리포트"), "6", 0xff64d2ff}};
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

// Built once from the screen table on the first call; the reference stays valid afterwards.
const std::vector<juce::StringArray>& TabBar::panelGroups()
{
    static const std::vector<juce::StringArray> groups = []
    {
        std::vector<juce::StringArray> g (6);
        for (auto* screen : screensInSidebarOrder())
            if (juce::isPositiveAndBelow (screen->tab, (int) g.size()))
                g[(size_t) screen->tab].add (screen->id);
        return g;
    }();
    return groups;
}

void TabBar::setActiveForPanel (const juce::String& id)
{
    auto& groups = panelGroups();
    for (int i = 0; i < (int) tabs.size() && i < (int) groups.size(); ++i)
    {
        if (groups[(size_t) i].contains (id))
        {
            if (i != activeIndex)
            {
                activeIndex = i;
                repaint();
            }
            return;
        }
    }
}

int TabBar::tabAt (juce::Point<int> point) const
{
    // Guards the division below.
    if (tabs.empty())
        return -1;
    auto tabW = getWidth() / (int) tabs.size();
    // A negative x needs its own test: integer division rounds towards zero, so -5 / 100 would
    // give tab 0.
    if (tabW <= 0 || point.y < 0 || point.y >= getHeight() || point.x < 0)
        return -1;
    auto i = point.x / tabW;
    // The division leaves up to five spare pixels at the right: at width 605 a tab is 100 wide,
    // and x = 603 gives 6, which is no tab.
    return i < (int) tabs.size() ? i : -1;
}

juce::Rectangle<int> TabBar::tabBounds (int index) const
{
    if (tabs.empty())
        return {};
    auto tabW = getWidth() / (int) tabs.size();
    return {index * tabW, 0, tabW, getHeight()};
}

void TabBar::mouseMove (const juce::MouseEvent& e)
{
    auto i = tabAt (e.getPosition());
    if (i != hoverIndex)
    {
        hoverIndex = i;
        repaint();
    }
}

void TabBar::mouseExit (const juce::MouseEvent&)
{
    if (hoverIndex != -1)
    {
        hoverIndex = -1;
        repaint();
    }
}

void TabBar::mouseDown (const juce::MouseEvent& e)
{
    auto i = tabAt (e.getPosition());
    if (i < 0)
        return;
    // The highlight is set before the callback runs, so onSelect already sees the new active
    // index.
    activeIndex = i;
    repaint();
    if (onSelect)
        onSelect (tabs[(size_t) i].panelId);
}

void TabBar::paint (juce::Graphics& g)
{
    auto w = (float) getWidth();
    auto h = (float) getHeight();
    g.setColour (juce::Colour (0xff1c1c1e));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 20.0f);
    g.setColour (juce::Colour (0xff2e2e34));
    // Half a pixel inwards keeps the whole one-pixel outline inside the component.
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (0.0f, w - 1.0f), juce::jmax (0.0f, h - 1.0f), 20.0f,
                            1.0f);

    // The 6 has to equal tabs.size(), by which tabAt and tabBounds divide, or the drawing and the
    // click areas drift apart.
    const int tabW = getWidth() / 6;
    for (int i = 0; i < (int) tabs.size(); ++i)
    {
        auto& tab = tabs[(size_t) i];
        const bool active = i == activeIndex;
        const juce::Colour colour (tab.colour);
        const int left = i * tabW;
        const int cw = juce::jmax (0, tabW - 16);
        const int ch = juce::jmax (0, getHeight() - 16);
        juce::Rectangle<float> card ((float) (left + 8), 8.0f, (float) cw, (float) ch);

        if (active)
        {
            g.setColour (colour.withAlpha ((juce::uint8) 0x24));
            g.fillRoundedRectangle (card, 12.0f);
        }
        else if (i == hoverIndex)
        {
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x0d));
            g.fillRoundedRectangle (card, 12.0f);
        }

        // Centres the 26-pixel badge in the card: with tabW 100, cw is 84 and the badge starts at
        // left + 37, its middle at left + 50.
        juce::Rectangle<float> badge ((float) (left + 8 + cw / 2 - 13), 12.0f, 26.0f, 26.0f);
        g.setColour (active ? colour : juce::Colour (0xff323238));
        g.fillEllipse (badge);
        g.setColour (active ? juce::Colour (0xd9000000) : juce::Colour (0xff9a9aa2));
        g.setFont (juce::Font (13.0f, juce::Font::bold));
        g.drawText (tab.number, badge, juce::Justification::centred, false);

        g.setColour (active ? juce::Colours::white : juce::Colour (0xff9a9aa2));
        g.setFont (juce::Font (13.0f, active ? juce::Font::bold : juce::Font::plain));
        g.drawText (tab.label, left + 8, 40, cw, juce::jmax (0, getHeight() - 48),
                    juce::Justification::centredTop, true);
    }
}
