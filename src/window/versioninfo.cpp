/*
 * Builds the about box's texts from two sources: the constants fixed at build time and the version
 * block the program carries. The block is parsed once, on first use, into the process-wide
 * AppVersionInfo through EnsureVersionInfo. Every getter that needs the block calls
 * EnsureVersionInfo first, so no separate setup step has to come before them. String values are
 * merged across all string tables by case-insensitive key, and each result is passed through
 * CutVersionText.
 */
#include "window/versioninfo.h"

#include <algorithm>
#include <charconv>

std::unique_ptr<TVersionInfo> AppVersionInfo;

namespace {

bool SameTextIgnoringCase(std::string_view A, std::string_view B) {
    // Folds case for ASCII letters only, so bytes from 0x80 upward are compared exactly.
    auto Lower = [](unsigned char C) { return C >= 'A' && C <= 'Z' ? C + ('a' - 'A') : C; };
    return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(), [&](char X, char Y) {
               return Lower(static_cast<unsigned char>(X)) == Lower(static_cast<unsigned char>(Y));
           });
}

// Blank means nothing but characters below 33 (spaces and control characters).
bool IsBlank(std::string_view S) {
    return std::all_of(S.begin(), S.end(),
                       [](char C) { return static_cast<unsigned char>(C) < 33; });
}

}  // namespace

std::string CutVersionText(std::string Text) {
    // The cut counts bytes, so it can split a multi-byte UTF-8 character.
    if (Text.size() > VersionTextLimit) Text.resize(VersionTextLimit);
    return Text;
}

TVersionInfo::TVersionInfo() : FResource(std::make_unique<TVersionResource>()) {}

TVersionInfo::~TVersionInfo() = default;

void TVersionInfo::ReadVersionResource(const TResourceModule& Module) {
    // FLoaded is cleared first, so a failed reread leaves the object unloaded even though
    // FResource still holds its previous contents.
    FLoaded = false;
    const auto Bytes = Module.Find(VersionResourceType, VersionResourceId);
    if (!Bytes) return;
    auto Parsed = ParseVersionResource(*Bytes);
    if (!Parsed) return;
    *FResource = std::move(*Parsed);
    FLoaded = true;
}

void EnsureVersionInfo() {
    if (AppVersionInfo) return;
    AppVersionInfo = std::make_unique<TVersionInfo>();
    AppVersionInfo->ReadVersionResource(ProgramModule());
}

std::string CompilerVersionText() {
    return CutVersionText(ProgramBuildConstants().CompilerVersion);
}

std::string ToolkitVersionText() {
    return CutVersionText(ProgramBuildConstants().ToolkitVersion);
}

std::string TargetPlatformText() {
    return CutVersionText(ProgramBuildConstants().TargetPlatform);
}

std::string BuildDateTextOf(std::string_view Date, std::string_view Time) {
    std::string Text(Date);
    std::replace(Text.begin(), Text.end(), '/', '-');
    Text += " at ";
    Text += Time;
    return CutVersionText(std::move(Text));
}

std::string BuildDateText() {
    return BuildDateTextOf(ProgramBuildConstants().BuildDate, ProgramBuildConstants().BuildTime);
}

std::string VersionQuadText(std::uint16_t A, std::uint16_t B, std::uint16_t C, std::uint16_t D) {
    std::string Text;
    for (const std::uint16_t V : {A, B, C, D}) {
        if (!Text.empty()) Text += '.';
        char Buf[8];
        // A 16-bit value needs at most five digits, so the eight-byte buffer is large enough.
        const auto R = std::to_chars(Buf, Buf + sizeof Buf, V);
        Text.append(Buf, R.ptr);
    }
    return Text;
}

std::string FileVersionText() {
    EnsureVersionInfo();
    if (!AppVersionInfo->Loaded()) return "Not available";
    const auto& V = AppVersionInfo->FixedPart().FileVersion;
    return CutVersionText(VersionQuadText(V[0], V[1], V[2], V[3]));
}

bool CollectVersionStrings(TNameValueList& List) {
    EnsureVersionInfo();
    List.clear();
    if (!AppVersionInfo->Loaded()) return false;
    for (const TVersionStringTable& Table : AppVersionInfo->StringTables()) {
        for (const TVersionStringEntry& E : Table.Entries) {
            // Blank values are skipped, so a blank entry in a later table does not erase a value
            // from an earlier one.
            if (IsBlank(E.Value)) continue;
            const auto Line = std::find_if(List.begin(), List.end(), [&](const auto& L) {
                return SameTextIgnoringCase(L.first, E.Key);
            });
            // A repeated key overwrites the value but keeps the first spelling and position:
            // "CompanyName"="A" followed by "companyname"="B" gives one line, "CompanyName"="B".
            if (Line != List.end()) {
                Line->second = E.Value;
            } else {
                List.emplace_back(E.Key, E.Value);
            }
        }
    }
    return true;
}

std::string VersionStringValue(std::string_view Key) {
    // Any exception raised during the lookup, including while AppVersionInfo is being created,
    // also gives "N/A".
    try {
        TNameValueList List;
        if (!CollectVersionStrings(List)) return "N/A";
        const auto Line = std::find_if(List.begin(), List.end(), [&](const auto& L) {
            return SameTextIgnoringCase(L.first, Key);
        });
        return Line == List.end() ? std::string() : CutVersionText(Line->second);
    } catch (...) {
        return "N/A";
    }
}

std::string FileDescriptionText() {
    return VersionStringValue("FileDescription");
}
std::string LegalCopyrightText() {
    return VersionStringValue("LegalCopyright");
}
std::string CompanyNameText() {
    return VersionStringValue("CompanyName");
}

std::string VersionBlock() {
    std::string Block = "Description: " + FileDescriptionText();
    Block += "\r\nFile Version: " + FileVersionText();
    Block += "\r\nDate: " + BuildDateText();
    Block += "\r\nCopyright: " + LegalCopyrightText();
    Block += "\r\nCompany Name: " + CompanyNameText();
    // Each part has already been cut, but the joined block is cut to 255 bytes again, which can
    // shorten or drop the later lines.
    return CutVersionText(std::move(Block));
}
