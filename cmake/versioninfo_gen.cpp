// Build-time tool: writes the C++ source that carries the program's version block and the
// constants of the build (toolkit, compiler, target, date and time of the build).
// Usage: zmtx_versioninfo_gen OUT.cpp --file-version=1.1.2.112 --description=... --company=...
//        --copyright=... --product=... --toolkit=... --compiler=... --target=...
#include <charconv>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <map>
#include <string>

#include "window/version_resource.h"

namespace {

std::string CLiteral(const std::string& S) {
    std::string Out = "\"";
    for (const unsigned char C : S) {
        if (C >= 32 && C < 127 && C != '"' && C != '\\' && C != '?') {
            Out += static_cast<char>(C);
        } else {
            // Three octal digits always: a shorter escape could swallow a following digit.
            Out += '\\';
            Out += static_cast<char>('0' + (C >> 6));
            Out += static_cast<char>('0' + ((C >> 3) & 7));
            Out += static_cast<char>('0' + (C & 7));
        }
    }
    return Out + "\"";
}

// Gives the last two decimal digits, zero-padded: 7 gives "07" and 2024 gives "24".
std::string TwoDigits(int V) {
    return std::string{static_cast<char>('0' + V / 10 % 10), static_cast<char>('0' + V % 10)};
}

bool ParseQuad(const std::string& Text, std::array<std::uint16_t, 4>& Quad) {
    const char* P = Text.data();
    const char* End = P + Text.size();
    for (std::size_t I = 0; I < 4; ++I) {
        if (I > 0) {
            if (P == End || *P != '.') return false;
            ++P;
        }
        const auto R = std::from_chars(P, End, Quad[I]);
        if (R.ec != std::errc()) return false;
        P = R.ptr;
    }
    return P == End;
}

}  // namespace

// Argument 1 is the output path. Usage errors exit with 2; a block that does not read back, or a
// failed write, exits with 1.
int main(int Argc, char** Argv) {
    if (Argc < 2) {
        std::cerr << "usage: zmtx_versioninfo_gen OUT.cpp --key=value...\n";
        return 2;
    }
    std::map<std::string, std::string> Opt;
    for (int I = 2; I < Argc; ++I) {
        const std::string A = Argv[I];
        const auto Eq = A.find('=');
        // Each option needs the "--" prefix and an '='. A repeated key keeps its last value.
        if (A.rfind("--", 0) != 0 || Eq == std::string::npos) {
            std::cerr << "zmtx_versioninfo_gen: bad argument " << A << "\n";
            return 2;
        }
        // The key ends at the first '=', so "--company=A=B" stores "A=B" under "company".
        Opt[A.substr(2, Eq - 2)] = A.substr(Eq + 1);
    }

    TVersionResource Res;
    // A missing --file-version reads as an empty string here and fails the parse.
    if (!ParseQuad(Opt["file-version"], Res.Fixed.FileVersion)) {
        std::cerr << "zmtx_versioninfo_gen: --file-version wants four numbers like 1.1.2.112\n";
        return 2;
    }
    Res.Fixed.ProductVersion = Res.Fixed.FileVersion;
    Res.Fixed.FileFlagsMask = 0x3F;
    Res.Fixed.FileOS = 0x00040004;  // VOS_NT_WINDOWS32, the value every resource compiler writes
    Res.Fixed.FileType = 1;         // VFT_APP
    // US English, Windows-1252: the table name and the translation entry must agree.
    Res.Tables.push_back({"040904E4",
                          {{"CompanyName", Opt["company"]},
                           {"FileDescription", Opt["description"]},
                           {"FileVersion", Opt["file-version"]},
                           {"LegalCopyright", Opt["copyright"]},
                           {"ProductName", Opt["product"]},
                           {"ProductVersion", Opt["file-version"]}}});
    // Low word 0x0409, high word 0x04E4 (1252), the same pair the table name "040904E4" spells.
    Res.Translations.push_back(0x04E40409);
    const std::vector<std::uint8_t> Block = EncodeVersionResource(Res);
    // The encoded block is parsed back before the output is opened, so on failure no file is
    // created or truncated.
    if (!ParseVersionResource(Block)) {
        std::cerr << "zmtx_versioninfo_gen: the written block does not read back\n";
        return 1;
    }

    // The date and time stamped into the build are the local time on the build machine.
    const std::time_t Now = std::time(nullptr);
    std::tm Local{};
    localtime_r(&Now, &Local);
    const std::string Date = std::to_string(Local.tm_year + 1900) + "/" +
                             TwoDigits(Local.tm_mon + 1) + "/" + TwoDigits(Local.tm_mday);
    const std::string Time =
        TwoDigits(Local.tm_hour) + ":" + TwoDigits(Local.tm_min) + ":" + TwoDigits(Local.tm_sec);

    std::ofstream Out(Argv[1], std::ios::binary | std::ios::trunc);
    Out << "// Written by zmtx_versioninfo_gen at build time; edits are overwritten.\n"
        << "#include \"window/versioninfo.h\"\n\n"
        << "namespace {\n"
        << "const std::uint8_t VersionBlockBytes[] = {";
    // Writes the bytes in decimal, sixteen per line. The comma after the last byte is allowed in a
    // C++ initializer.
    for (std::size_t I = 0; I < Block.size(); ++I) {
        Out << (I % 16 == 0 ? "\n    " : " ") << static_cast<unsigned>(Block[I]) << ",";
    }
    Out << "\n};\n"
        << "const TResourceEntry Resources[] = {\n"
        << "    {VersionResourceType, VersionResourceId, VersionBlockBytes},\n"
        << "};\n"
        << "}  // namespace\n\n"
        << "TResourceModule ProgramModule() { return TResourceModule{Resources}; }\n\n"
        << "const TBuildConstants& ProgramBuildConstants() {\n"
        << "    static const TBuildConstants Constants{\n"
        << "        " << CLiteral(Opt["toolkit"]) << ",\n"
        << "        " << CLiteral(Opt["compiler"]) << ",\n"
        << "        " << CLiteral(Opt["target"]) << ",\n"
        << "        " << CLiteral(Date) << ",\n"
        << "        " << CLiteral(Time) << ",\n"
        << "    };\n"
        << "    return Constants;\n"
        << "}\n";
    // The stream is closed before it is checked, so a failed final flush, or an open that never
    // succeeded, is reported as a write error.
    Out.close();
    if (!Out) {
        std::cerr << "zmtx_versioninfo_gen: cannot write " << Argv[1] << "\n";
        return 1;
    }
    return 0;
}
