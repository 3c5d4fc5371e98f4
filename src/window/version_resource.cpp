/*
 * Reads and writes the VERSIONINFO node tree that the header describes. Reading starts with
 * ReadNode, which takes one header and key. ForEachChild then walks the aligned siblings inside a
 * parent, and ReadStringTable and ReadVarFileInfo handle the two known branches. Every read is
 * bounded by the end of the enclosing node, so a node that claims more bytes than its parent holds
 * makes the whole parse fail. Writing mirrors this: PutNode writes a header with a zero length,
 * lets a callback write the value and children, and then patches the length, with callbacks
 * nesting for the tree. TResourceModule::Find is a linear lookup over the carried resources.
 */
#include "window/version_resource.h"

#include <stdexcept>

namespace {

constexpr std::size_t HeaderSize = 6;          // wLength, wValueLength, wType
constexpr std::size_t FixedFileInfoSize = 52;  // thirteen DWORDs

// Rounds up to the next multiple of 4 by adding 3 and clearing the two low bits: 13 gives 16, and
// 16 stays 16.
constexpr std::size_t Align4(std::size_t Pos) {
    return (Pos + 3) & ~std::size_t{3};
}

// Reads little-endian: the bytes 0x34, 0x12 give 0x1234. The caller must already have checked that
// Pos + 1 lies inside B.
std::uint16_t Read16(std::span<const std::uint8_t> B, std::size_t Pos) {
    return static_cast<std::uint16_t>(B[Pos] | (B[Pos + 1] << 8));
}

// Reads the low word first, so the four bytes are read as one little-endian DWORD.
std::uint32_t Read32(std::span<const std::uint8_t> B, std::size_t Pos) {
    return static_cast<std::uint32_t>(Read16(B, Pos)) |
           (static_cast<std::uint32_t>(Read16(B, Pos + 2)) << 16);
}

// Encodes one code point in one to four bytes, chosen by its range. For example, U+20AC gives E2
// 82 AC. Its only caller replaces surrogates beforehand, so it only ever receives scalar values.
void AppendUtf8(std::string& Out, char32_t C) {
    if (C < 0x80) {
        Out += static_cast<char>(C);
    } else if (C < 0x800) {
        Out += static_cast<char>(0xC0 | (C >> 6));
        Out += static_cast<char>(0x80 | (C & 0x3F));
    } else if (C < 0x10000) {
        Out += static_cast<char>(0xE0 | (C >> 12));
        Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (C & 0x3F));
    } else {
        Out += static_cast<char>(0xF0 | (C >> 18));
        Out += static_cast<char>(0x80 | ((C >> 12) & 0x3F));
        Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (C & 0x3F));
    }
}

// A lone surrogate becomes U+FFFD: the texts end up in GTK labels, which want valid UTF-8.
std::string Utf16ToUtf8(const std::u16string& In) {
    std::string Out;
    for (std::size_t I = 0; I < In.size(); ++I) {
        // A high surrogate followed by a low one is combined: D83D DE00 gives 0x10000 + (0x3D <<
        // 10) + 0x200 = U+1F600, and the low half is then skipped.
        char32_t C = In[I];
        if (C >= 0xD800 && C < 0xDC00 && I + 1 < In.size() && In[I + 1] >= 0xDC00 &&
            In[I + 1] < 0xE000) {
            C = 0x10000 + ((C - 0xD800) << 10) + (In[I + 1] - 0xDC00);
            ++I;
        } else if (C >= 0xD800 && C < 0xE000) {
            C = 0xFFFD;
        }
        AppendUtf8(Out, C);
    }
    return Out;
}

// Malformed UTF-8 bytes become U+FFFD, one per byte.
std::u16string Utf8ToUtf16(std::string_view In) {
    std::u16string Out;
    std::size_t I = 0;
    while (I < In.size()) {
        const auto B0 = static_cast<unsigned char>(In[I]);
        // C and Len start as one U+FFFD for one byte, so every failed check below consumes exactly
        // one byte and reading resumes at the next byte.
        char32_t C = 0xFFFD;
        std::size_t Len = 1;
        if (B0 < 0x80) {
            C = B0;
        } else {
            // The lead byte decides the length. Continuation bytes 80..BF, C0, C1 and F5..FF
            // cannot start a valid sequence, so they give 0 and stay U+FFFD.
            const std::size_t Need = B0 >= 0xF0 && B0 < 0xF5   ? 4
                                     : B0 >= 0xE0 && B0 < 0xF0 ? 3
                                     : B0 >= 0xC2 && B0 < 0xE0 ? 2
                                                               : 0;
            // A sequence that would run past the end of the input is treated as malformed.
            if (Need != 0 && I + Need <= In.size()) {
                // 0x7F >> Need keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07. For
                // example, E2 82 AC builds 0x02, then 0x82, then 0x20AC.
                char32_t V = B0 & (0x7F >> Need);
                bool Ok = true;
                for (std::size_t K = 1; K < Need; ++K) {
                    const auto Bk = static_cast<unsigned char>(In[I + K]);
                    Ok = Ok && (Bk & 0xC0) == 0x80;
                    V = (V << 6) | (Bk & 0x3F);
                }
                // Rejects overlong forms (E0 80 80 decodes to 0, which is below 0x800), values
                // above U+10FFFF and encoded surrogates.
                const char32_t Min = Need == 2 ? 0x80 : Need == 3 ? 0x800 : 0x10000;
                if (Ok && V >= Min && V <= 0x10FFFF && !(V >= 0xD800 && V < 0xE000)) {
                    C = V;
                    Len = Need;
                }
            }
        }
        // A code point above the BMP is split into a surrogate pair, the inverse of the combining
        // done in Utf16ToUtf8.
        if (C >= 0x10000) {
            Out += static_cast<char16_t>(0xD800 + ((C - 0x10000) >> 10));
            Out += static_cast<char16_t>(0xDC00 + ((C - 0x10000) & 0x3FF));
        } else {
            Out += static_cast<char16_t>(C);
        }
        I += Len;
    }
    return Out;
}

// One parsed node header. Its value and children lie between ValueStart and End, and the caller
// decides how to read them.
struct TNode {
    std::size_t End;  // one past the node's last byte (wLength)
    std::uint16_t ValueLength;
    std::u16string Key;
    std::size_t ValueStart;  // 4-byte aligned, at most End
};

// Bounds are checked first: Limit must lie inside B and leave room for a header after Pos, and
// wLength must fit between Pos and Limit, so a child can never extend past its parent.
std::optional<TNode> ReadNode(std::span<const std::uint8_t> B, std::size_t Pos, std::size_t Limit) {
    if (Limit > B.size() || Pos > Limit || Limit - Pos < HeaderSize) return std::nullopt;
    const std::size_t Length = Read16(B, Pos);
    if (Length < HeaderSize || Length > Limit - Pos) return std::nullopt;
    TNode N;
    N.End = Pos + Length;
    N.ValueLength = Read16(B, Pos + 2);
    // The key is read as 16-bit units up to a zero unit. If the node runs out of room before the
    // terminator, the node is rejected.
    std::size_t K = Pos + HeaderSize;
    for (;;) {
        if (N.End - K < 2) return std::nullopt;  // key without terminator
        const char16_t C = Read16(B, K);
        K += 2;
        if (C == 0) break;
        N.Key += C;
    }
    // A node without value or children may end right after its key, before the padding.
    N.ValueStart = std::min(Align4(K), N.End);
    return N;
}

// Text up to its terminator or the node's end, whichever comes first. wValueLength is not
// trusted here: resource compilers disagree on whether it counts bytes or characters.
std::string ReadText(std::span<const std::uint8_t> B, std::size_t Pos, std::size_t End) {
    std::u16string S;
    // Stops at a zero unit or when fewer than two bytes remain, so an odd trailing byte is
    // ignored.
    while (End - Pos >= 2) {
        const char16_t C = Read16(B, Pos);
        if (C == 0) break;
        S += C;
        Pos += 2;
    }
    return Utf16ToUtf8(S);
}

// Calls Visit(node, start) for every child between Begin and End; false when one is malformed.
template <typename F>
bool ForEachChild(std::span<const std::uint8_t> B, std::size_t Begin, std::size_t End, F&& Visit) {
    // Each child starts 4-byte aligned. If fewer than HeaderSize bytes remain after aligning, they
    // are treated as trailing padding rather than as a child.
    for (std::size_t P = Align4(Begin); P < End && End - P >= HeaderSize;) {
        const auto Child = ReadNode(B, P, End);
        // Passing End as the limit keeps each child inside its parent. A malformed child, or a
        // Visit that returns false, ends the walk with false.
        if (!Child || !Visit(*Child)) return false;
        P = Align4(Child->End);
    }
    return true;
}

bool ReadStringTable(std::span<const std::uint8_t> B, const TNode& Table, TVersionResource& Res) {
    TVersionStringTable T;
    T.Name = Utf16ToUtf8(Table.Key);
    // The node's key is the table name, and each child is one key/value string. The table is kept
    // only if all of its children parse.
    const bool Ok = ForEachChild(B, Table.ValueStart, Table.End, [&](const TNode& S) {
        T.Entries.push_back({Utf16ToUtf8(S.Key), ReadText(B, S.ValueStart, S.End)});
        return true;
    });
    if (Ok) Res.Tables.push_back(std::move(T));
    return Ok;
}

bool ReadVarFileInfo(std::span<const std::uint8_t> B, const TNode& Vfi, TVersionResource& Res) {
    return ForEachChild(B, Vfi.ValueStart, Vfi.End, [&](const TNode& Var) {
        // Other Var children are skipped. For Translation the value length counts bytes, one DWORD
        // per translation, and a remainder of fewer than four bytes is ignored.
        if (Var.Key != u"Translation") return true;
        // ValueLength must fit within the node, which keeps every Read32 below inside the node.
        if (Var.ValueLength > Var.End - Var.ValueStart) return false;
        for (std::size_t I = 0; I + 4 <= Var.ValueLength; I += 4) {
            Res.Translations.push_back(Read32(B, Var.ValueStart + I));
        }
        return true;
    });
}

// --- writing ---

void Put16(std::vector<std::uint8_t>& Out, std::size_t V) {
    // This check also covers length fields such as ValueLength, which arrive here as size_t: any
    // value above 65535 cannot be written and throws.
    if (V > 0xFFFF) throw std::length_error("version block node longer than 65535 bytes");
    Out.push_back(static_cast<std::uint8_t>(V & 0xFF));
    Out.push_back(static_cast<std::uint8_t>(V >> 8));
}

void Put32(std::vector<std::uint8_t>& Out, std::uint32_t V) {
    // Writes the low word first, matching Read32.
    Put16(Out, V & 0xFFFF);
    Put16(Out, V >> 16);
}

void Pad4(std::vector<std::uint8_t>& Out) {
    Out.resize(Align4(Out.size()), 0);
}

void PutUtf16z(std::vector<std::uint8_t>& Out, const std::u16string& S) {
    for (const char16_t C : S) Put16(Out, C);
    Put16(Out, 0);
}

// Writes the header and key, then Body (value and children); patches wLength afterwards.
template <typename F>
void PutNode(std::vector<std::uint8_t>& Out, std::u16string_view Key, std::size_t ValueLength,
             std::uint16_t Type, F&& Body) {
    // Aligning before recording Start makes every node begin on a 4-byte boundary of the block,
    // which is what ForEachChild expects when reading. This padding counts toward the parent's
    // length.
    Pad4(Out);
    const std::size_t Start = Out.size();
    // This zero is a placeholder for wLength, patched once Body has written everything.
    Put16(Out, 0);
    Put16(Out, ValueLength);
    Put16(Out, Type);
    PutUtf16z(Out, std::u16string(Key));
    Pad4(Out);
    Body();
    // wLength covers the header, key, padding and Body, but not any padding after Body; the Pad4
    // of the next node supplies that.
    const std::size_t Length = Out.size() - Start;
    if (Length > 0xFFFF) throw std::length_error("version block node longer than 65535 bytes");
    Out[Start] = static_cast<std::uint8_t>(Length & 0xFF);
    Out[Start + 1] = static_cast<std::uint8_t>(Length >> 8);
}

std::uint32_t Hi(const std::array<std::uint16_t, 4>& V) {
    return (static_cast<std::uint32_t>(V[0]) << 16) | V[1];
}
std::uint32_t Lo(const std::array<std::uint16_t, 4>& V) {
    return (static_cast<std::uint32_t>(V[2]) << 16) | V[3];
}

}  // namespace

std::optional<TVersionResource> ParseVersionResource(std::span<const std::uint8_t> Bytes) {
    // The whole span is the root's limit, so the root's wLength may be shorter than Bytes but
    // never longer.
    const auto Root = ReadNode(Bytes, 0, Bytes.size());
    if (!Root || Root->Key != u"VS_VERSION_INFO") return std::nullopt;
    // By wValueLength the fixed part must be exactly 52 bytes, and it must actually fit in the
    // node, so the reads up to F + 48 stay in bounds.
    if (Root->ValueLength != FixedFileInfoSize ||
        Root->End - Root->ValueStart < FixedFileInfoSize) {
        return std::nullopt;
    }
    const std::size_t F = Root->ValueStart;
    if (Read32(Bytes, F) != FixedFileInfoSignature) return std::nullopt;

    TVersionResource Res;
    // Splits a DWORD pair, most significant DWORD first, into four words, most significant word
    // first.
    auto Quad = [&](std::size_t Pos) {
        const std::uint32_t Ms = Read32(Bytes, Pos), Ls = Read32(Bytes, Pos + 4);
        return std::array<std::uint16_t, 4>{
            static_cast<std::uint16_t>(Ms >> 16), static_cast<std::uint16_t>(Ms & 0xFFFF),
            static_cast<std::uint16_t>(Ls >> 16), static_cast<std::uint16_t>(Ls & 0xFFFF)};
    };
    Res.Fixed.StrucVersion = Read32(Bytes, F + 4);
    Res.Fixed.FileVersion = Quad(F + 8);
    Res.Fixed.ProductVersion = Quad(F + 16);
    Res.Fixed.FileFlagsMask = Read32(Bytes, F + 24);
    Res.Fixed.FileFlags = Read32(Bytes, F + 28);
    Res.Fixed.FileOS = Read32(Bytes, F + 32);
    Res.Fixed.FileType = Read32(Bytes, F + 36);
    Res.Fixed.FileSubtype = Read32(Bytes, F + 40);
    // The most significant DWORD of the date is stored first.
    Res.Fixed.FileDate =
        (static_cast<std::uint64_t>(Read32(Bytes, F + 44)) << 32) | Read32(Bytes, F + 48);

    // The children follow the fixed part, and ForEachChild aligns F + 52. Children with unknown
    // keys return true and are skipped, but a malformed child anywhere rejects the whole block.
    const bool Ok = ForEachChild(Bytes, F + FixedFileInfoSize, Root->End, [&](const TNode& C) {
        if (C.Key == u"StringFileInfo") {
            return ForEachChild(Bytes, C.ValueStart, C.End, [&](const TNode& Table) {
                return ReadStringTable(Bytes, Table, Res);
            });
        }
        if (C.Key == u"VarFileInfo") return ReadVarFileInfo(Bytes, C, Res);
        return true;
    });
    if (!Ok) return std::nullopt;
    return Res;
}

std::vector<std::uint8_t> EncodeVersionResource(const TVersionResource& Res) {
    std::vector<std::uint8_t> Out;
    // The root has wValueLength 52 and wType 0. Its header plus key take 38 bytes, so the fixed
    // part starts aligned at offset 40.
    PutNode(Out, u"VS_VERSION_INFO", FixedFileInfoSize, 0, [&] {
        const TVersionFixedPart& Fx = Res.Fixed;
        // Writes thirteen DWORDs in VS_FIXEDFILEINFO order, signature first, which matches
        // FixedFileInfoSize.
        for (const std::uint32_t V :
             {FixedFileInfoSignature, Fx.StrucVersion, Hi(Fx.FileVersion), Lo(Fx.FileVersion),
              Hi(Fx.ProductVersion), Lo(Fx.ProductVersion), Fx.FileFlagsMask, Fx.FileFlags,
              Fx.FileOS, Fx.FileType, Fx.FileSubtype, static_cast<std::uint32_t>(Fx.FileDate >> 32),
              static_cast<std::uint32_t>(Fx.FileDate & 0xFFFFFFFF)}) {
            Put32(Out, V);
        }
        // Empty tables or translations write no node at all. Parsing reads that back as empty
        // vectors, so a round trip compares equal.
        if (!Res.Tables.empty()) {
            // The text branches are written with wType 1 and wValueLength 0.
            PutNode(Out, u"StringFileInfo", 0, 1, [&] {
                for (const TVersionStringTable& T : Res.Tables) {
                    PutNode(Out, Utf8ToUtf16(T.Name), 0, 1, [&] {
                        for (const TVersionStringEntry& E : T.Entries) {
                            const std::u16string Value = Utf8ToUtf16(E.Value);
                            // Length in characters, terminator included, as rc.exe counts.
                            PutNode(Out, Utf8ToUtf16(E.Key), Value.size() + 1, 1,
                                    [&] { PutUtf16z(Out, Value); });
                        }
                    });
                }
            });
        }
        if (!Res.Translations.empty()) {
            PutNode(Out, u"VarFileInfo", 0, 1, [&] {
                // Translation is binary (wType 0), and its length counts bytes, four per DWORD,
                // which is what ReadVarFileInfo reads.
                PutNode(Out, u"Translation", 4 * Res.Translations.size(), 0, [&] {
                    for (const std::uint32_t T : Res.Translations) Put32(Out, T);
                });
            });
        }
    });
    return Out;
}

std::optional<std::span<const std::uint8_t>> TResourceModule::Find(std::uint16_t Type,
                                                                   std::uint16_t Id) const {
    // The first entry whose type and identifier both match wins, and its span is returned.
    for (const TResourceEntry& E : Entries) {
        if (E.Type == Type && E.Id == Id) return E.Bytes;
    }
    return std::nullopt;
}
