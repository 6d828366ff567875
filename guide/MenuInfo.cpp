/*
 * Holds the help text of the screens as a constant table and finds an entry by its id. The first
 * lookup converts the raw rows once into a vector of MenuInfo, and later lookups search that
 * vector in order. The vector is not changed afterwards, so the pointers handed out stay valid
 * until static objects are destroyed at exit.
 */
#include "guide/MenuInfoPanel.h"

#include <vector>

namespace
{
// title and body are UTF-8 bytes that table() converts; id is plain ASCII and needs no decoding.
struct Entry
{
    const char* id;
    const char* title;
    const char* body;
};

// The help text of every screen, in sidebar order of the workflow. The table ends with a null id.
const Entry entries[] = {
    {"device", "Device", "[개요]\n오디오 인터페이스와 드라이버, 샘플레이트, 버퍼, 채널 매핑을 설정합니다."},
    {"channels", "Channels", "[개요]\n실제로 설치된 스피커 채널만 켭니다."},
    {"xover", "Crossover / EQ", "[개요]\n채널별 크로스오버와 파라메트릭 EQ를 설정합니다."},
    {"reflevel", "Reference Level", "[개요]\n출력 기준 레벨과 마이크 기준을 맞춥니다."},
    {"levelmatch", "Channel Level Match", "[개요]\n채널별 레벨을 비교합니다."},
    {"lr_level", "L/R Level", "[개요]\n좌우 스피커 그룹의 레벨을 비교합니다."},
    {"pinknoise", "Pink Noise", "[개요]\n핑크 노이즈를 재생하고 마이크 응답을 봅니다."},
    {"sweep", "Time Alignment", "[개요]\n채널별 도달 시간을 스윕으로 측정합니다."},
    {"scope", "Oscilloscope", "[개요]\n재생 신호와 마이크 입력의 파형을 봅니다."},
    {"soundmeter", "Sound Meter", "[개요]\nSPL과 임펄스 응답 기반 특성을 측정합니다."},
    {"rta", "RTA Spectrum", "[개요]\n마이크 입력의 실시간 옥타브 분석기입니다."},
    {"acoustics", "Room Acoustics", "[개요]\n실내 음향 파라미터를 측정합니다."},
    {"waterfall", "Waterfall / Phase", "[개요]\n누적 스펙트럼 감쇠와 위상을 봅니다."},
    {"channel_target", "Channel Target", "[개요]\n채널 하나를 타깃과 비교해 점수를 매깁니다."},
    {"target", "Target Curve", "[개요]\n타깃 커브를 고릅니다."},
    {"spl", "SPL / Harman", "[개요]\n측정 스펙트럼을 타깃과 비교합니다."},
    {"thd", "THD / IMD", "[개요]\n왜곡을 측정합니다."},
    {"impedance", "Impedance", "[개요]\n임피던스 곡선을 측정합니다."},
    {"delay_calc", "Delay Calculator", "[개요]\n거리로 딜레이를 계산합니다."},
    {"eq_recommend", "EQ Recommend", "[개요]\nEQ 밴드를 계산합니다."},
    {"liveeq", "Live EQ", "[개요]\n31밴드 그래픽 EQ입니다."},
    {"distortion", "Distortion Sweep", "[개요]\n스윕 한 번으로 전 대역 THD를 봅니다."},
    {"xoveralign", "Crossover Align", "[개요]\n두 유닛의 크로스오버 정렬을 봅니다."},
    {"session", "Save & Report", "[개요]\n결과를 저장하고 리포트를 만듭니다."},
    {"manual", "User Manual", "[개요]\n그림이 들어간 사용 설명서입니다."},
    {nullptr, nullptr, nullptr},
};

const std::vector<MenuInfo>& table()
{
    static const std::vector<MenuInfo> rows = []
    {
        std::vector<MenuInfo> v;
        // The loop ends at the first null id, so a new row must go above the null row to be found.
        for (auto* e = entries; e->id != nullptr; ++e)
            v.push_back (
                {juce::String (e->id), juce::String::fromUTF8 (e->title), juce::String::fromUTF8 (e->body)});
        return v;
    }();
    return rows;
}
} // namespace

const MenuInfo* findMenuInfo (const juce::String& id)
{
    // The comparison is exact and case-sensitive: "device" is found, "Device" is not. Callers must
    // test for null.
    for (auto& row : table())
        if (row.id == id)
            return &row;
    return nullptr;
}
