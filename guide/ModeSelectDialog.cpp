/*
 * Shows a borderless start window with two clickable cards and reports which one was picked. A
 * click travels from a card's onCardClick to the content's onChoice and then to a callback posted
 * on the message queue, which deletes the window before telling the caller. The window owns the
 * content and the content owns the cards, while openWindow only observes the window for
 * currentWindow(). As with other JUCE component code, this belongs on the message thread.
 */
#include "guide/ModeSelectDialog.h"

#include "TZOBinaryData.h"
#include "app/UiHelpers.h"

namespace
{
juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

//==============================================================================
class ModeCard : public juce::Component
{
public:
    ModeCard (const char* badgeText, const char* tagText, const char* titleText, const char* descriptionText,
              juce::StringArray bulletLines, juce::Colour accentColour, const char* actionText)
        : badge (utf8 (badgeText)), tag (utf8 (tagText)), title (utf8 (titleText)),
          description (utf8 (descriptionText)), action (utf8 (actionText)), bullets (std::move (bulletLines)),
          accent (accentColour)
    {
        setMouseCursor (juce::MouseCursor::PointingHandCursor);
    }

    void mouseEnter (const juce::MouseEvent&) override
    {
        hovered = true;
        repaint();
    }

    void mouseExit (const juce::MouseEvent&) override
    {
        hovered = false;
        pressed = false;
        repaint();
    }

    void mouseDown (const juce::MouseEvent&) override
    {
        pressed = true;
        repaint();
    }

    void mouseUp (const juce::MouseEvent&) override
    {
        pressed = false;
        repaint();
        // The callback comes last, after the card has dropped its pressed look and asked for a
        // repaint, and nothing here touches the card once it returns.
        if (hovered && onCardClick)
            onCardClick();
    }

    void paint (juce::Graphics& g) override
    {
        auto W = (float) getWidth();
        auto H = (float) getHeight();
        // A pressed card shrinks by 1 px on each side, which gives the push effect without
        // changing the component's bounds.
        auto inset = pressed ? 3.0f : 2.0f;
        juce::Rectangle<float> R (inset, inset, juce::jmax (0.0f, W - 2.0f * inset),
                                  juce::jmax (0.0f, H - 2.0f * inset));

        if (hovered)
        {
            // The uint8 cast picks the 0 to 255 overload of withAlpha; a bare int would be
            // ambiguous with the float one. 0x29 is 41 of 255, about 16 percent. The glow is
            // painted first so that the opaque card body covers its middle.
            g.setColour (accent.withAlpha ((juce::uint8) 0x29));
            g.fillRoundedRectangle (R.getX() - 5.0f, R.getY() - 2.0f, R.getWidth() + 10.0f,
                                    R.getHeight() + 10.0f, 20.0f);
        }

        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff1c1c21), 0.0f, R.getY(),
                                                 juce::Colour (0xff141418), 0.0f, R.getBottom(), false));
        g.fillRoundedRectangle (R, 18.0f);

        auto outline = R.reduced (0.5f);
        outline.setSize (juce::jmax (0.0f, outline.getWidth()), juce::jmax (0.0f, outline.getHeight()));
        g.setColour (hovered ? accent.withAlpha ((juce::uint8) 0xd9) : juce::Colour (0xff2e2e36));
        g.drawRoundedRectangle (outline, 18.0f, hovered ? 1.8f : 1.2f);

        const float x0 = R.getX() + 26.0f;
        const float IW = R.getWidth() - 52.0f;
        float y = R.getY() + 24.0f;
        float remaining = R.getHeight() - 48.0f;
        // Cuts rows from the top of the padded area and hands out no more than is left, so a low
        // card gets rows of zero height instead of rows past its bottom. An unpressed card 392
        // high starts at y = 26 with 340 px to share. Calls that drop the result just leave a gap.
        auto take = [&] (float wanted)
        {
            auto h = juce::jmax (0.0f, juce::jmin (wanted, remaining));
            auto top = y;
            y += h;
            remaining -= h;
            return juce::Rectangle<float> (x0, top, IW, h);
        };

        auto badgeRow = take (46.0f);
        juce::Rectangle<float> circle (x0, badgeRow.getY(), juce::jmin (IW, 46.0f), badgeRow.getHeight());
        g.setColour (accent.withAlpha ((juce::uint8) 0x2e));
        g.fillEllipse (circle);
        g.setColour (accent);
        g.drawEllipse (circle.reduced (0.5f), 1.4f);
        g.setFont (juce::Font (20.0f, juce::Font::bold));
        g.drawText (badge, circle, juce::Justification::centred, false);

        if (tag.isNotEmpty())
        {
            // Right-aligned with the text column and centred on the badge row. The manual card
            // passes an empty tag and so has no pill.
            juce::Rectangle<float> pill (x0 + IW - 62.0f, badgeRow.getCentreY() - 12.0f, 62.0f, 24.0f);
            g.setColour (accent);
            g.fillRoundedRectangle (pill, 12.0f);
            g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0xd9));
            g.setFont (juce::Font (12.0f, juce::Font::bold));
            g.drawText (tag, pill, juce::Justification::centred, false);
        }

        take (16.0f);
        auto titleBox = take (30.0f).toNearestInt();
        g.setColour (juce::Colour (0xfff2f2f5));
        g.setFont (juce::Font (23.0f, juce::Font::bold));
        g.drawText (title, titleBox, juce::Justification::topLeft, true);

        take (6.0f);
        auto descBox = take (46.0f).toNearestInt();
        g.setColour (juce::Colour (0xff9a9aa4));
        g.setFont (juce::Font (14.0f));
        g.drawFittedText (description, descBox, juce::Justification::topLeft, 3, 0.0f);

        take (10.0f);
        for (auto& bullet : bullets)
        {
            auto row = take (30.0f);
            g.setColour (accent);
            g.fillEllipse (x0 + 1.0f, row.getCentreY() - 3.0f, 6.0f, 6.0f);
            g.setColour (juce::Colour (0xffd6d6dc));
            g.setFont (juce::Font (14.0f));
            g.drawFittedText (
                bullet,
                juce::Rectangle<float> (x0 + 18.0f, row.getY(), IW - 18.0f, row.getHeight()).toNearestInt(),
                juce::Justification::centredLeft, 2, 0.0f);
        }

        // Placed from the component's bottom edge and not through take, so it stays still while
        // the card is pressed. At height 392 it spans y = 324 to 368, while three bullets end at
        // 270; a fifth bullet row, 300 to 330, would run into it.
        auto bh = juce::jmin (H - 48.0f, 44.0f);
        juce::Rectangle<float> bar (26.0f, H - 24.0f - bh, W - 52.0f, bh);
        g.setColour (hovered ? accent : accent.withAlpha ((juce::uint8) 0x4c));
        g.fillRoundedRectangle (bar, 11.0f);
        g.setColour (hovered ? juce::Colours::black.withAlpha ((juce::uint8) 0xe0)
                             : juce::Colour (0xffe6e6ea));
        g.setFont (juce::Font (15.0f, juce::Font::bold));
        g.drawText (action, bar, juce::Justification::centred, true);
    }

    std::function<void()> onCardClick;
    juce::String badge, tag, title, description, action;
    juce::StringArray bullets;
    juce::Colour accent;
    bool hovered = false;
    bool pressed = false;
};

//==============================================================================
class ModeSelectContent : public juce::Component
{
public:
    ModeSelectContent()
    {
        logo = juce::ImageCache::getFromMemory (TZOBinaryData::icon_png, TZOBinaryData::icon_pngSize);

        autoCard = std::make_unique<ModeCard> (
            "A", "추천", "AUTO 모드",
            "카오디오 세팅 순서를 그대로 따라갑니다. 처음이거나, 한 대를 처음부터 끝까지 잡을 때.",
            juce::StringArray (utf8 ("17단계를 순서대로 안내"), utf8 ("DSP에 넣을 값을 계산해 알려줌"),
                               utf8 ("앞 단계가 틀리면 다음으로 못 넘어감")),
            juce::Colour (0xff34d399), "AUTO 모드로 시작  →");
        manualCard = std::make_unique<ModeCard> (
            "M", "", "메뉴얼 모드",
            "기존 방식 그대로입니다. 왼쪽 메뉴에서 원하는 측정을 직접 골라 진행합니다.",
            juce::StringArray (utf8 ("측정 항목을 자유롭게 선택"), utf8 ("특정 항목만 다시 잴 때 편리"),
                               utf8 ("AUTO는 나중에 언제든 시작 가능")),
            juce::Colour (0xff0a84ff), "메뉴얼 모드로 시작  →");

        autoCard->onCardClick = [this]
        {
            if (onChoice)
                onChoice (true);
        };
        manualCard->onCardClick = [this]
        {
            if (onChoice)
                onChoice (false);
        };
        addAndMakeVisible (*autoCard);
        addAndMakeVisible (*manualCard);
        // Must come after both cards exist: setSize calls resized() at once, and that dereferences
        // them. The size also becomes the window's, as ModeWindow fits itself to its content.
        setSize (900, 620);
    }

    void mouseDown (const juce::MouseEvent& e) override
    {
        // There is no title bar to grab, so the content moves its parent window. Presses on a card
        // go to the card and don't start a drag.
        if (auto* window = getParentComponent())
            dragger.startDraggingComponent (window, e.getEventRelativeTo (window));
    }

    void mouseDrag (const juce::MouseEvent& e) override
    {
        if (auto* window = getParentComponent())
            dragger.dragComponent (window, e.getEventRelativeTo (window), nullptr);
    }

    void resized() override
    {
        const int W = getWidth();
        const int H = getHeight();
        const int c = juce::jmax (W - 80, 0);
        const int cardHeight = juce::jmax (H - 228, 0);
        const int a = (W - 100) / 2;
        const int w1 = juce::jmin (c, a);
        // At width 900, c is 820 and a is 400, so w1 is 400 and the gap 20. The second card then
        // starts at x = 460 and is 400 wide, ending at 860 with 40 px left on the right.
        const int gap = juce::jmin (c - w1, 20);
        autoCard->setBounds (40, 176, w1, cardHeight);
        manualCard->setBounds (40 + w1 + gap, 176, juce::jmin (c - w1 - gap, a), cardHeight);
    }

    void paint (juce::Graphics& g) override
    {
        const auto W = (float) getWidth();
        const auto H = (float) getHeight();

        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff121216), W * 0.5f, 0.0f,
                                                 juce::Colour (0xff08080b), W * 0.5f, H, false));
        g.fillRoundedRectangle (0.0f, 0.0f, W, H, 22.0f);

        // A radial glow centred on the top edge with a radius of 260. It has faded to full
        // transparency by the bottom of the 260 px strip, so no edge shows there.
        g.setGradientFill (juce::ColourGradient (juce::Colour (0x330a84ff), W * 0.5f, 0.0f,
                                                 juce::Colour (0x00000000), W * 0.5f, 260.0f, true));
        g.fillRoundedRectangle (0.0f, 0.0f, W, 260.0f, 22.0f);

        g.setColour (juce::Colour (0xff2a2a32));
        g.drawRoundedRectangle (0.5f, 0.5f, W - 1.0f, H - 1.0f, 22.0f, 1.0f);

        if (logo.isValid())
        {
            auto w44 =
                juce::roundToInt ((float) logo.getWidth() * 44.0f / (float) juce::jmax (1, logo.getHeight()));
            g.drawImage (logo, juce::Rectangle<float> (40.0f, 36.0f, (float) w44, 44.0f),
                         juce::RectanglePlacement::centred);
        }

        const int textW = juce::jmax (getWidth() - 80, 0);
        const int v = juce::jmax (getHeight() - 98, 0);
        g.setColour (juce::Colours::white);
        g.setFont (juce::Font (30.0f, juce::Font::bold));
        g.drawText (utf8 ("무엇부터 시작할까요?"), 40, 98, textW, juce::jmin (v, 40),
                    juce::Justification::topLeft, true);

        const int rest = juce::jmax (getHeight() - 146, 0);
        g.setColour (juce::Colour (0xff8e8e98));
        g.setFont (juce::Font (15.0f));
        g.drawText (utf8 ("측정 순서를 안내받을지, 직접 고를지 정하세요. 나중에 바꿀 수 있습니다."), 40, 146,
                    textW, juce::jmin (rest, 24), juce::Justification::topLeft, true);

        g.setColour (juce::Colour (0xff6e6e78));
        g.setFont (juce::Font (12.5f));
        g.drawText (utf8 ("AUTO 모드는 사이드바 맨 아래 'Start AUTO Mode'로 언제든 다시 시작할 수 있습니다."),
                    40, getHeight() - 32, textW, 20, juce::Justification::centredLeft, true);
    }

    std::function<void (bool)> onChoice;
    std::unique_ptr<ModeCard> autoCard, manualCard;
    juce::Image logo;
    juce::ComponentDragger dragger;
};

//==============================================================================
class ModeWindow;
// Does not own the window: the newest ModeWindow sets it and clears it again in its destructor.
ModeWindow* openWindow = nullptr;

// No owner holds this window, so DeletedAtShutdown lets JUCE delete one that is still open at
// shutdown. After a choice, the callback posted by show() deletes it earlier.
class ModeWindow : public juce::DocumentWindow, private juce::DeletedAtShutdown
{
public:
    explicit ModeWindow (juce::Component* content)
        : juce::DocumentWindow ({}, juce::Colour (0x00000000), 0, true)
    {
        setUsingNativeTitleBar (false);
        setTitleBarHeight (0);
        setDropShadowEnabled (true);
        // The true makes the window take the content's size, so getWidth() and getHeight() below
        // are right only after this call. The window also becomes the content's owner and deletes
        // it.
        setContentOwned (content, true);
        centreOnScreen (*this, getWidth(), getHeight());
        setAlwaysOnTop (true);
        setVisible (true);
        openWindow = this;
    }

    ~ModeWindow() override
    {
        // A later window may have taken openWindow over, and the older one must not clear it.
        if (openWindow == this)
            openWindow = nullptr;
    }

    // Closing without a choice asks the whole application to quit and does not run the caller's
    // callback.
    void closeButtonPressed() override
    {
        if (auto* app = juce::JUCEApplicationBase::getInstance())
            app->systemRequestedQuit();
    }
};
} // namespace

void ModeSelectDialog::show (std::function<void (bool autoMode)> onChosen)
{
    auto* content = new ModeSelectContent();
    auto* window = new ModeWindow (content);
    // Turns null by itself if the window is deleted first, for instance at shutdown, so the posted
    // code can test it.
    juce::Component::SafePointer<juce::Component> safeWindow (window);
    // Shared so that copies of the callback see one flag and a const lambda can still set it.
    auto chosen = std::make_shared<bool> (false);

    content->onChoice = [onChosen, safeWindow, chosen] (bool autoMode)
    {
        // Only the first choice counts: a second click before the window goes changes nothing.
        if (*chosen)
            return;
        *chosen = true;
        // Posted because the call arrives from inside a card's mouseUp; deleting the window here
        // would destroy that card while its handler is still running.
        juce::MessageManager::callAsync (
            [onChosen, safeWindow, autoMode]
            {
                // Deleting first means the caller's function runs with this window already gone.
                // The lambda carries its own copy of onChosen, since the one stored in content
                // dies with the window. If the window was gone before, onChosen still runs.
                if (auto* w = safeWindow.getComponent())
                    delete w;
                if (onChosen)
                    onChosen (autoMode);
            });
    };
}

juce::DocumentWindow* ModeSelectDialog::currentWindow()
{
    return openWindow;
}
