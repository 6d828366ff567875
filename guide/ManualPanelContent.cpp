/*
 * Builds the manual's chapters as plain data: small helpers turn UTF-8 literals into blocks, and
 * each chapter function strings blocks together in reading order. buildContent appends seven fixed
 * chapters, then one for each screen that has menu information, then troubleshooting. The order of
 * appending is the order of the contents column. Fixed titles carry their number in the text,
 * while later ones are numbered as they are added, so the three steps depend on running in this
 * order.
 */
#include "guide/ManualPanel.h"

#include "guide/ManualFigures.h"
#include "guide/ManualScreenChapters.h"
#include "guide/MenuInfoPanel.h"

#include <initializer_list>

namespace
{
using Block = ManualPanel::Block;

// The literals hold Korean text as UTF-8. juce::String's plain char constructor expects ASCII, so
// they have to be decoded explicitly.
juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

// Shared by the block kinds that consist of one text. Items, buttons and panel id stay empty, as
// the painter does not read them for these kinds. A "\n" in the content stays a line break on the
// page.
Block text (int kind, const char* content)
{
    Block block;
    block.kind = kind;
    block.text = utf8 (content);
    return block;
}

Block section (const char* content)
{
    return text (ManualPanel::Section, content);
}
Block heading (const char* content)
{
    return text (ManualPanel::Heading, content);
}
Block paragraph (const char* content)
{
    return text (ManualPanel::Paragraph, content);
}
// Takes the body only; the painter puts the card's title above it. The same goes for example.
Block note (const char* content)
{
    return text (ManualPanel::Note, content);
}
Block example (const char* content)
{
    return text (ManualPanel::Example, content);
}

// Items carry no numbers of their own: the painter numbers them from 1 in the order given, so
// typing a number into an item would show it twice.
Block list (std::initializer_list<const char*> items)
{
    Block block;
    block.kind = ManualPanel::NumberedList;
    for (auto* item : items)
        block.items.add (utf8 (item));
    return block;
}

// Takes a ManualFigure value. The caption is looked up from the same id when the page is painted,
// so chapters do not supply one.
Block figure (int id)
{
    Block block;
    block.kind = ManualPanel::Figure;
    block.figure = id;
    return block;
}

// Each row pairs a button's label with its explanation. The label is both what the snapshot
// provider is asked to locate and the key for finding the frame, so it must match the provider's
// name for the button exactly. Row order sets the badge numbers.
Block screen (const char* panelId, std::initializer_list<std::pair<const char*, const char*>> rows)
{
    Block block;
    block.kind = ManualPanel::Screen;
    block.panelId = panelId;
    for (auto& row : rows)
        block.buttons.emplace_back (utf8 (row.first), utf8 (row.second));
    return block;
}

// Takes the blocks by value and moves them on, which saves a second copy of every string in the
// chapter.
ManualPanel::Chapter chapter (const char* title, std::vector<Block> blocks)
{
    return {utf8 (title), std::move (blocks)};
}

// Adjacent literals are joined with nothing between them, so the space at the end of a piece is
// part of the sentence; losing it runs two words together. The reference levels in the example
// (-20 dBFS, 85 dB SPL, -18 dBFS) reappear as defaults in levelReferences and should change with
// them.
ManualPanel::Chapter gettingStarted()
{
    return chapter (
        "1. 시작하기",
        {section ("시작하기 -- 처음 한 번만 읽으면 되는 장"),
         paragraph (
             "이 프로그램은 차 안에서 실제로 들리는 소리를 마이크로 측정해 상태를 숫자와 그래프로 보여주고, "
             "어디를 얼마나 고쳐야 하는지 알려줍니다.\n"
             "귀로만 하는 튜닝은 할 때마다 달라지지만, 정해진 기준으로 측정하면 어제 작업과 오늘 작업을 같은 "
             "잣대로 비교할 수 있습니다."),
         heading ("준비물"),
         list (
             {"이 프로그램이 설치된 노트북 (Windows 10 이상)",
              "PC의 소리를 차량으로 보내고 마이크 소리를 PC로 받아오는 오디오 인터페이스 (ASIO 드라이버를 "
              "지원하는 제품 권장)",
              "UMIK-1 같은 측정용 마이크 (노래방·화상회의용 마이크는 쓸 수 없습니다)",
              "인터페이스 출력을 차량 AUX / 헤드유닛 입력에 연결할 케이블",
              "가능하면 음향 교정기(94 dB SPL). 정확한 절대 dB SPL에 필요하며, 없어도 상대 비교는 됩니다."}),
         figure (SignalPath), heading ("작업 순서"),
         paragraph (
             "메뉴는 아래 순서대로 쓰도록 만들어져 있습니다. 순서를 건너뛰고 나중에 앞 단계를 만지면, 그 "
             "뒤에 맞춘 설정이 전부 다시 틀어집니다."),
         figure (WorkOrder),
         example (
             "처음 세팅 예시\n"
             "· Device: ASIO, 48 kHz, 버퍼 512 샘플\n"
             "· Reference Level: 출력 기준 -20 dBFS, 목표 85 dB SPL, 입력 목표 -18 dBFS\n"
             "· Channels: 트위터 L/R, 미드 L/R, 서브 -- 실제 장착된 것만 켭니다\n"
             "· Crossover: 트위터 HPF 2.5 kHz LR24, 미드 LPF 2.5 kHz LR24, 서브 LPF 80 Hz LR24\n"
             "이 값은 출발점일 뿐입니다. 측정 결과를 보고 차량에 맞게 바꾸는 것이 이 프로그램의 목적입니다."),
         note ("측정하는 동안에는 시동, 에어컨, 창문을 끄고 차 안에 아무도 없게 합니다. 사람 한 명이 타고 "
               "내리는 "
               "것만으로도 중저역이 1~2 dB 달라집니다.")});
}

// The 17 steps are one paragraph with typed numbers, not a numbered list, so adding or moving a
// step means renumbering by hand. The total of 17 is also written into the prose and a section
// title, and step 9 refers back to step 6 by number. The sample delay agrees with the sample
// distance: 0.823 m / 343 m/s is about 2.40 ms.
ManualPanel::Chapter autoMode()
{
    return chapter (
        "2. AUTO 모드로 따라 하기",
        {section ("순서를 앱이 안내합니다"),
         paragraph (
             "프로그램을 켜면 AUTO 모드와 수동 모드를 고르는 창이 뜹니다. 수동 모드는 지금처럼 왼쪽 메뉴에서 "
             "측정을 골라 쓰는 방식이고, AUTO 모드는 카오디오 세팅의 17단계를 처음부터 끝까지 순서대로 "
             "안내합니다. 사이드바 맨 아래 'Start AUTO Mode'로 언제든 다시 시작할 수 있습니다."),
         paragraph (
             "왜 순서가 중요한가: 각 단계는 서로 기대고 있습니다. 타임 얼라인먼트가 틀린 응답에는 실제로는 "
             "없는 딥이 보이고, 그 딥을 EQ로 메우면 얼라인먼트를 고친 뒤 그 EQ가 틀리게 됩니다. 크로스오버를 "
             "걸기 전에 전대역 신호를 틀면 트위터가 그 자리에서 망가질 수 있습니다. AUTO 모드는 이 순서를 "
             "지켜 줍니다."),
         section ("단계마다 무엇이 뜨는가"),
         paragraph (
             "단계마다 무엇을 왜 하는지, 어떤 값으로 시작하는지 알려주는 안내 창이 뜨고, 필요한 곳에는 "
             "그림이 "
             "함께 나옵니다. '이 화면으로 이동'을 누르면 측정 화면으로 바로 갑니다. 화면 아래에는 현재 "
             "단계와 "
             "마지막 판정(초록/노랑/빨강)을 보여주는 진행 막대가 계속 남아 있고, '전체 단계' 버튼으로 17단계 "
             "전체를 보고 원하는 단계로 바로 갈 수 있습니다."),
         section ("측정이 끝나면 DSP에 넣을 값을 알려줍니다"),
         paragraph ("AUTO 모드의 핵심입니다. 앱이 측정 결과를 직접 읽고 판정해서, 그래프 해석을 사람에게 "
                    "맡기는 대신 "
                    "채널 이름과 숫자로 지시합니다."),
         example ("실제로 나오는 안내 예시\n"
                  "· 기준(가장 먼 유닛): 서브우퍼 센터 -- 지연 0 ms 그대로\n"
                  "· 프론트 좌 트위터: DSP 지연 2.40 ms 입력 (거리 차 82.3 cm)\n"
                  "· 프론트 좌 미드우퍼: 역상 -- DSP에서 이 채널 극성을 반전하세요\n"
                  "· 프론트 우 트위터: DSP 게인 -2.7 dB\n"
                  "· 왼쪽이 더 큽니다 -- DSP에서 왼쪽 그룹을 3.4 dB 내리세요"),
         paragraph (
             "필수 단계가 통과하지 못하면 다음으로 넘어가지 않습니다. 극성이 뒤집힌 채널이 남아 있거나, 실내 "
             "소음이 60 dB SPL을 넘거나, 마이크 입력이 없는 장치를 골랐다면 무엇을 고쳐야 하는지 그 자리에서 "
             "알려주고 멈춥니다. 필수가 아닌 단계는 '건너뛰기'로 넘어갈 수 있습니다."),
         section ("17단계"),
         paragraph ("1. 시작 전 -- DSP를 백지 상태로 (EQ 평탄, 지연 0, 게인 동일)\n"
                    "2. 마이크와 인터페이스 선택\n"
                    "3. 기준 레벨 정하기\n"
                    "4. 차 안 소음 확인\n"
                    "5. 시스템 구성 선택\n"
                    "6. 크로스오버 먼저 걸기\n"
                    "7. 마이크를 유닛 앞으로 (30 cm, 축 위)\n"
                    "8. 채널별 극성 확인\n"
                    "9. 유닛별 소리 확인 -- 문제가 있으면 6번으로 되돌아감\n"
                    "10. 마이크를 청취 위치로 (헤드레스트 중앙, 귀 높이)\n"
                    "11. 채널별 레벨 측정과 매칭\n"
                    "12. 타임 얼라인먼트\n"
                    "13. 크로스오버 합 확인\n"
                    "14. 좌/우 비교\n"
                    "15. EQ 보정\n"
                    "16. 핑크노이즈로 청감 확인\n"
                    "17. 최종 검증과 리포트"),
         note (
             "AUTO 모드가 측정 버튼을 대신 누르지는 않습니다. 어느 화면에서 무엇을 할지 알려주고, 결과를 "
             "읽고, "
             "다음에 할 일을 말해 줄 뿐입니다. 채널을 고르고 Start를 누르는 것은 사람의 몫입니다. 차 안에서 "
             "무엇이 울리는지는 사람만 알기 때문입니다.")});
}

// The three measuring positions are given in the prose, so they get no badges; the paragraph needs
// to keep the left, centre, right order itself.
ManualPanel::Chapter micPlacement()
{
    return chapter (
        "3. 마이크 설치",
        {section ("마이크를 어디에, 어떻게 두는가"),
         paragraph ("차 안은 좁고 반사가 많아서 마이크를 10 cm만 옮겨도 중고역 그래프가 눈에 띄게 "
                    "달라집니다. 그래서 "
                    "장비의 등급보다 매번 같은 위치를 재현하는 것이 더 중요합니다."),
         figure (MicPlacement), heading ("3점 측정"),
         paragraph (
             "한 자리에서 한 번만 재면 그 자리의 반사(딥/피크)를 실제 특성으로 착각하게 됩니다. 머리 위치를 "
             "중심으로 좌 15 cm / 중앙 / 우 15 cm에서 세 번 재고, 세 그래프에 공통으로 나타나는 것만 "
             "고칩니다."),
         note ("한 자리에서만 깊게 파인 딥은 EQ로 올려도 메워지지 않습니다. 그 자리에서는 소리가 서로 "
               "상쇄되고 있어서 "
               "에너지를 더 넣으면 같은 비율로 더 상쇄되기 때문입니다. 이런 딥은 스피커 위치, 각도, 타임 "
               "얼라인먼트로 해결합니다.")});
}

// The one fixed chapter with a Screen block, so selecting it can request a snapshot. Three of its
// button labels are quoted again in the numbered steps, and renaming a button means changing both
// places. The calibration example uses one offset twice: 94.0 + 19.6 = 113.6, then -45.0 + 113.6 =
// 68.6. Altering either input changes the later results.
ManualPanel::Chapter levelReferences()
{
    return chapter (
        "4. 레벨 기준 잡기",
        {section ("출력 기준과 마이크 입력 기준"),
         paragraph (
             "측정값을 다시 쓰려면 재생 레벨과 입력 감도가 고정되어 있어야 합니다. \"1. Setup > Reference "
             "Level\" 화면에서 둘 다 정합니다."),
         screen (
             "reflevel",
             {{"Play Reference Signal", "정해둔 출력 레벨(dBFS)로 핑크노이즈를 재생합니다. 재생 중에는 "
                                        "EQ/크로스오버 프리뷰가 자동으로 꺼져 순수한 기준 신호가 나갑니다."},
              {"Start Mic Monitor",
               "마이크 입력 레벨 미터를 켭니다. 입력 dBFS, 피크, 클리핑 여부를 실시간으로 "
               "보여줍니다."},
              {"Calibrate Mic", "기준기 음압을 입력한 뒤 이 버튼을 누르면 dBFS를 dB SPL로 바꾸는 오프셋이 "
                                "계산되고, SPL/Harman·RTA·Sound Meter에 한꺼번에 적용됩니다."},
              {"Reset to Defaults",
               "네 가지 기준값을 초기값(-20 dBFS / 85 dB SPL / 94 dB SPL / -18 dBFS)으로 "
               "되돌립니다."}}),
         figure (InputLevel), heading ("순서"),
         list ({"'Play Reference Signal'로 기준 신호를 재생합니다.",
                "'Start Mic Monitor'를 켜고, 입력이 -18 dBFS 근처가 되도록 인터페이스의 입력 게인 노브를 "
                "맞춥니다.",
                "교정기가 있으면 마이크에 끼우고 기준 레벨(94 dB)을 정한 뒤 'Calibrate Mic'을 누릅니다.",
                "기준 신호를 다시 재생하고, 표시되는 SPL이 목표(예: 85 dB SPL)에 닿을 때까지 헤드유닛 볼륨을 "
                "올립니다.",
                "그 볼륨 위치를 사진으로 찍거나 적어 둡니다. 이후의 모든 측정은 이 볼륨을 전제로 합니다."}),
         example (
             "마이크 캘리브레이션 계산 예시\n"
             "교정기를 끼웠을 때 입력이 -19.6 dBFS로 보이고 교정기가 94.0 dB SPL을 낸다면, 오프셋 = 94.0 - "
             "(-19.6) = +113.6 dB입니다.\n"
             "나중에 -45.0 dBFS가 읽히면 -45.0 + 113.6 = 68.6 dB SPL입니다."),
         note ("인터페이스의 입력 게인 노브를 조금이라도 돌리면 오프셋은 무효가 됩니다. 게인을 바꾼 뒤에는 "
               "반드시 "
               "다시 캘리브레이션하세요.")});
}

// List order matters here: the painter's numbers turn the items into priorities, from broad peaks
// and dips first to preferring cuts over boosts.
ManualPanel::Chapter readingGraphs()
{
    return chapter (
        "5. 그래프 읽는 법",
        {section ("좋은 응답과 나쁜 응답"),
         paragraph (
             "주파수 응답 그래프는 각 음높이가 얼마나 크게 들리는지를 보여줍니다. 왼쪽이 저음, 오른쪽이 "
             "고음이고, "
             "솟은 곳은 그 대역이 너무 세게 들린다는 뜻입니다. 평평한 직선이 목표는 아닙니다. 차 안에서는 "
             "저음이 조금 올라가고 고음이 완만하게 내려가는 모양이 자연스럽게 들리며, 그 모양이 Target "
             "Curve입니다."),
         figure (Correction), heading ("무엇부터 고칠 것인가"),
         list ({"넓은 피크와 딥부터 고칩니다. 한 옥타브 이상 넓게 휜 곳이 귀에 들리는 음색 차이를 만듭니다.",
                "좁고 깊은 딥은 대부분 그대로 둡니다. EQ가 아니라 위치를 옮겨서 해결합니다.",
                "고음 전체가 처지면 EQ보다 먼저 트위터 각도와 크로스오버를 확인합니다.",
                "올리는 것보다 깎는 쪽을 택합니다. 부스트는 앰프 여유와 유닛 수명을 갉아먹습니다."}),
         note ("한 번에 6 dB 넘게 보정해야 한다면 EQ 문제가 아니라 설치 문제(각도, 위치, 크로스오버, 위상)일 "
               "가능성이 "
               "큽니다.")});
}

// The 80 Hz subwoofer and 2.5 kHz tweeter and midrange settings repeat the starting example of the
// first chapter, so a change to one belongs in the other. Neighbouring units share a corner
// frequency and slope in the example, which is the rule its last line states.
ManualPanel::Chapter crossoverBasics()
{
    return chapter (
        "6. 크로스오버 이해",
        {section ("어느 유닛에 어느 대역을 줄 것인가"),
         paragraph (
             "트위터에 저음이 들어가면 망가지고, 고음을 전부 미드에 맡기면 소리가 탁해집니다. 크로스오버는 "
             "주파수를 나눠 각 유닛이 잘하는 대역만 재생하게 하는 필터입니다."),
         figure (CrossoverOverlap),
         example ("2웨이 + 서브 구성 예시\n"
                  "· 서브: LPF 80 Hz, LR 24 dB/oct\n"
                  "· 미드: HPF 80 Hz + LPF 2.5 kHz, LR 24 dB/oct\n"
                  "· 트위터: HPF 2.5 kHz, LR 24 dB/oct\n"
                  "이웃한 두 유닛은 같은 주파수, 같은 기울기, 같은 필터 형식을 써야 합이 매끄럽습니다."),
         note ("트위터의 HPF는 제조사 권장값보다 낮게 두지 않습니다. 완만한 기울기(12 dB/oct)는 차단 주파수 "
               "아래의 "
               "에너지를 상당히 통과시킵니다.")});
}

ManualPanel::Chapter timeAlignment()
{
    return chapter (
        "7. 타임 얼라인먼트",
        {section ("좌우 거리 차이를 시간으로 메우기"),
         paragraph (
             "국내 차량은 운전석이 왼쪽이라 왼쪽 스피커가 오른쪽보다 훨씬 가깝습니다. 함께 출발한 소리가 "
             "서로 "
             "다른 시간에 도착하니 무대가 왼쪽으로 쏠립니다. 가까운 쪽을 늦춰 두 소리가 동시에 도착하게 하는 "
             "것이 타임 얼라인먼트입니다."),
         figure (DelayCalculation), heading ("이 프로그램에서 하는 방법"),
         list ({"\"Tools > Delay Calc\"에 거리를 입력하면 지연값(ms)을 계산해 줍니다.",
                "더 정확하게 하려면 \"3. Time & Phase > Time Alignment\"에서 스윕을 재생해 실제 도착 시간을 "
                "측정합니다.",
                "절대 지연이 필요하면 먼저 출력을 입력에 연결하고 'Calibrate Loopback'으로 장비 자체의 왕복 "
                "지연을 "
                "빼냅니다.",
                "구한 지연값을 차량 DSP의 채널별 지연 설정에 입력합니다."}),
         example (
             "계산 예시\n"
             "좌측 스피커 0.65 m, 우측 스피커 1.35 m이면 차이는 0.70 m입니다. 음속 343 m/s로 나누면 지연 = "
             "0.70 / 343 ≈ 2.04 ms이고, 이 값을 가까운 좌측 채널에 넣으면 두 소리가 동시에 도착합니다.")});
}

// Receives its number from the caller, because the count of screen chapters before it depends on
// which ids have menu information.
ManualPanel::Chapter troubleshooting (int number)
{
    // Built with an empty title, which is filled in below once the number can be joined to the
    // text.
    auto result = chapter (
        "",
        {section ("자주 겪는 문제"), heading ("소리가 전혀 나오지 않습니다"),
         list ({"Device에서 출력 장치가 실제로 차량에 연결된 인터페이스인지 확인합니다.",
                "헤드유닛의 소스가 AUX / 외부 입력인지 확인합니다.",
                "Reference Level에서 출력 기준이 -40 dBFS처럼 지나치게 낮게 잡혀 있지 않은지 확인합니다.",
                "Live EQ나 Crossover Preview가 켜진 채 전 대역을 깎는 필터가 걸려 있지 않은지 확인합니다."}),
         heading ("소리가 '따따따' 끊깁니다"),
         paragraph (
             "오디오 버퍼가 너무 작아 생기는 끊김(언더런)입니다. Device에서 버퍼를 512나 1024로 올리면 "
             "대부분 "
             "해결됩니다. 절전 모드나 실행 중인 바이러스 검사도 원인이 되므로, 전원 옵션을 '고성능'으로 두고 "
             "측정 중에는 다른 프로그램을 닫습니다."),
         heading ("마이크 입력이 잡히지 않습니다"),
         list ({"Device에서 입력 장치와 입력 채널이 마이크를 꽂은 단자와 맞는지 확인합니다.",
                "콘덴서 마이크라면 인터페이스의 +48V 팬텀 전원을 켭니다.",
                "Windows 설정 > 개인 정보 > 마이크에서 이 앱의 마이크 사용이 허용되어 있는지 확인합니다.",
                "먼저 Reference Level의 'Start Mic Monitor'로 입력 레벨이 움직이는지부터 확인합니다."}),
         heading ("SPL 숫자가 실제와 다릅니다"),
         paragraph (
             "마이크를 캘리브레이션하지 않았거나, 캘리브레이션 뒤에 입력 게인을 만진 경우입니다. Reference "
             "Level에서 다시 캘리브레이션하세요. 교정기가 없다면 믿을 만한 소음계를 마이크 옆에 두고 "
             "핑크노이즈를 재생한 뒤, 소음계의 값을 기준값으로 입력합니다."),
         heading ("측정할 때마다 그래프가 달라집니다"),
         paragraph (
             "마이크 위치, 헤드유닛 볼륨, 입력 게인 중 하나가 바뀌었을 가능성이 가장 큽니다. 이 세 가지를 "
             "고정하는 것이 Reference Level 화면과 3점 측정 규칙의 목적입니다. 창문, 탑승자, 시동도 결과를 "
             "바꿉니다."),
         note ("장치(인터페이스)나 샘플레이트를 바꾸면 Time Alignment의 루프백 보정과 마이크 캘리브레이션이 "
               "모두 "
               "무효가 됩니다. 측정 전에 둘 다 다시 하세요.")});
    result.title = juce::String (number) + ". " + utf8 ("문제 해결");
    return result;
}
} // namespace

// Appends without clearing, so it is meant to run once, from the constructor and before the
// chapter buttons are made. Troubleshooting has to come last because it takes its number from the
// chapters already present.
void ManualPanel::buildContent()
{
    appendFixedChapters();
    appendScreenChapters();
    appendTroubleshootingChapter();
}

// The order here must follow the numbers written in the titles. Nothing checks the two against
// each other.
void ManualPanel::appendFixedChapters()
{
    chapters.push_back (gettingStarted());
    chapters.push_back (autoMode());
    chapters.push_back (micPlacement());
    chapters.push_back (levelReferences());
    chapters.push_back (readingGraphs());
    chapters.push_back (crossoverBasics());
    chapters.push_back (timeAlignment());
}

void ManualPanel::appendScreenChapters()
{
    // Continues after the seven fixed chapters. Adding or removing one of those means changing
    // this start value as well; otherwise the screen titles repeat or skip a number.
    int number = 8;
    for (const auto& id : manualScreenIds())
    {
        const auto* info = findMenuInfo (id);
        // An id without menu information yields no chapter. The number advances only when a title
        // is built, so no gap appears: if the second of three ids is skipped, the others become 8
        // and 9.
        if (info == nullptr)
            continue;

        Chapter screenChapter;
        screenChapter.title = juce::String (number++) + ". " + info->title;

        // Repeats the title as the page's own headline, without the number shown in the contents
        // column.
        Block title;
        title.kind = Section;
        title.text = info->title;
        screenChapter.blocks.push_back (title);

        Block snapshot;
        snapshot.kind = Screen;
        // The same id keys the snapshot cache, so this ties the block to the picture that
        // preparePanelShots fetches when the chapter is opened. No image is taken while the
        // content is being built.
        snapshot.panelId = id;
        snapshot.buttons = manualButtonHelpFor (id);
        screenChapter.blocks.push_back (snapshot);

        // The body goes over as UTF-8 bytes, which keeps its Korean text intact. Its blocks are
        // moved into the chapter, after the snapshot, sparing a copy of their texts and lists.
        for (auto& block : parseMenuBody (info->body.toRawUTF8()))
            screenChapter.blocks.push_back (std::move (block));

        const auto exampleText = manualExampleFor (id);
        // An Example block with no text would still paint a card with its title, so screens
        // without an example add no block.
        if (exampleText.isNotEmpty())
        {
            Block exampleBlock;
            exampleBlock.kind = Example;
            exampleBlock.text = exampleText;
            screenChapter.blocks.push_back (exampleBlock);
        }
        // Moved in only once complete; screenChapter is not used after this.
        chapters.push_back (std::move (screenChapter));
    }
}

void ManualPanel::appendTroubleshootingChapter()
{
    // Equals the next free number as long as every earlier chapter was numbered without gaps. With
    // seven fixed and two screen chapters this one becomes 10.
    chapters.push_back (troubleshooting ((int) chapters.size() + 1));
}
