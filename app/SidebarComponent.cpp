/*
 * Builds and draws the navigation column from one flat list of headers and rows. The constructor
 * creates a button for each item that is not a header, resized places the buttons and computes the
 * card behind each group, and ListContent paints those cards, the headers and the separators. A
 * click only calls onSelect; the highlight changes when setSelected is called. Several methods
 * walk the same list and count rows or heights in step, so its order must stay fixed after
 * construction.
 */
#include "app/SidebarComponent.h"

#include "TZOBinaryData.h"
#include "app/ScreenTable.h"

namespace
{
// resized, contentHeight and ListContent::paint all add up these heights. They must use the same
// values, or the headers and cards drift away from the buttons.
constexpr int headerHeight = 38;
constexpr int rowHeight = 54;
constexpr int topMargin = 8;
constexpr int bottomMargin = 12;
constexpr int artworkHeight = 72;

/** A header before each group of the screen table, a row per screen, then the row that starts AUTO. */
std::vector<SidebarComponent::Item> buildItems()
{
    std::vector<SidebarComponent::Item> items;
    juce::String group;
    for (auto* screen : screensInSidebarOrder())
    {
        // A header is added when the group differs from the previous screen's. Screens of one
        // group must therefore stand together in sidebar order, or the group gets a second header.
        // The empty check gives the first screen a header even if its group name is empty.
        if (items.empty() || group != screen->group)
        {
            group = screen->group;
            items.push_back ({{}, group, true, 0});
        }
        items.push_back ({screen->id, screen->sidebarLabel, false, screen->accent});
    }
    // No header is pushed before this row, so it joins the card of the last group.
    items.push_back ({"auto", "Start AUTO Mode", false, 0xffff9f0a});
    return items;
}
} // namespace

//==============================================================================
class SidebarComponent::NavRow : public juce::Button
{
public:
    // The badge shows the label's first letter in upper case, or a question mark when the label is
    // empty.
    NavRow (const juce::String& label, juce::uint32 accentColour)
        : juce::Button (label), accent (accentColour),
          badge (label.isEmpty() ? juce::String ("?") : label.substring (0, 1).toUpperCase())
    {
        setTitle (label);
        // A click must not flip the toggle state, since that state is the highlight and belongs to
        // setSelected.
        setClickingTogglesState (false);
    }

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override
    {
        const bool selected = getToggleState();
        auto w = (float) getWidth();
        auto h = (float) getHeight();
        // A 240 by 54 row gives a card of 224 by 48. While pressed it shrinks by one pixel on each
        // side, to 222 by 46 at (9, 4). The jmax calls keep the sizes from going negative in a
        // very narrow row.
        juce::Rectangle<float> card (8.0f, 3.0f, juce::jmax (0.0f, w - 16.0f), juce::jmax (0.0f, h - 6.0f));
        if (down)
            card = {9.0f, 4.0f, juce::jmax (0.0f, card.getWidth() - 2.0f),
                    juce::jmax (0.0f, card.getHeight() - 2.0f)};

        const juce::Colour accentColour (accent);
        if (selected)
        {
            g.setColour (accentColour.withAlpha ((juce::uint8) 0x2e));
            g.fillRoundedRectangle (card, 12.0f);
            g.setColour (accentColour.withAlpha ((juce::uint8) 0x8c));
            g.drawRoundedRectangle (card.getX() + 0.5f, card.getY() + 0.5f,
                                    juce::jmax (0.0f, card.getWidth() - 1.0f),
                                    juce::jmax (0.0f, card.getHeight() - 1.0f), 12.0f, 1.0f);
        }
        else if (down || highlighted)
        {
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) (down ? 0x1a : 0x0d)));
            g.fillRoundedRectangle (card, 12.0f);
        }

        juce::Rectangle<float> badgeBox (card.getX() + 8.0f, card.getCentreY() - 15.0f, 30.0f, 30.0f);
        g.setColour (selected ? accentColour : accentColour.withMultipliedAlpha (0.92f));
        g.fillRoundedRectangle (badgeBox, 8.0f);
        g.setColour (juce::Colours::white);
        g.setFont (juce::Font (13.0f, juce::Font::bold));
        g.drawText (badge, badgeBox, juce::Justification::centred, false);

        auto labelX = card.getX() + 50.0f;
        // The label starts 50 pixels into the card, past the badge, and leaves 22 pixels on the
        // right for the chevron.
        juce::Rectangle<float> labelBox (
            labelX, card.getY(), juce::jmax (0.0f, card.getRight() - labelX - 22.0f), card.getHeight());
        g.setColour (selected ? juce::Colours::white : juce::Colour (0xff9a9aa2));
        g.setFont (juce::Font (15.0f, selected ? juce::Font::bold : juce::Font::plain));
        g.drawText (getButtonText(), labelBox, juce::Justification::centredLeft, true);

        auto k = juce::jmin (card.getWidth(), 22.0f);
        auto cx = card.getRight() - k * 0.5f;
        auto cy = card.getCentreY();
        // For a card 48 high, k is 22 and m is 6.16, so the chevron is about 12 pixels high and 6
        // wide.
        auto m = 0.28f * juce::jmin (card.getHeight(), k);
        juce::Path chevron;
        chevron.startNewSubPath (cx - 0.4f * m, cy - m);
        chevron.lineTo (cx + 0.6f * m, cy);
        chevron.lineTo (cx - 0.4f * m, cy + m);
        g.setColour (juce::Colour (selected ? 0xff9a9aa2 : 0xff6e6e76));
        g.strokePath (chevron, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved,
                                                     juce::PathStrokeType::rounded));
    }

    juce::uint32 accent;
    juce::String badge;
};

//==============================================================================
class SidebarComponent::ListContent : public juce::Component
{
public:
    explicit ListContent (SidebarComponent& ownerToUse) : owner (ownerToUse) {}

    void paint (juce::Graphics& g) override
    {
        auto w = (float) getWidth();
        // The bands come from the last resized call, so the cards match the button positions only
        // after a layout.
        for (auto& band : owner.groupBands)
        {
            auto y = (float) band.y;
            auto h = (float) band.height;
            g.setColour (juce::Colour (0xff1c1c1e));
            g.fillRoundedRectangle (8.0f, y, w - 16.0f, h, 16.0f);
            g.setColour (juce::Colour (0xcc2e2e34));
            g.drawRoundedRectangle (8.5f, y + 0.5f, juce::jmax (0.0f, w - 17.0f), juce::jmax (0.0f, h - 1.0f),
                                    16.0f, 1.0f);
        }

        // Repeats the walk of resized with the same start and steps, which puts headers and
        // separators exactly between the buttons.
        int y = topMargin;
        bool firstOfGroup = true;
        for (auto& item : owner.items)
        {
            if (item.isHeader)
            {
                g.setColour (juce::Colour (0xff6e6e76));
                g.setFont (juce::Font (12.0f, juce::Font::bold));
                g.drawText (item.label.toUpperCase(), 20, y + 14, getWidth() - 36, 18,
                            juce::Justification::centredLeft, true);
                y += headerHeight;
                firstOfGroup = true;
                continue;
            }

            // No line is drawn above a group's first row. The width test equals getWidth() > 70,
            // which keeps the separator's width positive.
            if (!firstOfGroup && getWidth() - 16 > 54)
            {
                g.setColour (juce::Colour (0xff2e2e34));
                g.fillRect (54, y, getWidth() - 70, 1);
            }
            firstOfGroup = false;
            y += rowHeight;
        }
    }

private:
    SidebarComponent& owner;
};

//==============================================================================
SidebarComponent::SidebarComponent() : items (buildItems())
{
    logo = juce::ImageCache::getFromMemory (TZOBinaryData::icon_png, TZOBinaryData::icon_pngSize);
    content = std::make_unique<ListContent> (*this);

    for (auto& item : items)
    {
        if (item.isHeader)
            continue;

        auto row = std::make_unique<NavRow> (item.label, item.accent);
        // The callback captures its own copy of the id instead of a reference to the loop's item.
        auto id = item.id;
        row->onClick = [this, id]
        {
            if (onSelect)
                onSelect (id);
        };
        content->addAndMakeVisible (*row);
        // rows holds one button per item that is not a header, in item order. setSelected,
        // rowForId and resized rely on this when they count with k.
        rows.push_back (std::move (row));
    }

    // The false leaves ownership with the content pointer; otherwise the viewport would delete the
    // list as well.
    viewport.setViewedComponent (content.get(), false);
    viewport.setScrollBarsShown (true, false);
    addAndMakeVisible (viewport);
    setSelected ("device");
}

SidebarComponent::~SidebarComponent()
{
    // content is declared after viewport and is destroyed before it, so the viewport lets go of it
    // first.
    viewport.setViewedComponent (nullptr, false);
}

// An id that matches no row clears every highlight. dontSendNotification keeps this from being
// reported as a click or change.
void SidebarComponent::setSelected (const juce::String& id)
{
    selectedId = id;
    size_t k = 0;
    for (auto& item : items)
    {
        if (item.isHeader)
            continue;
        rows[k++]->setToggleState (item.id == id, juce::dontSendNotification);
    }
}

juce::Button* SidebarComponent::rowForId (const juce::String& id) const
{
    size_t k = 0;
    for (auto& item : items)
    {
        if (item.isHeader)
            continue;
        if (item.id == id)
            return rows[k].get();
        ++k;
    }
    return nullptr;
}

int SidebarComponent::contentHeight() const noexcept
{
    // Two headers and three rows give 8 + 12 + 76 + 162 = 258 pixels.
    int height = topMargin + bottomMargin;
    for (auto& item : items)
        height += item.isHeader ? headerHeight : rowHeight;
    return height;
}

void SidebarComponent::resized()
{
    viewport.setBounds (0, artworkHeight, getWidth(), juce::jmax (0, getHeight() - artworkHeight));

    auto contentWidth = juce::jmax (1, viewport.getMaximumVisibleWidth());
    // At least as high as the viewport, so a short list still fills the visible area.
    content->setSize (contentWidth, juce::jmax (contentHeight(), viewport.getHeight()));
    // The visible width depends on whether the vertical scroll bar shows, which depends on the height just
    // set.
    contentWidth = juce::jmax (1, viewport.getMaximumVisibleWidth());
    content->setSize (contentWidth, content->getHeight());

    groupBands.clear();
    int y = topMargin;
    size_t k = 0;
    for (auto& item : items)
    {
        if (item.isHeader)
        {
            // A band starts below its header with height 0 and grows with each row. With the first
            // header at y = 8 and two rows, it starts at 46 and ends at 154, so its height is 108.
            groupBands.push_back ({y + headerHeight, 0});
            y += headerHeight;
            continue;
        }
        rows[k++]->setBounds (0, y, contentWidth, rowHeight);
        y += rowHeight;
        if (!groupBands.empty())
            groupBands.back().height = y - groupBands.back().y;
    }
    // The bands may have changed although the content kept its size, so the repaint is requested
    // explicitly.
    content->repaint();
}

void SidebarComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));

    if (logo.isValid())
    {
        auto ratio = (float) logo.getWidth() / (float) juce::jmax (1, logo.getHeight());
        auto h = 60.0f;
        auto w = h * ratio;
        // The logo is 60 high unless that makes it too wide. A 2:1 image wants 120 by 60; in a 100
        // pixel column it is limited to 88 by 44, and the ratio is kept.
        auto maxW = (float) getWidth() - 12.0f;
        if (w > maxW && maxW > 0.0f)
        {
            w = maxW;
            h = w / ratio;
        }
        g.drawImage (logo,
                     juce::Rectangle<float> (((float) getWidth() - w) * 0.5f,
                                             ((float) artworkHeight - h) * 0.5f, w, h),
                     juce::RectanglePlacement::stretchToFit);
    }

    g.setColour (juce::Colour (0xff38383a));
    g.fillRect (0, artworkHeight, getWidth(), 1);
    g.fillRect (getWidth() - 1, 0, 1, getHeight());
}
