/*
 * Supplies the manual's illustrations by figure number: how high each one should be, its caption,
 * and the drawing itself. A caller asks manualFigureHeight() for the height at its width, then
 * passes a rectangle to drawManualFigure(), which picks the routine; three of the routines come
 * from the chart figures. They all start with the shared panel and place their parts as offsets
 * from, and fractions of, the rectangle inside its margin. The shared helpers set colour and font
 * on the Graphics object and leave them set, so code that draws directly after a helper has to
 * choose its own again.
 */
#include "guide/ManualFigures.h"

#include "guide/ManualChartFigures.h"

#include <cmath>

namespace
{
// The literals hold UTF-8 bytes, and Korean text is only read correctly when it is decoded as
// such; a plain conversion from char pointers expects ASCII.
juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

juce::Font plainFont (float size)
{
    return juce::Font (size);
}
juce::Font boldFont (float size)
{
    return juce::Font (size, juce::Font::bold);
}

// Moves the outline half a pixel inwards, so that a line one pixel wide covers whole pixels and
// stays inside the filled shape. Rectangles narrower or lower than one pixel end up with size
// zero, not a negative one.
juce::Rectangle<float> frameOf (juce::Rectangle<float> r)
{
    return {r.getX() + 0.5f, r.getY() + 0.5f, juce::jmax (r.getWidth() - 1.0f, 0.0f),
            juce::jmax (r.getHeight() - 1.0f, 0.0f)};
}

void fillAndStroke (juce::Graphics& g, juce::Rectangle<float> r, float corner, juce::Colour fill,
                    juce::Colour stroke, float line)
{
    g.setColour (fill);
    g.fillRoundedRectangle (r, corner);
    g.setColour (stroke);
    g.drawRoundedRectangle (frameOf (r), corner, line);
}

// Draws a single line of text; what does not fit is cut and ends in an ellipsis.
void drawText (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> r, juce::Colour colour,
               const juce::Font& font, juce::Justification justification)
{
    g.setColour (colour);
    g.setFont (font);
    g.drawText (text, r, justification, true);
}

// Takes the diameter, not the radius, and centres the disc on the given point.
void fillDisc (juce::Graphics& g, juce::Point<float> centre, float diameter, juce::Colour colour)
{
    g.setColour (colour);
    g.fillEllipse (centre.x - diameter / 2, centre.y - diameter / 2, diameter, diameter);
}

int roundInt (float v)
{
    return juce::roundToInt (v);
}
} // namespace

// Heights grow slowly with the width up to a fixed limit, and widths outside 520 to 1100 count as
// the nearest of the two. At a width of 700, c is 70, so the signal path gets 220 px and the
// crossover figure 280; at 1000 they reach their limits of 230 and 300. A number without a figure
// still gets 200.
int manualFigureHeight (unsigned figure, int width)
{
    const int b = juce::jlimit (520, 1100, width);
    const int c = b / 10;
    switch (figure)
    {
    case SignalPath:
        return c < 80 ? c + 150 : 230;
    case WorkOrder:
        return c < 90 ? c + 160 : 250;
    case MicPlacement:
        return b / 8 < 100 ? b / 8 + 200 : 300;
    case InputLevel:
        return 210;
    case Correction:
    case NearField:
        return c < 90 ? c + 190 : 280;
    case CrossoverOverlap:
    case DelayCalculation:
        return c < 90 ? c + 210 : 300;
    default:
        return 200;
    }
}

// An unknown figure number gives an empty string. The near-field figure has a caption but no
// number of its own.
juce::String manualFigureCaption (unsigned figure)
{
    switch (figure)
    {
    case SignalPath:
        return utf8 (
            "그림 1. 측정 신호가 지나가는 경로 -- 이 고리 중 한 곳이라도 끊기면 측정이 되지 않습니다.");
    case WorkOrder:
        return utf8 ("그림 2. 권장 작업 순서 -- 앞 단계를 건너뛰면 뒤 단계의 값이 전부 다시 틀어집니다.");
    case MicPlacement:
        return utf8 ("그림 3. 측정 마이크 설치 위치와 지켜야 할 조건.");
    case InputLevel:
        return utf8 ("그림 4. 마이크 입력 레벨 구간과 권장 목표값.");
    case Correction:
        return utf8 ("그림 5. 같은 차량의 보정 전/후 주파수 응답 예시 (주황 점선 = 목표 곡선).");
    case CrossoverOverlap:
        return utf8 ("그림 6. 크로스오버가 겹치는 방식 (예: 2.5 kHz, Linkwitz-Riley 24 dB/oct).");
    case DelayCalculation:
        return utf8 ("그림 7. 좌우 거리 차이로 지연값을 계산하는 방법.");
    case NearField:
        return utf8 ("유닛별 확인용 근접 측정: 유닛 정면 30 cm, 축 위.");
    default:
        return {};
    }
}

// An unknown number draws nothing, not even the panel. A new figure needs a case here as well as
// in the height and caption functions.
void drawManualFigure (juce::Graphics& g, unsigned figure, juce::Rectangle<int> r)
{
    switch (figure)
    {
    case SignalPath:
        drawSignalPathFigure (g, r);
        break;
    case WorkOrder:
        drawWorkOrderFigure (g, r);
        break;
    case MicPlacement:
        drawMicPlacementFigure (g, r);
        break;
    case InputLevel:
        drawInputLevelFigure (g, r);
        break;
    case Correction:
        drawCorrectionFigure (g, r);
        break;
    case CrossoverOverlap:
        drawCrossoverFigure (g, r);
        break;
    case DelayCalculation:
        drawDelayFigure (g, r);
        break;
    case NearField:
        drawNearFieldFigure (g, r);
        break;
    default:
        break;
    }
}

void drawFigurePanel (juce::Graphics& g, juce::Rectangle<float> r)
{
    fillAndStroke (g, r, 12.0f, juce::Colour (0xff121214), juce::Colour (0xb238383a), 1.0f);
}

// Draws a tinted box with a white title and, when one is given, a smaller grey subtitle. The fill
// is the outline colour at low opacity, so one colour argument sets the look of the whole box.
void drawFigureBox (juce::Graphics& g, juce::Rectangle<float> q, const juce::String& title,
                    juce::Colour colour, const juce::String& subtitle, float size)
{
    fillAndStroke (g, q, 8.0f, colour.withAlpha ((juce::uint8) 0x29), colour, 1.4f);
    const juce::Rectangle<int> t (roundInt (q.getX() + 6), roundInt (q.getY() + 4),
                                  roundInt (juce::jmax (q.getWidth() - 12.0f, 0.0f)),
                                  roundInt (juce::jmax (q.getHeight() - 8.0f, 0.0f)));
    if (subtitle.isNotEmpty())
    {
        // The title sits at the bottom of the upper half and the subtitle at the top of the lower
        // half, so the two meet in the middle. A box 46 px high leaves 38 for text, 19 for each
        // half.
        auto area = t;
        auto top = area.removeFromTop (t.getHeight() / 2);
        g.setColour (juce::Colours::white);
        g.setFont (boldFont (size));
        g.drawFittedText (title, top, juce::Justification::centredBottom, 1, 0.0f);
        g.setColour (juce::Colour (0xff9a9aa2));
        g.setFont (plainFont (size - 2.0f));
        g.drawFittedText (subtitle, area, juce::Justification::centredTop, 1, 0.0f);
    }
    else
    {
        g.setColour (juce::Colours::white);
        g.setFont (boldFont (size));
        // Without a subtitle the title has the full height and may wrap to two lines.
        g.drawFittedText (title, t, juce::Justification::centred, 2, 0.0f);
    }
}

// Draws a line with a filled head whose tip lies exactly on the end point. The head keeps its size
// whatever the thickness or length, so very short arrows are mostly head.
void drawFigureArrow (juce::Graphics& g, juce::Point<float> from, juce::Point<float> to, juce::Colour colour,
                      float thickness)
{
    g.setColour (colour);
    g.drawLine ({from, to}, thickness);
    // The angle is measured clockwise from straight up, which is why x comes first and y is
    // reversed. An arrow to the right gives pi / 2; with equal end points the angle is 0 and the
    // head points up.
    const float a = std::atan2 (to.x - from.x, from.y - to.y);
    auto pointAt = [to] (float b)
    { return juce::Point<float> (to.x + 8.0f * std::sin (b), to.y - 8.0f * std::cos (b)); };
    const float pi = juce::MathConstants<float>::pi;
    juce::Path head;
    // The two rear corners lie 8 px from the tip, 0.18 pi or about 32 degrees to either side of
    // straight back. For an arrow to the right they are about 6.7 px behind the tip and 4.3 px
    // above and below it.
    head.addTriangle (to, pointAt (a - 0.82f * pi), pointAt (a + 0.82f * pi));
    g.fillPath (head);
}

void drawFigureText (juce::Graphics& g, juce::Rectangle<int> r, const juce::String& text, juce::Colour colour,
                     juce::Justification justification, float size)
{
    g.setColour (colour);
    g.setFont (plainFont (size));
    g.drawFittedText (text, r, justification, 2, 0.0f);
}

// Draws the measurement loop: the upper row runs from left to right, the orange arrow leads down,
// and the lower row runs back from right to left to the PC.
void drawSignalPathFigure (juce::Graphics& g, juce::Rectangle<int> ri)
{
    const auto r = ri.toFloat();
    drawFigurePanel (g, r);
    const float x0 = r.getX() + 16, y0 = r.getY() + 16;
    const float w = juce::jmax (r.getWidth() - 32, 0.0f), h = juce::jmax (r.getHeight() - 32, 0.0f);

    struct BoxText
    {
        const char* title;
        const char* subtitle;
        juce::uint32 colour;
    };
    const BoxText top[] = {{"PC (TZO)", "테스트 신호 생성", 0xff0a84ff},
                           {"오디오 인터페이스", "출력 (RCA/AUX)", 0xff0a84ff},
                           {"헤드유닛 / DSP", "볼륨 · 크로스오버", 0xffff9f0a},
                           {"앰프 → 스피커", "차량 실내로 재생", 0xffff9f0a}};
    // Four boxes have three gaps of 22 px between them, 66 in all. An inner width of 848 gives
    // boxes 195.5 px wide.
    const float bw = (w - 66) / 4;
    for (int k = 0; k < 4; ++k)
        drawFigureBox (g, {x0 + k * (bw + 22), y0, bw, 46}, utf8 (top[k].title), juce::Colour (top[k].colour),
                       utf8 (top[k].subtitle), 13.0f);
    for (int k = 0; k < 3; ++k)
    {
        const float right = x0 + k * (bw + 22) + bw;
        // The arrow begins 3 px after one box and stops 3 px before the next, so it is 16 px long
        // in the 22 px gap.
        drawFigureArrow (g, {right + 3, y0 + 23}, {right + 19, y0 + 23}, juce::Colour (0xff9a9aa2), 2.0f);
    }

    const BoxText bottom[] = {{"PC (TZO)", "분석 · 그래프 표시", 0xff30d158},
                              {"인터페이스 입력", "게인 트림 · 팬텀", 0xff30d158},
                              {"측정 마이크", "청취 위치에 설치", 0xff30d158}};
    const float bw2 = (w - 44) / 3;
    // Places the lower row against the bottom of the inner area. At a figure height of 230, h is
    // 198 and q is 68, so the boxes start 152 px down and, at 46 px high, end exactly at 198. In
    // lower figures q shrinks first, to keep the row clear of the upper one.
    const float q = juce::jmin (h - juce::jmin (h, 64.0f), 68.0f);
    const float yb = y0 + h - q + juce::jmin (q, 22.0f);
    for (int k = 0; k < 3; ++k)
        drawFigureBox (g, {x0 + k * (bw2 + 22), yb, bw2, 46}, utf8 (bottom[k].title),
                       juce::Colour (bottom[k].colour), utf8 (bottom[k].subtitle), 13.0f);
    const juce::Colour green (0xff30d158);
    // Counts down because the signal goes from the microphone at the right to the PC at the left;
    // each arrow starts at a box's left edge and ends at the right edge of the one before it.
    for (int k = 2; k > 0; --k)
    {
        const float left = x0 + k * (bw2 + 22);
        const float prevRight = x0 + (k - 1) * (bw2 + 22) + bw2;
        drawFigureArrow (g, {left - 3, yb + 23}, {prevRight + 3, yb + 23}, green, 2.0f);
    }

    const juce::Colour orange (0xffff9f0a);
    const float mx = x0 + 2 * (bw2 + 22);
    // Runs from the middle of the last upper box, the speaker, to the middle of the microphone
    // box. The rows have different box widths, so the two centres are worked out separately and
    // the arrow slants.
    drawFigureArrow (g, {x0 + 3 * (bw + 22) + bw / 2, y0 + 48}, {mx + bw2 / 2, yb - 2}, orange, 2.0f);
    drawFigureText (g, {(int) mx, (int) (y0 + 46 + 6), (int) (r.getRight() - mx - 16), 18},
                    utf8 ("실제 소리 (공기 전달)"), orange, juce::Justification::centredRight, 12.0f);
}

void drawWorkOrderFigure (juce::Graphics& g, juce::Rectangle<int> ri)
{
    const auto r = ri.toFloat();
    drawFigurePanel (g, r);
    const float x0 = r.getX() + 16, y0 = r.getY() + 16;
    // The 86 px are two margins of 16 and three gaps of 18; the 50 px are two margins and one gap.
    // A figure of 880 by 250 gets boxes of 198 by 100.
    const int bw = (ri.getWidth() - 86) / 4, bh = (ri.getHeight() - 50) / 2;

    struct Step
    {
        const char* title;
        const char* subtitle;
    };
    const Step steps[] = {{"Device", "장치 · 샘플레이트"},        {"Reference Level", "출력 / 입력 기준"},
                          {"Channels", "장착 스피커 선택"},       {"Crossover / EQ", "HPF · LPF 설계"},
                          {"Time Alignment", "거리 · 지연 보정"}, {"Level Match", "채널 레벨 정렬"},
                          {"RTA / SPL", "현재 응답 확인"},        {"Live EQ", "최종 EQ 보정"}};
    const juce::Colour arrowColour (0xff6e6e76);
    for (int k = 0; k < 8; ++k)
    {
        const juce::Colour colour (k < 4 ? 0xff0a84ff : 0xff30d158);
        // k % 4 is the column and k / 4 the row, so step 6 (k = 5) is the second box of the second
        // row.
        const juce::Rectangle<float> box (x0 + (k % 4) * (bw + 18.0f), y0 + (k / 4) * (bh + 18.0f),
                                          (float) bw, (float) bh);
        drawFigureBox (g, box, steps[k].title, colour, utf8 (steps[k].subtitle), 13.5f);
        g.setColour (colour);
        g.fillEllipse (box.getX() + 6, box.getY() + 6, 20, 20);
        drawText (g, juce::String (k + 1), {roundInt (box.getX() + 6), roundInt (box.getY() + 6), 20, 20},
                  juce::Colour (0xff000000), boldFont (11.5f), juce::Justification::centred);
        // The last box of a row has no neighbour to its right; the step from row one to row two is
        // drawn after the loop.
        if (k % 4 != 3)
            drawFigureArrow (g, {box.getX() + bw + 2, box.getY() + bh / 2.0f},
                             {box.getX() + bw + 16, box.getY() + bh / 2.0f}, arrowColour, 1.6f);
    }
    const float startX = ri.getWidth() < 33 ? r.getX() + 10 : r.getRight() - 22;
    // Leads from the end of the first row back to the start of the second. It drops from 20 to 30
    // px below bh, inside the gap between the rows, which spans 16 to 34 px below it.
    drawFigureArrow (g, {startX, r.getY() + bh + 20}, {r.getX() + 22, r.getY() + bh + 30}, arrowColour, 1.6f);
}

// Draws the car interior from above with the front at the left, so the car's left side is at the
// bottom of the picture. Parts marked L therefore have the larger y values. The notes fill the
// remaining 30 percent of the width.
void drawMicPlacementFigure (juce::Graphics& g, juce::Rectangle<int> ri)
{
    const auto r = ri.toFloat();
    drawFigurePanel (g, r);
    const float x0 = r.getX() + 20, y0 = r.getY() + 20;
    const float w = juce::jmax (r.getWidth() - 40, 0.0f), h = juce::jmax (r.getHeight() - 40, 0.0f);
    // The 28 px taken off the height hold the label under the cabin, which starts 14 px below it
    // and is 14 px high.
    const float cw = 0.7f * w, ch = juce::jmax (h - 28, 0.0f);

    fillAndStroke (g, {x0, y0, cw, ch}, 26.0f, juce::Colour (0xff2c2c2e), juce::Colour (0xff38383a), 1.4f);
    g.setColour (juce::Colour (0xcc38383a));
    g.drawLine (x0 + 0.3f * cw, y0 + 8, x0 + 0.3f * cw, y0 + ch - 8, 1.2f);

    const juce::Colour label (0xff6e6e76);
    drawText (g, utf8 ("← 차량 앞"), {(int) x0 + 8, (int) (y0 + ch / 2) - 8, 80, 16}, label, boldFont (11),
              juce::Justification::centredLeft);
    drawText (g, utf8 ("차량 좌측 (운전석 쪽)"), {(int) x0, (int) (y0 + ch) + 14, (int) cw, 14}, label,
              boldFont (11), juce::Justification::centred);

    struct Seat
    {
        const char* name;
        float fx, fy;
    };
    // Positions are fractions of the cabin's width and height for each seat's upper left corner;
    // every seat is 0.16 of the width by 0.3 of the height.
    const Seat seats[] = {{"운전석", 0.4f, 0.54f},
                          {"조수석", 0.4f, 0.16f},
                          {"뒷좌석 L", 0.66f, 0.54f},
                          {"뒷좌석 R", 0.66f, 0.16f}};
    for (auto& seat : seats)
    {
        const juce::Rectangle<float> s (x0 + seat.fx * cw, y0 + seat.fy * ch, 0.16f * cw, 0.3f * ch);
        fillAndStroke (g, s, 8.0f, juce::Colour (0xff1c1c1e), juce::Colour (0xff38383a), 1.0f);
        g.setColour (juce::Colour (0xff9a9aa2));
        g.setFont (plainFont (12));
        g.drawFittedText (utf8 (seat.name), s.reduced (4).toNearestInt(), juce::Justification::centredBottom,
                          1, 0.0f);
    }

    const juce::Colour orange (0xffff9f0a);
    // A null name draws the dot alone, as for the second pair of speakers.
    auto speaker = [&] (juce::Point<float> p, const char* name)
    {
        fillDisc (g, p, 12, orange);
        if (name != nullptr)
            drawText (g, utf8 (name), {(int) p.x - 40, (int) p.y + 8, 80, 14}, juce::Colour (0xff9a9aa2),
                      plainFont (10), juce::Justification::centred);
    };
    speaker ({x0 + 0.34f * cw, y0 + ch - 6}, "트위터 L");
    speaker ({x0 + 0.34f * cw, y0 + 6}, "트위터 R");
    speaker ({x0 + 0.46f * cw, y0 + 2}, nullptr);
    speaker ({x0 + 0.46f * cw, y0 + ch - 2}, nullptr);

    // Tied to the driver's seat in the table above: 0.48 is the seat's left edge of 0.4 plus half
    // its width, and 0.54 + 0.105 lies about a third of the way down it. If the seat moves, these
    // numbers must move too.
    const juce::Point<float> mic (x0 + 0.48f * cw, y0 + 0.54f * ch + 0.105f * ch);
    fillDisc (g, mic, 40, juce::Colour (0x400a84ff));
    fillDisc (g, mic, 14, juce::Colour (0xff0a84ff));
    drawText (g, utf8 ("측정 마이크"), {(int) mic.x - 60, (int) mic.y - 40, 120, 16},
              juce::Colour (0xff0a84ff), boldFont (12), juce::Justification::centred);

    const char* notes[] = {"· 마이크는 운전자 귀 높이, 머리가 있던 자리에 둡니다.",
                           "· 마이크 끝은 천장이 아니라 정면(앞유리)을 향하게 합니다.",
                           "· 삼각대나 헤드레스트 고정을 쓰고, 손으로 들지 않습니다.",
                           "· 측정 중에는 사람이 차 안에 없어야 반사가 일정합니다.",
                           "· 좌/중앙/우로 조금씩 옮겨 3회 측정하면 평균이 안정됩니다.",
                           "· 창문·에어컨·시동은 모두 끄고 측정합니다.",
                           "※ 국내 차량(좌핸들) 기준 그림입니다 -- 운전석이 차량 왼쪽."};
    for (int i = 0; i < 7; ++i)
        drawFigureText (
            g, {(int) (x0 + cw + 20), roundInt (y0) + 34 * i + 4, (int) juce::jmax (0.3f * w - 20, 0.0f), 34},
            utf8 (notes[i]), juce::Colour (0xff9a9aa2), juce::Justification::topLeft, 12.0f);
}

// Shows the two path lengths to the driver's ear and, in the text below, the delay that follows
// from them. The distances are fixed example values, not measured from the drawing.
void drawDelayFigure (juce::Graphics& g, juce::Rectangle<int> ri)
{
    const auto r = ri.toFloat();
    drawFigurePanel (g, r);
    const float x0 = r.getX() + 20, y0 = r.getY() + 20;
    const float w = juce::jmax (r.getWidth() - 40, 0.0f), h = juce::jmax (r.getHeight() - 40, 0.0f);
    const float tm = juce::jmin (h, 74.0f), cw = 0.94f * w;
    // Keeps 74 px for the text and 10 px between it and the cabin. At a figure height of 300 the
    // cabin is 260 - 74 - 10 = 176 px high.
    const float chh = h - tm - juce::jmin (h - tm, 10.0f);

    fillAndStroke (g, {x0, y0, cw, chh}, 22.0f, juce::Colour (0xff2c2c2e), juce::Colour (0xff38383a), 1.2f);

    // Both speakers share one x, and the ear lies below the middle, nearer the left speaker at the
    // bottom. That makes the green line the shorter one, in keeping with its smaller distance.
    const juce::Point<float> ls (x0 + 0.3f * cw, y0 + chh - 10), rs (x0 + 0.3f * cw, y0 + 10),
        ear (x0 + 0.58f * cw, y0 + 0.66f * chh);
    const juce::Colour orange (0xffff9f0a), blue (0xff0a84ff), green (0xff30d158), red (0xffff453a);

    g.setColour (green);
    g.drawLine ({ls, ear}, 1.8f);
    g.setColour (red);
    g.drawLine ({rs, ear}, 1.8f);

    // The text box is 180 px wide and centred on the dot's x plus dx. With right justification and
    // dx = -12 the text therefore ends 78 px to the right of the dot.
    auto point = [&] (juce::Point<float> p, juce::Colour colour, const char* text, juce::Justification just,
                      int dx, int dy)
    {
        fillDisc (g, p, 14, colour);
        drawText (g, utf8 (text), {(int) p.x + dx - 90, (int) p.y + dy, 180, 16}, colour, boldFont (11.5f),
                  just);
    };
    point (ls, orange, "좌측 도어 스피커 (가까움)", juce::Justification::centredRight, -12, -22);
    point (rs, orange, "우측 도어 스피커 (멀다)", juce::Justification::centredRight, -12, 6);
    point (ear, blue, "운전자 귀 위치", juce::Justification::centred, 0, -30);

    drawText (g, utf8 ("← 차량 앞"), {(int) x0 + 8, (int) (y0 + chh / 2) - 8, 80, 16},
              juce::Colour (0xff6e6e76), boldFont (11), juce::Justification::centredLeft);

    // One x serves both distance labels, because the two lines run from the same x to the same ear
    // and so have their midpoints in one column. The 40 is half the label width.
    const int labelX = (int) std::floor ((ls.x + ear.x) / 2) - 40;
    drawText (g, "0.65 m", {labelX, (int) std::floor ((ear.y + ls.y) / 2) - 20, 80, 16}, green, boldFont (12),
              juce::Justification::centred);
    drawText (g, "1.35 m", {labelX, (int) std::floor ((rs.y + ear.y) / 2) + 4, 80, 16}, red, boldFont (12),
              juce::Justification::centred);

    // The figures in this text repeat the two labels: 1.35 - 0.65 = 0.70 m, and 0.70 / 343 is
    // about 2.04 ms. A change to either distance has to be carried through every line here.
    drawFigureText (
        g, {(int) x0, (int) (r.getBottom() - 20 - tm), (int) w, (int) tm},
        utf8 ("거리 차이 = 1.35 m - 0.65 m = 0.70 m\n"
              "소리는 상온에서 약 343 m/s로 진행하므로 지연 = 0.70 / 343 = 0.00204초, 약 2.04 ms\n"
              "가까운 쪽(좌측)에 이 지연을 넣어 두 스피커 소리가 귀에 동시에 닿게 하는 것이 타임 "
              "얼라인먼트입니다."),
        juce::Colour (0xff9a9aa2), juce::Justification::topLeft, 12.5f);
}

// Draws a microphone on its stand facing a speaker unit in a door panel. Unit, dashed axis and
// microphone head are all lined up on ya, which is what shows the on-axis position.
void drawNearFieldFigure (juce::Graphics& g, juce::Rectangle<int> ri)
{
    const auto r = ri.toFloat();
    drawFigurePanel (g, r);
    const float x0 = r.getX() + 20, y0 = r.getY() + 20;
    const float w = juce::jmax (r.getWidth() - 40, 0.0f), h = juce::jmax (r.getHeight() - 40, 0.0f);
    const float ya = y0 + 0.45f * h;

    fillAndStroke (g, {x0, y0 + 10, 0.16f * w, h - 50}, 6.0f, juce::Colour (0xff2c2c2e),
                   juce::Colour (0xff38383a), 1.2f);

    // The radius of the unit, not its diameter. It is 34 px unless the door, 0.16 of the inner
    // width, is too narrow: below an inner width of about 295 it shrinks to 0.72 of the door's
    // width.
    const float m = juce::jmin (34.0f, 0.72f * 0.16f * w);
    // The centre lies 0.35 of the radius inside the door's right edge, so the unit sticks out
    // towards the microphone by 0.65 of its radius.
    const float sx = x0 + 0.16f * w - 0.35f * m;
    const juce::Colour cyan (0xff64d2ff);
    g.setColour (juce::Colour (0x3364d2ff));
    g.fillEllipse (sx - m, ya - m, 2 * m, 2 * m);
    g.setColour (cyan);
    g.drawEllipse (sx - m, ya - m, 2 * m, 2 * m, 1.6f);
    g.drawEllipse (sx - 0.32f * m, ya - 0.32f * m, 0.64f * m, 0.64f * m, 1.2f);

    const float mx = x0 + 0.62f * w;
    g.setColour (juce::Colour (0xff9a9aa2));
    g.fillRoundedRectangle (mx - 5, ya - 26, 10, 52, 5);
    g.setColour (juce::Colour (0xff0a84ff));
    g.fillEllipse (mx - 7, ya - 34, 14, 14);
    g.setColour (juce::Colour (0xff38383a));
    // The stand starts at the lower end of the microphone body, which reaches 26 px to either side
    // of the axis, and stops on the foot drawn next.
    g.drawLine (mx, ya + 26, mx, y0 + h - 26, 1.6f);
    g.drawLine (mx - 22, y0 + h - 26, mx + 22, y0 + h - 26, 2.0f);

    const float dashes[] = {5.0f, 4.0f};
    g.setColour (juce::Colour (0xd90a84ff));
    // The line spans only the free space, from the unit's edge to just before the microphone head,
    // whose radius is 7. The 2 is the number of entries in dashes: 5 px drawn, 4 px left out.
    g.drawDashedLine ({sx + m, ya, mx - 8, ya}, dashes, 2, 1.6f);
    // Both labels use the same span as the dashed line, so they stay centred between unit and
    // microphone at any width.
    const int gapWidth = (int) (mx - sx - m);
    drawText (g, "30 cm", {(int) (sx + m), (int) (ya - 26), gapWidth, 16}, juce::Colours::white,
              boldFont (13), juce::Justification::centred);
    drawText (g, utf8 ("유닛 정면(on-axis)"), {(int) (sx + m), (int) (ya + 8), gapWidth, 14},
              juce::Colour (0xff6e6e76), plainFont (11), juce::Justification::centred);

    g.setColour (juce::Colour (0xff9a9aa2));
    g.setFont (plainFont (11.5f));
    g.drawFittedText (utf8 ("· 트위터는 돔 정중앙을 겨냥\n· 스탠드 사용, 손으로 들지 않기\n"
                            "· 대시보드·시트·노트북에 닿지 않게\n  (닿으면 진동이 그대로 실립니다)\n"
                            "· 이 위치는 유닛 확인 전용입니다.\n  레벨·타임·EQ는 청취 위치에서."),
                      {(int) (mx + 30), (int) y0, (int) (x0 + w - mx - 30), (int) h},
                      juce::Justification::centredLeft, 8, 0.0f);

    // The label starts 8 px below the door panel and is 40 px wider than it, since the text may
    // need more room than a narrow door offers.
    drawText (g, utf8 ("도어 / 유닛"), {(int) x0, (int) (y0 + 10 + h - 50) + 8, (int) (0.16f * w) + 40, 14},
              juce::Colour (0xff6e6e76), boldFont (11), juce::Justification::centredLeft);
}
