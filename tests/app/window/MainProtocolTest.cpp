// The main window's protocol with the tray and notice programs and with later starts, driven
// without a window: how a handed-over command line is read and split, the start mode it gives, and
// the integrity-level seam that decides whether a hand-over is trusted.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "app/FrmKQMainProtocol.h"
#include "public/Messages.h"

TEST(MainProtocol, ACommandLineSplitsAsTheSystemSplitsIt) {
    struct Case {
        const wchar_t* Line;
        bool HasProgram;
        std::vector<std::wstring> Args;
    };
    // A true HasProgram drops the first token as the program's own path, so a lone path yields an
    // empty list. With false the first token stays an argument, and an empty or blank line yields
    // none.
    const Case cases[] = {
        {L"", false, {}},
        {L"   ", false, {}},
        {L"-s", false, {L"-s"}},
        {L"-onekeyclean extra", false, {L"-onekeyclean", L"extra"}},
        {L"\"-shred\" \"C:\\a b\\c.txt\"", false, {L"-shred", L"C:\\a b\\c.txt"}},
        {L"\"C:\\Program Files\\Corvane.exe\" -c", true, {L"-c"}},
        {L"C:\\Corvane.exe", true, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SplitCommandArgs(c.Line, c.HasProgram), c.Args) << std::string(c.Line, c.Line + wcslen(c.Line));
}

TEST(MainProtocol, TheStartModeComesFromTheFirstArgumentOnly) {
    struct Case {
        std::vector<std::wstring> Args;
        int Mode;
    };
    // The whole first argument is compared without regard to case: "-S" gives 0 like "-s", but
    // "-silent" falls to 2, as do an empty list, an empty string and "-s" in second place.
    const Case cases[] = {{{}, 2},           {{L"-s"}, 0},      {{L"-S"}, 0},         {{L"-c"}, 1},
                          {{L"-C"}, 1},      {{L"-silent"}, 2}, {{L"x", L"-s"}, 2},   {{L""}, 2}};
    for (const Case& c : cases) EXPECT_EQ(StartModeFromArgs(c.Args), c.Mode) << (c.Args.empty() ? 0 : c.Args.size());
}

TEST(MainProtocol, AHandOverIsReadOnlyInItsOwnKindAndSize) {
    std::wstring text = L"\"-shred\" \"C:\\x.txt\"";
    // The struct points into the current buffer of text and owns nothing, so it has to be built
    // again after text is reassigned.
    auto cds = [&](unsigned long kind, DWORD bytes) {
        return COPYDATASTRUCT{kind, bytes, text.data()};
    };
    std::wstring line;
    // The size is in bytes without a terminator: 19 characters make 38 bytes.
    COPYDATASTRUCT good = cds(msg::kCopyDataCommandLine, static_cast<DWORD>(text.size() * sizeof(wchar_t)));
    ASSERT_TRUE(ReadHandedOverLine(&good, line));
    EXPECT_EQ(line, text);
    line = L"untouched";
    COPYDATASTRUCT otherKind = cds(msg::kCopyDataCommandLine + 1, static_cast<DWORD>(text.size() * sizeof(wchar_t)));
    EXPECT_FALSE(ReadHandedOverLine(&otherKind, line));
    // Three bytes are one and a half wide characters, so the size cannot be a whole line.
    COPYDATASTRUCT halfCharacter = cds(msg::kCopyDataCommandLine, 3);
    EXPECT_FALSE(ReadHandedOverLine(&halfCharacter, line));
    EXPECT_FALSE(ReadHandedOverLine(nullptr, line));
    EXPECT_EQ(line, L"untouched") << "a refused hand-over leaves the line alone";
    // At most 65536 characters.
    text.assign(65537, L'a');
    COPYDATASTRUCT tooLong = cds(msg::kCopyDataCommandLine, static_cast<DWORD>(text.size() * sizeof(wchar_t)));
    EXPECT_FALSE(ReadHandedOverLine(&tooLong, line));
    // Same buffer of 65537 characters, but only 131072 bytes are declared: the limit is inclusive,
    // and the declared size decides the length, not the text behind it.
    COPYDATASTRUCT longest = cds(msg::kCopyDataCommandLine, 65536 * sizeof(wchar_t));
    ASSERT_TRUE(ReadHandedOverLine(&longest, line));
    EXPECT_EQ(line.size(), 65536u);
}

TEST(MainProtocol, TheTrustSeamAnswersUntilItIsGivenBack) {
    MessageTrust::SetLowerSendersAdmitted([] { return false; });
    EXPECT_FALSE(MessageTrust::LowerSendersAdmitted());
    MessageTrust::SetLowerSendersAdmitted([] { return true; });
    EXPECT_TRUE(MessageTrust::LowerSendersAdmitted());
    // The override is static and would outlast this test; null brings back the answer computed
    // from the process's own level.
    MessageTrust::SetLowerSendersAdmitted(nullptr);
    const unsigned long level = MessageTrust::OwnIntegrityLevel();
    // Medium itself does not admit lower senders, while high (0x3000 against 0x2000) does, and so
    // does a level of 0.
    EXPECT_EQ(MessageTrust::LowerSendersAdmitted(), level == 0 || level > SECURITY_MANDATORY_MEDIUM_RID);
}
