/*
 * Supplies the text of a manual's screen chapters from static tables and a small line parser.
 * parseMenuBody walks a marked-up help body once, collecting text or list items and pushing a
 * finished block whenever the kind of content changes. The lookups don't use the parser: they scan
 * a table for a screen id and return converted copies, so an id without rows gives an empty
 * result, not an error. manualScreenIds fixes the chapter order on its own, apart from the row
 * order of the tables.
 */
#include "guide/ManualScreenChapters.h"

namespace
{
// The literals hold UTF-8 bytes with Korean text, while juce::String's plain char constructor
// expects ASCII, so table text goes through here.
juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

struct ButtonHelp
{
    const char* id;
    const char* label;
    const char* description;
};

// Rows of one screen are returned in the order they stand here, so moving a row changes what
// manualButtonHelpFor gives back.
const ButtonHelp buttonHelp[] = {
    {"device", "Enable Loopback (Level Monitor)", "재생 신호를 디지털로 되받아 레벨을 감시합니다."},
    {"device", "Monitor Loopback", "루프백 모니터링을 시작/정지합니다."},
    {"channels", "All ON", "차량의 모든 채널을 한 번에 켭니다."},
    {"channels", "All OFF", "전부 끈 뒤 실제 장착된 것만 골라 켤 때 씁니다."},
    {"xover", "+ EQ Band", "선택한 채널에 PEQ 밴드를 추가합니다."},
    {"xover", "Preview", "지금 그린 필터를 실제 재생음에 적용해 귀로 확인합니다."},
    {"xover", "Reset", "이 채널의 필터 설정을 초기화합니다."},
    {"reflevel", "Play Reference Signal", "기준 레벨로 핑크노이즈를 재생합니다."},
    {"reflevel", "Start Mic Monitor", "마이크 입력 레벨 미터를 켭니다."},
    {"reflevel", "Calibrate Mic", "dBFS를 dB SPL로 바꾸는 오프셋을 계산합니다."},
    {"levelmatch", "Start Mic", "마이크 입력을 켜 채널별 레벨 측정을 시작합니다."},
    {"levelmatch", "Clear", "저장된 측정값과 기준 채널 지정을 지웁니다."},
    {"pinknoise", "Start", "핑크노이즈를 재생하며 스펙트럼을 측정합니다."},
    {"pinknoise", "Snapshot", "현재 곡선을 저장해 다음 측정과 겹쳐 봅니다."},
    {"sweep", "Calibrate Loopback", "장비 자체의 왕복 지연을 먼저 빼내 절대 지연을 정확히 만듭니다."},
    {"sweep", "All ON", "모든 측정 채널을 그래프에 표시합니다."},
    {"scope", "Math", "두 채널의 합/차 파형을 봅니다."},
    {"scope", "Cursor", "커서로 시간·전압 차이를 읽습니다."},
    {"scope", "Persist", "잔상을 남겨 파형의 흔들림을 봅니다."},
    {"soundmeter", "Start", "소음계 측정을 시작합니다."},
    {"soundmeter", "calibrate...", "현재 음압을 94 dB로 놓고 오프셋을 잡습니다."},
    {"soundmeter", "STORE", "현재 측정을 저장해 비교합니다."},
    {"rta", "Play", "핑크노이즈를 재생하며 실시간 스펙트럼을 봅니다."},
    {"rta", "Peak Hold", "각 대역의 최대값을 남깁니다."},
    {"rta", "Average", "여러 프레임을 평균해 곡선을 안정시킵니다."},
    {"rta", "Calibrate", "이 화면의 표시를 dB SPL로 바꿉니다."},
    {"waterfall", "Refresh", "Time Alignment에서 측정한 데이터를 다시 불러옵니다."},
    {"target", "Apply Curve", "선택한 목표 곡선을 RTA·Live EQ·EQ Recommend에 적용합니다."},
    {"spl", "Start", "핑크노이즈를 재생하며 음압과 Harman 점수를 측정합니다."},
    {"spl", "Calibrate", "현재 음압을 기준 SPL로 놓고 보정합니다."},
    {"spl", "Transfer Fn", "단일 마이크 FFT 대신 전달함수(H1) 곡선으로 전환합니다."},
    {"liveeq", "Play", "소스를 재생합니다."},
    {"liveeq", "EQ: OFF", "눌러서 켜야 보정이 실제 소리에 적용됩니다."},
    {"liveeq", "Auto EQ", "목표 곡선에 맞춰 31밴드를 자동 계산합니다."},
    {"liveeq", "Xover", "크로스오버 필터 곡선을 겹쳐 봅니다."},
    {"acoustics", "Start", "실내 음향 파라미터 측정을 시작합니다."},
    {"thd", "Start", "왜율(THD/IMD) 측정을 시작합니다."},
    {"impedance", "Measure", "스피커 임피던스 측정을 시작합니다."},
    {"delay_calc", "Calculate", "입력한 거리로 채널별 지연값을 계산합니다."},
    {"delay_calc", "Copy", "계산 결과를 클립보드로 복사합니다."},
    {"eq_recommend", "Auto Calc EQ", "측정 결과와 목표 곡선을 비교해 보정안을 만듭니다."},
    {"eq_recommend", "Apply", "만들어진 보정안을 Live EQ에 넣습니다."},
    {"distortion", "Start Sweep", "스윕 한 번으로 전 대역 왜율(THD·Rub&Buzz)을 측정합니다."},
    {"xoveralign", "Auto Align", "지연과 극성을 모두 시도해 합이 최대가 되는 조합을 찾습니다."},
    {"xoveralign", "채널 새로고침", "Time Alignment에서 측정한 채널 목록을 다시 읽어옵니다."},
    {"session", "리포트 미리보기",
     "저장될 문서를 페이지 단위로 먼저 보고, 그 창에서 바로 PDF/HTML로 저장합니다."},
    {"session", "PDF로 저장...", "A4 세로 규격 PDF를 바로 만듭니다. 미리보기 화면이 그대로 들어갑니다."},
    {"session", "세션 저장...", "측정 전체를 .tzo 파일 하나로 저장합니다."},
    {"session", "세션 불러오기...", "저장해 둔 측정을 그대로 복원합니다."},
    {"session", "HTML 리포트 만들기...", "같은 내용을 html 파일 하나로 만듭니다."},
};

struct ScreenExample
{
    const char* id;
    const char* text;
};

// Give a screen one row at most: manualExampleFor stops at the first match and would not reach a
// second. A screen without a row, such as "channels", gets an empty string.
const ScreenExample examples[] = {
    {"device", "권장 예시) 드라이버 ASIO, 샘플레이트 48 kHz, 버퍼 512 샘플.\n"
               "ASIO가 없으면 WASAPI를 쓰고, 끊김을 막으려면 버퍼를 512~1024로 올립니다."},
    {"xover", "2웨이 예시) 트위터 HPF 2.5 kHz LR24 / 미드 LPF 2.5 kHz LR24. 두 채널에 같은 기울기와 같은 "
              "형식을 주는 것이 핵심입니다."},
    {"levelmatch", "예시) 미드 L을 기준으로 트위터 L이 +3.2 dB로 나오면, 차량 DSP에서 트위터 L 게인을 3.2 dB "
                   "내립니다."},
    {"sweep", "예시) 좌측 도어 4.21 ms, 우측 도어 6.25 ms이면 차이는 2.04 ms입니다. 가까운 좌측에 2.04 ms "
              "지연을 넣습니다."},
    {"rta", "예시) 1/12 옥타브 스무딩과 Average를 켜고 20초쯤 지켜보면 순간적인 잡음과 실제 대역 균형이 "
            "구분됩니다."},
    {"spl", "예시) 85 dB SPL 기준에서 Harman 점수가 62라면, Target Curve에서 가장 많이 벗어난 대역부터 Live "
            "EQ로 3~4 dB씩 고치며 점수를 지켜봅니다."},
    {"distortion", "예시) 250 Hz에서 THD 8%, Rub&Buzz 3%가 나오면 유닛보다 도어 트림 떨림일 가능성이 큽니다. "
                   "Pink Noise로 250 Hz 부근을 계속 재생하며 트림을 손으로 눌러 확인합니다."},
    {"xoveralign",
     "예시) 미드와 트위터를 측정한 뒤 Auto Align을 누르면 '트위터 지연 0.42 ms + 극성 그대로' 같은 "
     "결과가 나옵니다. 차량 DSP의 트위터 채널에 그대로 넣습니다."},
    {"session", "예시) 작업 전과 작업 후에 한 번씩 저장해 두면, 두 파일의 표를 나란히 놓고 고객에게 개선된 "
                "정도를 숫자로 보여줄 수 있습니다."},
    {"liveeq", "예시) 3.2 kHz가 +6 dB 솟아 있으면 그 밴드만 4 dB 내리고 나머지는 그대로 둔 채 점수와 귀로 "
               "확인합니다. 여러 밴드를 한꺼번에 크게 움직이지 않습니다."},
};

ManualPanel::Block textBlock (int kind, const juce::String& text)
{
    ManualPanel::Block block;
    block.kind = kind;
    block.text = text;
    return block;
}

// A list line is one digit, a closing parenthesis and at least one more character. "3) text"
// passes, "10) text" does not because its second character is '0', and a bare "3)" is too short.
// Lines that fail are treated as running text.
bool startsWithItemNumber (const juce::String& t)
{
    return t.length() >= 3 && juce::CharacterFunctions::isDigit (t[0]) && t[1] == ')';
}
} // namespace

// Keeps at most one thing pending, either paragraph or items, because adding to one first flushes
// the other. The lines "[A] x", "1) one", "2) two", "end" give Heading A, Paragraph x, a
// NumberedList of one and two, and Paragraph end. A null body counts as empty and gives no blocks.
std::vector<ManualPanel::Block> parseMenuBody (const char* body)
{
    std::vector<ManualPanel::Block> blocks;
    juce::String paragraph;
    juce::StringArray items;
    // Set by a "[팁]" line and kept across blank lines, so several paragraphs after it all become
    // notes until the next line that starts with '['.
    bool tip = false;

    auto flushList = [&]
    {
        if (items.isEmpty())
            return;
        ManualPanel::Block block;
        block.kind = ManualPanel::NumberedList;
        block.items = items;
        blocks.push_back (std::move (block));
        items.clear();
    };
    auto flushParagraph = [&] (int kind)
    {
        const auto text = paragraph.trim();
        if (text.isNotEmpty())
            blocks.push_back (textBlock (kind, text));
        paragraph.clear();
    };
    auto currentKind = [&] { return tip ? ManualPanel::Note : ManualPanel::Paragraph; };

    juce::StringArray lines;
    lines.addLines (juce::String::fromUTF8 (body != nullptr ? body : ""));
    const auto tipMark = juce::String::fromUTF8 ("[팁]");

    for (const auto& line : lines)
    {
        const auto t = line.trim();
        if (t.isEmpty())
        {
            flushList();
            flushParagraph (currentKind());
        }
        else if (t.startsWith ("["))
        {
            flushList();
            // Must run before tip changes below: the pending text belongs to the previous section
            // and keeps that section's kind.
            flushParagraph (currentKind());
            tip = t.startsWith (tipMark);
            const int close = t.indexOf ("]");
            if (!tip)
            {
                const auto heading = (close >= 0 ? t.substring (0, close) : t).removeCharacters ("[]");
                blocks.push_back (textBlock (ManualPanel::Heading, heading));
            }
            if (close >= 0)
            {
                const auto rest = t.substring (close + 1).trim();
                if (rest.isNotEmpty())
                    paragraph = rest;
            }
        }
        else if (!tip && startsWithItemNumber (t))
        {
            // Inside a tip this branch is skipped, so numbered lines stay part of the note's text.
            flushParagraph (ManualPanel::Paragraph);
            items.add (t.fromFirstOccurrenceOf (")", false, false).trim());
        }
        else
        {
            flushList();
            // Line breaks inside a paragraph survive as newlines. Any list was closed just above,
            // so a wrapped second line of an item starts a paragraph of its own instead of
            // extending the item.
            paragraph = paragraph.isEmpty() ? t : paragraph + "\n" + t;
        }
    }
    // The last block has no following line to trigger its flush.
    flushList();
    flushParagraph (currentKind());
    return blocks;
}

std::vector<std::pair<juce::String, juce::String>> manualButtonHelpFor (const juce::String& id)
{
    std::vector<std::pair<juce::String, juce::String>> rows;
    // An id with no rows, such as "lr_level", returns an empty vector.
    for (auto& row : buttonHelp)
        if (id == row.id)
            rows.emplace_back (utf8 (row.label), utf8 (row.description));
    return rows;
}

juce::String manualExampleFor (const juce::String& id)
{
    for (auto& example : examples)
        if (id == example.id)
            return utf8 (example.text);
    return {};
}

const juce::StringArray& manualScreenIds()
{
    // Built on the first call and kept until exit, so the returned reference stays valid.
    // "channel_target" and "manual" have help entries but no chapter here.
    static const juce::StringArray ids{"device",       "channels",   "xover",     "reflevel",  "soundmeter",
                                       "pinknoise",    "levelmatch", "lr_level",  "sweep",     "xoveralign",
                                       "delay_calc",   "scope",      "rta",       "target",    "spl",
                                       "eq_recommend", "liveeq",     "waterfall", "acoustics", "thd",
                                       "distortion",   "impedance",  "session"};
    return ids;
}
