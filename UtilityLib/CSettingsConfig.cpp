/*
 * Loads the shortcut settings into the public fields and writes single values back. Both
 * directions go through the JOVConfigFile helpers with this class's file and root names.
 */
#include "CSettingsConfig.h"

#include "CMarkupXml.h"

// Shared with CVYLConfig (CVYLConfig.cpp): the folder, loading and saving.
namespace JOVConfigFile {
// Signatures repeated by hand: they must match the definitions, or the link step fails.
bool OpenRoot(const wchar_t* fileName, const wchar_t* root, CMarkupXml& xml, std::wstring& path);
bool SaveValue(const wchar_t* fileName, const wchar_t* root, const std::wstring& element, const std::wstring& value);
}  // namespace JOVConfigFile

CSettingsConfig::CSettingsConfig() = default;
CSettingsConfig::CSettingsConfig(const CSettingsConfig& other) = default;
CSettingsConfig& CSettingsConfig::operator=(const CSettingsConfig& other) = default;
CSettingsConfig::~CSettingsConfig() = default;

bool CSettingsConfig::LoadConfig() {
    CMarkupXml xml;
    std::wstring path;
    if (!JOVConfigFile::OpenRoot(kFileName, kRootName, xml, path)) return false;
    // Each optional element is looked for after the last one found.
    UpdateShortcut = xml.FindElem(L"UpdateShortcut") && xml.GetAttrib(L"Value") == L"1";
    // Unlike the flag above, which falls back to false, an absent text keeps its value, so a
    // reused object carries it over from an earlier load.
    if (xml.FindElem(L"OldShortcut")) OldShortcut = xml.GetAttrib(L"Value");
    if (xml.FindElem(L"NewShortcut")) NewShortcut = xml.GetAttrib(L"Value");
    return true;
}

bool CSettingsConfig::SaveConfig(const std::wstring& element, const std::wstring& value) {
    return JOVConfigFile::SaveValue(kFileName, kRootName, element, value);
}
