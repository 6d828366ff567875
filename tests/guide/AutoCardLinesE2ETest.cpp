#include <gtest/gtest.h>

#include "app/MainComponent.h"
#include "app/TZOLookAndFeel.h"
#include "app/UiHelpers.h"
#include "engine/SimScene.h"
#include "engine/SimulatedAudioDevice.h"
#include "guide/AutoFlow.h"
#include "guide/AutoGuideContent.h"
#include "guide/ManualFigures.h"
#include "panels/setup/ChannelsPanel.h"
#include "panels/timephase/SweepPanel.h"
#include "tests/TestSupport.h"
#include "tests/engine/SceneTruth.h"
#include "tests/engine/SweptUnitTruth.h"
#include "tests/panels/timephase/TimePhaseTestSupport.h"

#include <map>

// Every line an AUTO card shows is read whole: the instructions, the figure's caption, the verdict's headline
// and each detail line (a refused unit's line with its remedy, the notes on what a level or a score covers),
// at the size the card opens with on the smallest screen the program is laid out for (1100 x 700) and in a
// window made narrower by hand. The verdicts are those of a car measured on the time-alignment screen: the
// default car, and the same car with one unit beyond the screen's reach.
namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;


/** The program on the scene with every speaker's channel switched on and measured once. */
struct MeasuredCar
{
    MainComponent mc;
    std::vector<juce::String> ids;
    int refused = 0;

    explicit MeasuredCar (const SimScene& scene) : ids (tzo::test::channelIdsFor (scene))
    {
        mc.setSize (1100, 700);
        auto* device = tzo::test::openSimulated (mc.engine.deviceManager, scene, rate, blockSize,
                                                 SimScene::numOutputs, 0.0);
        auto* sweep = mc.panelAs<SweepPanel> ("sweep");
        auto* channels = mc.panelAs<ChannelsPanel> ("channels");
        if (device == nullptr || sweep == nullptr || channels == nullptr)
        {
            ADD_FAILURE() << "the program did not open the Simulated device";
            return;
        }
        for (const auto& id : ids)
            for (auto& button : channels->getChannelButtons())
                if (button->id == id && !button->on)
                    button->mouseDown (tzo::test::mouseAt (*button, 5.0f, 5.0f));
        for (size_t i = 0; i < ids.size(); ++i)
        {
            sweep->getOutputBox().setSelectedId (scene.speakers[i].output + 2, juce::sendNotificationSync);
            sweep->startMeasurement (ids[i]);
            if (!tzo::test::pumpMessagesUntil ([sweep] { return !sweep->isBusy(); }, 120000))
                ADD_FAILURE() << ids[i] << " still measuring: " << sweep->describeBusyState();
        }
        refused = (int) sweep->getRefusals().size();
    }

    AutoFlow::Verdict verdictOf (const AutoFlow::Step& step)
    {
        AutoFlow::Context ctx;
        mc.fillAutoContext (ctx);
        return AutoFlow::evaluate (step, ctx);
    }
};

juce::String withoutSpaces (const juce::String& text)
{
    juce::String out;
    for (auto c : text)
        if (!juce::CharacterFunctions::isWhitespace (c))
            out += juce::String::charToString (c);
    return out;
}

/** The characters the arrangement draws, spaces left out: an ellipsis or a dropped word shows as a
    difference from the text. */
juce::String drawnCharacters (juce::GlyphArrangement glyphs)
{
    juce::String out;
    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
        if (!glyphs.getGlyph (i).isWhitespace())
            out += juce::String::charToString (glyphs.getGlyph (i).getCharacter());
    return out;
}

/** A snapshot of the card's scrolling area in full, on the window's black that shows through it. */
void saveOnBlack (juce::Component& body, const juce::String& name)
{
    TZOLookAndFeel lookAndFeel;
    body.setLookAndFeel (&lookAndFeel);
    juce::Image image (juce::Image::ARGB, body.getWidth(), body.getHeight(), true);
    {
        juce::Graphics g (image);
        g.fillAll (juce::Colours::black);
        body.paintEntireComponent (g, true);
    }
    body.setLookAndFeel (nullptr);
    auto file = tzo::test::artifactsFolder().getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
}

/** The text is drawn whole, each of its glyphs inside the space it is given. */
void expectWhole (juce::GlyphArrangement glyphs, const juce::String& text, juce::Rectangle<float> space,
                  const juce::String& what)
{
    EXPECT_EQ (drawnCharacters (glyphs), withoutSpaces (text)) << what << ": " << text;
    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
    {
        const auto& glyph = glyphs.getGlyph (i);
        if (glyph.isWhitespace())
            continue;
        if (!space.expanded (0.5f).contains (glyph.getBounds()))
        {
            ADD_FAILURE() << what << ": '" << juce::String::charToString (glyph.getCharacter()) << "' at "
                          << glyph.getBounds().toString() << " outside " << space.toString() << ": " << text;
            return;
        }
    }
}

/** Every text of the card opened on the step with the verdict at a size is shown whole, none on top of
    another, all inside the scrolling area. */
void expectCardShownWhole (const AutoFlow::Step& step, int index, const AutoFlow::Verdict& verdict,
                           juce::Rectangle<int> size, const juce::String& snapshotName = {})
{
    const auto where = juce::String (step.id) + " at " + juce::String (size.getWidth()) + " x " +
                       juce::String (size.getHeight());
    SCOPED_TRACE (where);
    AutoGuideContent content (step, index, (int) AutoFlow::steps().size(), verdict);
    content.setSize (size.getWidth(), size.getHeight());
    auto& body = content.getBodyView();
    const auto layout = content.layoutBody (body.getWidth());
    const float d = (float) body.getWidth() - 48.0f, bottom = (float) body.getHeight();
    EXPECT_GE (bottom, layout.height);

    // The header's two lines, in the fonts and the space they are drawn in.
    const float headerWidth = (float) size.getWidth() - 44.0f;
    EXPECT_LE (juce::Font (22.0f, juce::Font::bold).getStringWidthFloat (juce::String::fromUTF8 (step.title)),
               headerWidth);

    expectWhole (layout.instructions, juce::String::fromUTF8 (step.body), {24, 0, d, bottom}, "instructions");
    float above = layout.instructions.getBoundingBox (0, -1, true).getBottom();
    if (step.showFigure)
    {
        EXPECT_GE (layout.figure.getY(), above);
        expectWhole (layout.caption, manualFigureCaption ((unsigned) step.figure),
                     {24, layout.figure.getBottom(), d, 20}, "caption");
        above = layout.figure.getBottom() + 20;
    }
    if (verdict.state != AutoFlow::Verdict::NotEvaluated || verdict.headline.isNotEmpty())
    {
        const auto box = layout.verdictBox;
        EXPECT_GE (box.getY(), above);
        EXPECT_LE (box.getBottom(), bottom);
        expectWhole (layout.headline, verdict.headline, {38, box.getY(), d - 28, box.getHeight()},
                     "headline");
        ASSERT_EQ ((int) layout.details.size(), verdict.details.size());
        float lineTop = layout.headline.getBoundingBox (0, -1, true).getBottom();
        for (int i = 0; i < verdict.details.size(); ++i)
        {
            const auto& line = layout.details[(size_t) i];
            expectWhole (line, juce::String::fromUTF8 ("· ") + verdict.details[i],
                         {40, box.getY(), d - 32, box.getHeight()}, "detail " + juce::String (i));
            const auto drawn = line.getBoundingBox (0, -1, true);
            EXPECT_GE (drawn.getY(), lineTop) << "detail " << i << " drawn over the line above it";
            lineTop = drawn.getBottom();
        }
    }
    if (snapshotName.isNotEmpty())
        saveOnBlack (body, snapshotName);
}

/** What the card opens with on a 1100 x 700 screen, and a window made narrower and lower by hand. */
std::vector<juce::Rectangle<int>> cardSizes()
{
    return {dialogContentSizeWithin (1020, 860, {0, 0, 1100, 700}), {0, 0, 640, 420}};
}

void expectEveryCardShownWhole (MeasuredCar& car, const juce::String& snapshotPrefix)
{
    const auto& steps = AutoFlow::steps();
    for (int index = 0; index < (int) steps.size(); ++index)
    {
        const auto& step = steps[(size_t) index];
        const auto verdict = car.verdictOf (step);
        for (auto size : cardSizes())
        {
            // As the step is entered (no verdict yet), and after its check.
            expectCardShownWhole (step, index, {}, size);
            expectCardShownWhole (step, index, verdict, size,
                                  size == cardSizes().front() && verdict.details.size() > 0
                                      ? snapshotPrefix + juce::String (index + 1) + "-" + step.id
                                      : juce::String());
        }
    }
}
} // namespace

TEST (AutoCardLinesE2E, e2e_EveryLineOfEveryCardIsShownWholeOnTheDefaultCar)
{
    if (!tzo::test::hasDisplay())
        GTEST_SKIP() << "needs an X display: run the tests through scripts/with-display.sh";
    TZOLookAndFeel::installDefaultTypefaces();
    const auto scene = SimScene::defaultCar();
    ASSERT_TRUE (tzo::test::whySweepIsOutOfReach (scene, rate, blockSize).isEmpty());
    MeasuredCar car (scene);
    EXPECT_EQ (car.refused, 0);
    expectEveryCardShownWhole (car, "auto-card-default-");
}

TEST (AutoCardLinesE2E, e2e_EveryLineOfEveryCardIsShownWholeWithAUnitOutOfReach)
{
    if (!tzo::test::hasDisplay())
        GTEST_SKIP() << "needs an X display: run the tests through scripts/with-display.sh";
    TZOLookAndFeel::installDefaultTypefaces();
    // The device's own round trip at 480 ms: the units of the default car come back within the 500 ms the
    // screen records after its sweep, the right midwoofer moved 30 ms further away does not.
    auto scene = SimScene::defaultCar();
    scene.latencySamples = (int) (0.480 * rate) - blockSize;
    const auto ids = tzo::test::channelIdsFor (scene);
    const auto far = std::find (ids.begin(), ids.end(), "fr_mw") - ids.begin();
    ASSERT_LT (far, (long) scene.speakers.size());
    scene.speakers[(size_t) far].delayMs += 30.0;
    auto others = scene;
    others.speakers.erase (others.speakers.begin() + far);
    ASSERT_TRUE (tzo::test::whySweepIsOutOfReach (others, rate, blockSize).isEmpty());
    ASSERT_FALSE (tzo::test::whySweepIsOutOfReach (scene, rate, blockSize).isEmpty());

    MeasuredCar car (scene);
    EXPECT_EQ (car.refused, 1);
    expectEveryCardShownWhole (car, "auto-card-refused-");
}
