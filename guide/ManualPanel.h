#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <utility>
#include <vector>

/** The "manual" screen: an illustrated user manual in Korean, built once in memory. A contents column on the
    left holds one button per chapter; the page on the right shows the chapter's blocks: texts, drawn figures
    and snapshots of other screens with the buttons the chapter explains framed and numbered.
*/
class ManualPanel : public juce::Component
{
public:
    enum BlockKind
    {
        Section = 0,
        Heading = 1,
        Paragraph = 2,
        NumberedList = 3,
        Note = 4,
        Example = 5,
        Screen = 6,
        Figure = 7
    };

    struct Block
    {
        int kind = Paragraph;
        juce::String text;
        juce::StringArray items;
        juce::String panelId;
        std::vector<std::pair<juce::String, juce::String>> buttons;
        int figure = 0;
    };

    struct Chapter
    {
        juce::String title;
        std::vector<Block> blocks;
    };

    /** A snapshot of one screen and the bounds of its named buttons in the snapshot's pixels. */
    struct PanelShot
    {
        juce::Image image;
        std::map<juce::String, juce::Rectangle<int>> areas;
    };

    ManualPanel();
    ~ManualPanel() override;

    /** Takes a snapshot of a screen (id, width, height, labels of the buttons to locate). */
    std::function<PanelShot (const juce::String& panelId, int width, int height,
                             const juce::StringArray& componentIds)>
        panelShotProvider;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Lays the current chapter out for a page width, paints it when g is not null; returns the page height.
     */
    int paintPage (juce::Graphics* g, int pageWidth);

    void selectChapter (int index);
    void preparePanelShots (const Chapter& chapter);
    void updateContentSize();

    const std::vector<Chapter>& getChapters() const noexcept { return chapters; }
    int getCurrentChapter() const noexcept { return currentChapter; }
    const std::map<juce::String, PanelShot>& getPanelShots() const noexcept { return panelShots; }
    juce::TextButton* getChapterButton (int index) const { return chapterButtons[index]; }
    juce::Viewport& getContentViewport() noexcept { return contentViewport; }
    juce::Component& getContent() noexcept { return content; }

private:
    class Content : public juce::Component
    {
    public:
        explicit Content (ManualPanel& ownerToUse) : owner (ownerToUse) {}
        void paint (juce::Graphics& g) override { owner.paintPage (&g, getWidth()); }

    private:
        ManualPanel& owner;
    };

    void buildContent();
    void appendFixedChapters();
    void appendScreenChapters();
    void appendTroubleshootingChapter();
    int paintScreenBlock (juce::Graphics* g, const Block& block, int y, int textWidth, int listWidth);

    std::vector<Chapter> chapters;
    int currentChapter = 0;
    bool initialShotsRequested = false;
    std::map<juce::String, PanelShot> panelShots;
    juce::OwnedArray<juce::TextButton> chapterButtons;
    juce::Component chapterList;
    juce::Viewport chapterViewport;
    juce::Viewport contentViewport;
    Content content{*this};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ManualPanel)
};

/** Draws a numbered disc: the colour inside, a white rim and the number in white. */
void drawNumberBadge (juce::Graphics& g, juce::Point<float> centre, int number, juce::Colour colour,
                      float radius);

/** Lays a text out the way every text of a manual page is laid out. */
juce::TextLayout makeManualTextLayout (const juce::String& text, float fontHeight, juce::Colour colour,
                                       int width, bool bold);
