#pragma once
// What the about box tells about the program itself: the version block it carries and the
// constants its build fixed. Every text returned here is at most 255 bytes long.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "window/version_resource.h"

inline constexpr std::size_t VersionTextLimit = 255;

// Keeps the first 255 bytes (bytes, not characters).
std::string CutVersionText(std::string Text);

// Fixed by the build; defined in the source that the build generates.
struct TBuildConstants {
    const char* ToolkitVersion;   // "gtkmm 2.24.5"
    const char* CompilerVersion;  // "GCC 12.2.0"
    const char* TargetPlatform;   // "x86_64 - Linux"
    const char* BuildDate;        // "2022/06/21"
    const char* BuildTime;        // "14:01:44"
};
const TBuildConstants& ProgramBuildConstants();
// The resources the program carries: its version block as type 16, identifier 1.
TResourceModule ProgramModule();

class TVersionInfo {
  public:
    TVersionInfo();
    ~TVersionInfo();
    TVersionInfo(const TVersionInfo&) = delete;
    TVersionInfo& operator=(const TVersionInfo&) = delete;

    // A block that is missing or does not parse leaves the object unloaded.
    void ReadVersionResource(const TResourceModule& Module);
    bool Loaded() const { return FLoaded; }
    const TVersionFixedPart& FixedPart() const { return FResource->Fixed; }
    const std::vector<TVersionStringTable>& StringTables() const { return FResource->Tables; }

  private:
    bool FLoaded = false;
    std::unique_ptr<TVersionResource> FResource;
};

// Created by the first EnsureVersionInfo and kept for the rest of the run (GUI thread only).
extern std::unique_ptr<TVersionInfo> AppVersionInfo;
void EnsureVersionInfo();

std::string CompilerVersionText();
std::string ToolkitVersionText();
std::string TargetPlatformText();
// "2022/06/21" and "14:01:44" give "2022-06-21 at 14:01:44".
std::string BuildDateTextOf(std::string_view Date, std::string_view Time);
std::string BuildDateText();
std::string VersionQuadText(std::uint16_t A, std::uint16_t B, std::uint16_t C, std::uint16_t D);
std::string FileVersionText();  // "Not available" without a version block

// Name=Value lines; names are unique without regard to case.
using TNameValueList = std::vector<std::pair<std::string, std::string>>;
// Fills List with the non-blank entries of every string table (later tables win); false and
// an empty list without a version block.
bool CollectVersionStrings(TNameValueList& List);
// "" for a key that is missing or blank, "N/A" without a version block.
std::string VersionStringValue(std::string_view Key);
std::string FileDescriptionText();
std::string LegalCopyrightText();
std::string CompanyNameText();

// Description, file version, date, copyright and company lines joined by CR LF.
std::string VersionBlock();
