/*
 * Builds the Korean sentences for files that cannot be read, adding the system's error text where
 * an errno is given.
 */
#include "engine/FileReadMessages.h"

#include <cstring>

namespace FileReadMessages
{
namespace
{
    // Korean literals must pass through here, since juce::String's plain const char* constructor
    // does not decode UTF-8.
    juce::String utf8 (const char* text)
    {
        return juce::String::fromUTF8 (text);
    }
} // namespace

juce::String notFound()
{
    return utf8 ("파일을 찾을 수 없습니다.");
}

juce::String noPermission()
{
    return utf8 ("파일을 읽을 권한이 없습니다. 파일과 그 폴더의 권한을 확인하세요.");
}

juce::String cannotOpen (int errorNumber)
{
    return utf8 ("파일을 열 수 없습니다 (") + juce::String (std::strerror (errorNumber)) + ").";
}

juce::String specialFile()
{
    return utf8 ("파이프나 장치 같은 특수 파일이라 열 수 없습니다");
}

juce::String readFailed (int errorNumber)
{
    return utf8 ("파일을 읽는 중 오류가 나서 불러오지 않았습니다 (") +
           juce::String (std::strerror (errorNumber)) +
           utf8 ("). 디스크나 USB 메모리가 연결되어 있는지 확인하고 다시 시도하세요.");
}
} // namespace FileReadMessages
