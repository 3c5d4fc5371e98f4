#include "window/hex_dec_sync.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <optional>
#include <string>

#include "window/online_address.h"

namespace {

TEST(HexDecSync, KeyFilter) {
    for (char Key : {'0', '5', '9', 'a', 'f', 'A', 'F', '\b'}) {
        char K = Key;
        FilterHexKey(K);
        EXPECT_EQ(K, Key) << int(Key);
    }
    for (char Key : {'G', 'g', 'x', 'X', ' ', '-', '+', '\r', '\n', '\t', '/', ':', '@', '`',
                     '\x7f', '\xe9'}) {
        char K = Key;
        FilterHexKey(K);
        EXPECT_EQ(K, 0) << int(Key);
    }
}

TEST(HexDecSync, ReadHexText) {
    struct Case {
        const char* Text;
        std::optional<int32_t> Value;
    };
    const Case Cases[] = {
        {"0", 0},
        {"1ff", 511},
        {"1FF", 511},
        {"10000", 65536},
        {"7fffffff", INT32_MAX},
        {"80000000", INT32_MIN},
        {"FFFFFFFF", -1},  // low 32 bits as a signed number
        {"100000000", 0},  // only the low 32 bits count
        {"123456789ABCDEF0", static_cast<int32_t>(0x9ABCDEF0u)},
        {"00000000000000000001", 1},          // leading zeros are no bits
        {"10000000000000000", std::nullopt},  // 65 bits
        {"", std::nullopt},
        {"0x10", std::nullopt},
        {" 1", std::nullopt},
        {"-1", std::nullopt},
        {"1g", std::nullopt},
    };
    for (const Case& C : Cases) EXPECT_EQ(ReadHexText(C.Text), C.Value) << C.Text;
}

// The two widgets of a pair as GTK drives them: each reports a change only when its content
// really changes, and the change handler runs at once, inside the setter.
struct FakePair {
    explicit FakePair(const THexPairSpec& Spec, int32_t Value)
        : Model(Spec, Value), Spin(Value), Edit(Model.Text()) {}

    THexDecSync Model;
    int32_t Spin;
    std::string Edit;
    bool EditFocused = false;
    int SpinEvents = 0, EditEvents = 0, Depth = 0;
    std::function<void(int32_t)> AfterSpinChange;  // the second step of devSPEChange

    void SetSpin(int32_t V) {
        V = LimitToPair(Model.Spec(), V);
        if (V == Spin) return;
        Spin = V;
        ++SpinEvents;
        Nested([&] { Apply(Model.SpinChanged(Spin, EditFocused)); });
        if (AfterSpinChange) AfterSpinChange(Spin);
    }
    void SetEdit(const std::string& T) {
        if (T == Edit) return;
        Edit = T;
        ++EditEvents;
        Nested([&] { Apply(Model.EditChanged(Edit, EditFocused)); });
    }
    // Typing: the edit has the focus and each key passes the filter first.
    void Type(const std::string& Keys) {
        EditFocused = true;
        for (char K : Keys) {
            FilterHexKey(K);
            if (K == 0) continue;
            SetEdit(K == '\b' ? Edit.substr(0, Edit.empty() ? 0 : Edit.size() - 1) : Edit + K);
        }
    }
    void Apply(const THexDecUpdate& U) {
        if (U.SpinValue) SetSpin(*U.SpinValue);
        if (U.EditText) SetEdit(*U.EditText);
    }
    void Nested(const std::function<void()>& F) {
        ASSERT_LT(++Depth, 4) << "the pair echoes its changes";
        F();
        --Depth;
    }
};

TEST(HexDecSync, SpinValueWritesPaddedUpperCaseHex) {
    struct Case {
        THexPairSpec Spec;
        int32_t From, To;
        const char* Text;
    };
    const Case Cases[] = {
        {Edit4Pair, 9, 10, "0A"},   {Edit5Pair, 6, 4096, "1000"},  {Edit5Pair, 6, 65535, "FFFF"},
        {DevHEDPair, 1, 255, "FF"}, {Edit6Pair, 2, 70000, "FFFF"}, {DevHEDPair, 1, -5, "00"},
    };
    for (const Case& C : Cases) {
        FakePair P(C.Spec, C.From);
        P.SetSpin(C.To);
        EXPECT_EQ(P.Edit, C.Text) << C.To;
        EXPECT_EQ(P.SpinEvents, 1) << C.To;
        EXPECT_EQ(P.EditEvents, 1) << C.To;
    }
}

TEST(HexDecSync, TypedTextStaysWhileTheEditIsActive) {
    FakePair P(Edit4Pair, 4);
    P.Type("\b\b1ff");
    EXPECT_EQ(P.Spin, 255);
    EXPECT_EQ(P.Edit, "1ff");
    EXPECT_EQ(P.Model.Value(), 255);

    // An arrow click moves the focus to the spin edit, which then rewrites the edit.
    P.EditFocused = false;
    P.SetSpin(254);
    EXPECT_EQ(P.Edit, "FE");
    P.SetSpin(255);
    EXPECT_EQ(P.Edit, "FF");
}

TEST(HexDecSync, LongTextsAreLimitedToTheRange) {
    FakePair P(Edit5Pair, 6);
    P.Type("\b\b\b\b10000");
    EXPECT_EQ(P.Spin, 65535);
    EXPECT_EQ(P.Edit, "10000");

    P.Type("\b\b\b\b\bFFFFFFFF");
    EXPECT_EQ(P.Spin, 0);  // -1, limited to the minimum
    EXPECT_EQ(P.Edit, "FFFFFFFF");
}

TEST(HexDecSync, TextWithoutANumberLeavesTheSpinEdit) {
    FakePair P(Edit6Pair, 2);
    P.EditFocused = true;
    P.SetEdit("");  // a selection deleted at once
    EXPECT_EQ(P.Spin, 2);

    // Pasted text bypasses the key filter.
    P.SetEdit("12 34");
    EXPECT_EQ(P.Spin, 2);
    EXPECT_EQ(P.Edit, "12 34");
    P.SetEdit("1234");
    EXPECT_EQ(P.Spin, 0x1234);
}

TEST(HexDecSync, TextSetFromCodeIsRewrittenWhenTheEditIsNotActive) {
    FakePair P(Edit4Pair, 4);
    P.SetEdit("1ff");
    EXPECT_EQ(P.Spin, 255);
    EXPECT_EQ(P.Edit, "FF");
}

// The online switch on, then typing into DevHED: every value that devSPE passes through becomes
// the device address at once.
TEST(HexDecSync, OnlineAddressFollowsTyping) {
    bool SwitchOn = false;
    uint8_t DevAddr = 1;
    const uint8_t StartDevAddr = 1;
    std::string Status = "untouched";
    FakePair Dev(DevHEDPair, 1);
    Dev.AfterSpinChange = [&](int32_t V) {
        if (auto C = FollowDevAddr(SwitchOn, V)) {
            DevAddr = C->DevAddr;
            Status = C->Status;
        }
    };

    Dev.SetSpin(5);  // switch off: only DevHED follows
    EXPECT_EQ(Dev.Edit, "05");
    EXPECT_EQ(DevAddr, 1);
    EXPECT_EQ(Status, "untouched");

    SwitchOn = true;
    TDevAddrChange C = ToggleOnlineDevAddr(SwitchOn, Dev.Spin, StartDevAddr);
    EXPECT_EQ(C.DevAddr, 5);
    EXPECT_EQ(C.Status, " RTU device address Changed: 5");

    Dev.Type("F");
    EXPECT_EQ(Dev.Edit, "05F");
    EXPECT_EQ(Dev.Spin, 95);
    EXPECT_EQ(DevAddr, 95);
    EXPECT_EQ(Status, " RTU device address: 95");

    Dev.Type("0");
    EXPECT_EQ(Dev.Edit, "05F0");
    EXPECT_EQ(Dev.Spin, 255);
    EXPECT_EQ(DevAddr, 255);
    EXPECT_EQ(Status, " RTU device address: 255");

    SwitchOn = false;
    C = ToggleOnlineDevAddr(SwitchOn, Dev.Spin, StartDevAddr);
    EXPECT_EQ(C.DevAddr, 1);
    EXPECT_EQ(C.Status, " RTU device address Restored: 1");
    EXPECT_EQ(Dev.Spin, 255);
    EXPECT_EQ(Dev.Edit, "05F0");
}

}  // namespace
