/*
 * Holds the guided tuning procedure as constant data: a table with one row per step, the long
 * Korean instruction texts its rows point to, and two lookups. A row ties its text to a screen id,
 * a kind of check, a figure number and, optionally, the id of a step to go back to, so a caller
 * can find a row with indexOf() and read the rest from it. The order of the rows is part of the
 * content, because several texts state what has to come before or after them. Nothing here changes
 * once the table is built on the first call of steps().
 */
#include "guide/AutoFlow.h"

#include "engine/SpeakerChannels.h"

namespace AutoFlow
{
namespace
{
    // The body texts are UTF-8 literals that AutoGuideContent decodes when it draws them. Adjacent
    // literals join into one string, so only \n starts a new line on screen; a break in the source
    // does not.
    const char* const prepBody = "측정은 아무것도 하지 않는 DSP에서 시작해야 합니다. 그렇지 않으면 이후의 "
                                 "모든 단계가 '스피커 + 예전 설정'을 "
                                 "재게 됩니다.\n"
                                 "· DSP 제조사의 PC 프로그램에서 모든 채널의 EQ를 평탄하게 둡니다.\n"
                                 "· 모든 지연을 0 ms, 모든 채널 게인을 같게 둡니다.\n"
                                 "· 자동 보정과 자동 타임 얼라인먼트 기능은 끕니다.\n"
                                 "· 크로스오버는 그대로 둡니다. 특히 트위터의 HPF는 반드시 켜 둡니다.\n"
                                 "※ 지금 DSP 상태를 다른 이름으로 저장해 두면 언제든 되돌아갈 수 있습니다.";

    const char* const deviceBody =
        "측정 마이크가 연결된 오디오 인터페이스를 고릅니다.\n"
        "· 드라이버는 ASIO를 먼저, 없으면 WASAPI를 씁니다. 버퍼는 512~1024.\n"
        "· 샘플레이트는 48 kHz를 권장합니다 (차량 DSP와 같으면 더 좋습니다).\n"
        "· 마이크가 꽂힌 입력 채널을 켜고, 콘덴서 마이크라면 48 V 팬텀 전원을 켭니다.\n"
        "※ 출력은 노트북 스피커가 아니라 차량으로 들어가는 경로여야 합니다.";

    // The recommended -20 dBFS leaves 20 dB up to full scale, 0 - (-20), which is the headroom the
    // text promises. The two numbers have to change together.
    const char* const reflevelBody =
        "출력 기준과 마이크 감도를 먼저 정해야 합니다. 그렇지 않으면 이후의 dB 값은 모두 상대값일 뿐입니다.\n"
        "· 출력 기준은 -20 dBFS를 권장합니다 (음악 피크를 위한 20 dB 여유).\n"
        "· 캘리브레이터(1 kHz / 94 dB SPL)를 끼우고 'Calibrate'로 마이크를 보정합니다.\n"
        "· 개별 보정 파일이 함께 오는 마이크(예: UMIK-1 같은 USB 측정 마이크)는 그 파일을 불러옵니다.\n"
        "※ 캘리브레이터가 없으면 절대 SPL은 포기하지만, 레벨 매칭·타임 얼라인먼트·EQ는 상대값으로도 "
        "정확합니다.";

    const char* const noiseBody =
        "차 안이 측정할 수 있는 상태인지 확인합니다.\n"
        "· 시동·공조·오디오를 모두 끄고 문을 모두 닫습니다.\n"
        "· 마이크를 청취 위치 근처에 두고 'Start'를 눌러 몇 초 지켜봅니다.\n"
        "· 40 dB SPL 이하면 좋고, 50 dB 이하면 측정할 수 있으며, 60 dB를 넘으면 결과를 믿을 수 없습니다.\n"
        "※ 시끄럽다면 지하 주차장처럼 조용한 곳으로 옮기고, 비·에어컨 실외기·공회전 차량을 피하세요.";

    const char* const channelsBody =
        "실제로 설치된 유닛만 켭니다. 여기서 켠 채널이 이후 모든 단계의 측정 대상이 됩니다.\n"
        "· 예: 프론트 3웨이(트위터·미드레인지·미드우퍼 좌/우) + 서브우퍼\n"
        "※ DSP의 어느 출력이 어느 유닛으로 가는지 적어 두세요.";

    // Neighbouring ranges agree on purpose: the tweeter HPF and midrange LPF are both 2.5-3.5 kHz,
    // the midrange HPF and midwoofer LPF 300-500 Hz, the midwoofer HPF and subwoofer LPF 60-80 Hz.
    // Changing one side alone would contradict the text's own rule that neighbours share a
    // frequency.
    const char* const xoverBody =
        "소리를 내기 전에 크로스오버부터 겁니다. 전대역을 받은 트위터는 그 자리에서 망가집니다.\n"
        "· 트위터: HPF 2.5~3.5 kHz, LR 24 dB/oct\n"
        "· 미드레인지: HPF 300~500 Hz / LPF 2.5~3.5 kHz, LR 24\n"
        "· 미드우퍼: HPF 60~80 Hz / LPF 300~500 Hz, LR 24\n"
        "· 서브우퍼: LPF 60~80 Hz, LR 24\n"
        "· 이웃한 유닛은 같은 주파수, 같은 기울기, 같은 형식을 씁니다.\n"
        "※ 같은 값을 DSP에도 넣으세요. 이 화면은 미리보기일 뿐입니다.";

    // "The next two steps" are the polarity and unitcheck rows that follow mic_near in the table.
    // A row inserted between them, or moved out, makes this sentence wrong.
    const char* const micNearBody =
        "다음 두 단계는 유닛을 하나씩 확인합니다. 실내 반사를 피하려고 가까이에서 잽니다.\n"
        "· 마이크를 유닛 정면 30 cm, 축 위에 둡니다. 트위터는 돔 정중앙을 겨냥합니다.\n"
        "· 스탠드를 쓰고 손으로 들지 않습니다.\n"
        "· 마이크와 케이블이 대시보드·시트·노트북에 닿지 않게 합니다.";

    const char* const polarityBody =
        "채널마다 스윕을 재생해 임펄스의 첫 피크가 위를 향하는지 봅니다.\n"
        "· 결과 표에서 정상 극성이면 통과입니다.\n"
        "· 역상이면 DSP에서 그 채널을 반전(Invert / Phase 180°)하고 다시 잽니다.\n"
        "· SNR이 낮은데 판정 불가라면 신호가 잡음에 묻힌 것입니다. 출력을 올리거나 소음을 줄이세요.\n"
        "· SNR이 높은데도 판정 불가라면 첫 피크가 뚜렷하지 않은 것입니다(하이패스가 걸린 유닛에서 "
        "흔함). 출력을 올려도 달라지지 않으니 Crossover Align에서 이웃 유닛과 함께 극성을 확인하세요.\n"
        "※ 역상인 채널은 스피커 배선이 바뀌었을 가능성이 큽니다. DSP에서 뒤집기보다 배선을 바로잡는 편이 "
        "낫습니다.";

    // The quoted button name must match the label AutoGuideContent gives its back button, and the
    // crossover step it leads to is the backTo of this row.
    const char* const unitcheckBody = "채널마다 스윕을 재생해 각 유닛이 무리 없이 소리를 내는지 확인합니다.\n"
                                      "· 자기 대역 안에서 THD가 갑자기 치솟는지\n"
                                      "· 딸깍거림, 바람 새는 소리, 떨리는 소리(Rub & Buzz)가 있는지\n"
                                      "· 트위터에서 중저음이 나오는지 (HPF가 너무 낮거나 완만함)\n"
                                      "· 귀로도 함께 들어 봅니다.\n"
                                      "※ 문제가 있으면 \"크로스오버로 돌아가기\"를 눌러 크로스오버 주파수를 "
                                      "올리거나 기울기를 가파르게 한 뒤 이 "
                                      "단계를 다시 합니다. 문제가 없으면 다음 채널로 넘어갑니다.";

    // From here on the microphone stays at the listening seat, so a step that needs it close to a
    // unit has to stand before mic_seat in the table.
    const char* const micSeatBody =
        "여기부터는 운전자가 듣는 소리를 잽니다.\n"
        "· 마이크를 운전석 헤드레스트 중앙, 앉은 귀 높이로 옮깁니다.\n"
        "· 무지향 측정 마이크는 천장을 향하는 것이 표준입니다. 정면을 향해도 되지만 방향을 바꾸지 마세요.\n"
        "· 문을 닫고, 공조와 시동을 끄고, 차 안의 사람은 가능한 한 적게 합니다.\n"
        "※ 모든 단계가 끝날 때까지 마이크를 다시 움직이지 마세요.";

    const char* const levelmatchBody =
        "채널마다 소리를 내서 청취 위치의 레벨을 재고 유닛 사이의 균형을 맞춥니다.\n"
        "· 큰 쪽을 내립니다. 작은 쪽을 올리지 않습니다 (헤드룸과 왜율).\n"
        "· 프로그램이 채널별로 DSP에 넣을 값을 계산해 줍니다.";

    // The text explains why this row stands before timealign: EQ moves the phase as well, so tone
    // corrections made afterwards would disturb delays already set.
    const char* const chtargetBody =
        "타임 얼라인먼트 전에, 각 유닛의 음색을 자기 대역 안에서 맞춥니다. 유닛 하나만 울리면 겹침 딥이 "
        "없고, EQ는 "
        "위상도 움직이므로 음색이 먼저, 시간이 나중입니다.\n"
        "· 채널 버튼을 고르고, 하나를 골랐을 때는 'Out:'을 맞춥니다.\n"
        "· 핑크노이즈를 켜면 약 1초 뒤 점수가 자리를 잡습니다.\n"
        "· 표시된 대역을 DSP에서 올리거나 내리고, 85점을 넘으면 다음 채널로 갑니다.\n"
        "· 그룹(왼쪽 유닛 전부, 오른쪽 유닛 전부)도 재서 점수를 비교합니다.\n"
        "※ 채점은 유닛의 크로스오버 대역 안에서만 하며 전체 레벨은 채점하지 않습니다. 부스트는 +3 dB 안에서 "
        "합니다.";

    const char* const timealignBody =
        "가장 먼 유닛을 기준(지연 0)으로 두고, 더 가까운 유닛을 늦춰 모두 동시에 도착하게 합니다.\n"
        "· 채널마다 스윕으로 잽니다. 순서는 상관없습니다.\n"
        "· 프로그램이 가장 먼 채널을 골라 나머지 채널마다 더할 지연을 알려줍니다.\n"
        "· DSP에 넣고 다시 재서 확인합니다.\n"
        "· RTA 화면의 Transfer Function(핑크노이즈)으로 교차 확인할 수 있습니다.\n"
        "※ 반드시 EQ 전에 합니다.";

    // Relies on standing after timealign, because the delay and polarity combinations are tried on
    // top of delays that are already entered.
    const char* const xoversumBody =
        "따로 재면 좋은 두 유닛도 크로스오버에서 서로 상쇄될 수 있습니다.\n"
        "· 이웃한 두 채널(예: 트위터와 미드레인지)을 고르고 'Auto Align'을 누릅니다.\n"
        "· 서브우퍼는 항상 미드우퍼와 함께 확인합니다.\n"
        "· 지연과 극성의 모든 조합을 시도해 가장 매끄러운 것을 알려줍니다.\n"
        "· DSP에 넣고 다시 확인합니다.\n"
        "※ 타임 얼라인먼트 뒤에만 합니다.";

    const char* const leftrightBody =
        "좌우를 통째로 비교합니다.\n"
        "· DSP에서 오른쪽 채널을 모두 끄고 왼쪽에 핑크노이즈를 틀어 RTA 곡선을 저장합니다.\n"
        "· 오른쪽도 같은 방법으로 저장하고 두 곡선을 겹쳐 봅니다.\n"
        "· 3 dB 넘게 벌어진 대역은 레벨, 위치, 반사 문제입니다.\n"
        "※ 운전석 쪽이 조금 큰 것은 정상입니다. 좁고 깊은 딥(1/6 옥타브보다 좁고 6 dB 이상)은 EQ로 메우지 "
        "마세요.";

    // The +3 dB boost limit also appears in chtargetBody; keep the two texts in step.
    const char* const eqBody =
        "Target Curve 화면에서 목표를 고릅니다. 카오디오는 보통 저역이 완만하게 올라가고 고역이 조금 "
        "내려갑니다.\n"
        "· EQ Recommend가 측정과 목표를 비교해 보정안을 계산하고, 'Apply'로 Live EQ에 넣습니다.\n"
        "· 좌우를 먼저 따로 고치고, 공통 문제는 마지막에 고칩니다.\n"
        "· 넓은 피크는 깎고, 좁은 딥은 그대로 둡니다. 부스트는 +3 dB 안에서.\n"
        "※ 밴드마다 주파수, 게인, Q를 그대로 DSP에 옮겨 적습니다.";

    const char* const listenBody =
        "핑크노이즈를 틀고 들어 봅니다.\n"
        "· 소리의 상이 대시보드 가운데에 맺혀야 합니다 (아니면 타임 얼라인먼트나 좌우 레벨).\n"
        "· 튀거나 찌르는 대역이 없어야 합니다.\n"
        "· 고개를 돌려도 음색이 크게 바뀌지 않아야 합니다.\n"
        "※ Live EQ에서 밴드를 시험해 보고, 확인된 값만 DSP에 옮깁니다.";

    const char* const verifyBody =
        "마지막으로 확인하고 기록을 남깁니다.\n"
        "· Distortion Sweep을 한 번 더 돌려 EQ 때문에 왜율이 오르지 않았는지 봅니다.\n"
        "· SPL / Harman 점수를 확인합니다.\n"
        "· Save & Report에서 세션과 PDF 리포트를 저장합니다.\n"
        "※ 작업 전에 저장한 세션이 있으면 나란히 놓고 비교할 수 있습니다.";
} // namespace

// Returns a reference to the one table, so references to its rows stay valid for as long as the
// table exists, and no caller pays for a copy.
const std::vector<Step>& steps()
{
    // A function-local static is initialised once, on the first call, and the language makes that
    // safe across threads. The rows are filled by position in the order of Step's fields, so a
    // field added in the middle of Step shifts every value after it. The check kinds convert to
    // int, and ChannelTarget in the chtarget row is the CheckKind enumerator, not the scope that
    // holds Band. A figure number has no effect in the guide window while showFigure is false. The
    // backTo of unitcheck names "xover", which is index 5, three rows before its own index 8.
    static const std::vector<Step> table{
        {"prep", "시작 전 — DSP를 백지 상태로", "", prepBody, true, None, 0, false, nullptr},
        {"device", "마이크와 인터페이스 선택", "device", deviceBody, true, Device, 0, true, nullptr},
        {"reflevel", "기준 레벨 정하기", "reflevel", reflevelBody, true, ReferenceLevel, 3, true, nullptr},
        {"noise", "차 안 소음 확인", "soundmeter", noiseBody, false, Noise, 3, false, nullptr},
        {"channels", "시스템 구성 선택", "channels", channelsBody, true, Channels, 2, false, nullptr},
        {"xover", "크로스오버 먼저 걸기", "xover", xoverBody, true, Crossover, 5, true, nullptr},
        {"mic_near", "마이크를 유닛 앞으로", "", micNearBody, false, None, 7, true, nullptr},
        {"polarity", "채널별 극성 확인", "sweep", polarityBody, true, Polarity, 6, false, nullptr},
        {"unitcheck", "유닛별 소리 확인", "distortion", unitcheckBody, true, UnitCheck, 5, false, "xover"},
        {"mic_seat", "마이크를 청취 위치로", "", micSeatBody, false, None, 2, true, nullptr},
        {"levelmatch", "채널별 레벨 측정과 매칭", "levelmatch", levelmatchBody, true, LevelMatch, 3, false,
         nullptr},
        {"chtarget", "채널별 목표 맞추기", "channel_target", chtargetBody, false, ChannelTarget, 4, true,
         nullptr},
        {"timealign", "타임 얼라인먼트", "sweep", timealignBody, true, TimeAlignment, 6, true, nullptr},
        {"xoversum", "크로스오버 합 확인", "xoveralign", xoversumBody, false, None, 5, true, nullptr},
        {"leftright", "좌/우 비교", "rta", leftrightBody, false, LeftRight, 4, true, nullptr},
        {"eq", "EQ 보정", "eq_recommend", eqBody, true, None, 4, false, nullptr},
        {"listen", "핑크노이즈로 청감 확인", "liveeq", listenBody, false, None, 4, false, nullptr},
        {"verify", "최종 검증과 리포트", "session", verifyBody, false, None, 1, false, nullptr},
    };
    return table;
}

// Scans from the front, so if two rows shared an id the first would win. For example, "prep" gives
// 0, "xover" gives 5 and "verify" gives 17.
int indexOf (const juce::String& id)
{
    const auto& table = steps();
    for (size_t i = 0; i < table.size(); ++i)
        if (id == table[i].id)
            return (int) i;
    // An unknown or empty id ends here; the caller has to test for -1 before using the result as
    // an index.
    return -1;
}

// Matches on the id alone. A known id yields the table's Korean name even when the caller passes a
// different channelName.
juce::String displayName (const juce::String& channelId, const juce::String& channelName)
{
    for (const auto& channel : speakerChannelTable)
        if (channelId == channel.id)
            return juce::String::fromUTF8 (channel.koreanName);
    // Reached only for ids outside the speaker table. If both the name and the id are empty, the
    // result is empty too.
    return channelName.isNotEmpty() ? channelName : channelId;
}
} // namespace AutoFlow
