#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** One help entry: the screen id, its heading and its Korean help text. */
struct MenuInfo
{
    juce::String id;
    juce::String title;
    juce::String body;
};

/** The help entry of a screen id, or null when there is none ("auto", an empty id, ...). */
const MenuInfo* findMenuInfo (const juce::String& id);

/** The floating help card over the screen area: a heading and a scrolling body text. The card never takes
    clicks itself; its scroll bar takes them only when the text does not fit.
*/
class MenuInfoPanel : public juce::Component
{
public:
    MenuInfoPanel();
    ~MenuInfoPanel() override;

    void setInfo (const juce::String& title, const juce::String& body);

    /** Height in pixels that the body text needs at the given width (widths below 40 count as 40). */
    int bodyHeightFor (int width) const;

    const juce::String& getTitle() const noexcept { return title; }
    const juce::String& getBody() const noexcept { return body.text; }
    juce::Viewport& getViewport() noexcept { return viewport; }
    juce::Component& getBodyView() noexcept { return body; }

    void paint (juce::Graphics&) override;
    void resized() override;

    class BodyView : public juce::Component
    {
    public:
        void paint (juce::Graphics&) override;
        juce::String text;
    };

    /** The body text laid out as the card draws it. */
    static juce::AttributedString bodyText (const juce::String& text);

private:
    juce::String title;
    juce::Viewport viewport;
    BodyView body;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MenuInfoPanel)
};
