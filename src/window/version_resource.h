#pragma once
// The VERSIONINFO block as Windows resource compilers lay it out: a tree of nodes, each
//   WORD wLength, WORD wValueLength, WORD wType, UTF-16LE key with terminator,
//   padding to 4 bytes, value, padding to 4 bytes, children (each 4-byte aligned).
// The root "VS_VERSION_INFO" carries a VS_FIXEDFILEINFO; its "StringFileInfo" child holds one
// string table per language/code page, each a list of key/value strings.
// Offsets are aligned relative to the start of the block, as the layout defines them.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Resource type of a version block, with the identifier every program uses for its own.
inline constexpr std::uint16_t VersionResourceType = 16;
inline constexpr std::uint16_t VersionResourceId = 1;

inline constexpr std::uint32_t FixedFileInfoSignature = 0xFEEF04BD;

struct TVersionFixedPart {
    // Most significant first: 1.1.2.112 is {1, 1, 2, 112}.
    std::array<std::uint16_t, 4> FileVersion{};
    std::array<std::uint16_t, 4> ProductVersion{};
    std::uint32_t StrucVersion = 0x00010000;
    std::uint32_t FileFlagsMask = 0;
    std::uint32_t FileFlags = 0;
    std::uint32_t FileOS = 0;
    std::uint32_t FileType = 0;
    std::uint32_t FileSubtype = 0;
    std::uint64_t FileDate = 0;

    bool operator==(const TVersionFixedPart&) const = default;
};

struct TVersionStringEntry {
    std::string Key;    // UTF-8
    std::string Value;  // UTF-8, as stored (not trimmed)
    bool operator==(const TVersionStringEntry&) const = default;
};

struct TVersionStringTable {
    std::string Name;  // language and code page as eight hex digits, e.g. "040904E4"
    std::vector<TVersionStringEntry> Entries;  // in stored order
    bool operator==(const TVersionStringTable&) const = default;
};

struct TVersionResource {
    TVersionFixedPart Fixed;
    std::vector<TVersionStringTable> Tables;  // in stored order
    // Values of the "Translation" entry of VarFileInfo (language in the low word).
    std::vector<std::uint32_t> Translations;
    bool operator==(const TVersionResource&) const = default;
};

// Rejects (empty result) any block whose lengths do not nest, that is truncated, lacks the
// fixed part or its signature; never reads outside Bytes. Unknown children are skipped.
std::optional<TVersionResource> ParseVersionResource(std::span<const std::uint8_t> Bytes);

// The inverse of ParseVersionResource, used to generate the program's own block at build time.
std::vector<std::uint8_t> EncodeVersionResource(const TVersionResource& Res);

// One resource of a module: what the program carries, looked up by type and identifier.
struct TResourceEntry {
    std::uint16_t Type;
    std::uint16_t Id;
    std::span<const std::uint8_t> Bytes;
};

struct TResourceModule {
    std::span<const TResourceEntry> Entries;
    std::optional<std::span<const std::uint8_t>> Find(std::uint16_t Type, std::uint16_t Id) const;
};
