/*
 * Checks the debugger output and the last-error text, with a collecting debug sink and error codes
 * set by hand.
 */
#include "nlibrary/core/errordisplay.h"

#include "nlibrary/core/globals.h"
#include "nlibrary/platform/process.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Global because Collect, a plain function, has no captures through which to reach it.
std::vector<std::string> g_received;

void Collect(const NString& text) {
    g_received.push_back(text.ToUtf8());
}

TEST(ErrorDisplay, DebugOutputExceptionClearsTheSlotAndSendsTwoTexts) {
    int marker = 0;
    NGlobals().debugOutput.slotB.Set(&marker);
    g_received.clear();
    NPlatformSetDebugSink(Collect);
    DebugOutputException("Bad thing."_ns);
    // The sink is taken out before the checks, so later output no longer reaches g_received.
    NPlatformSetDebugSink(nullptr);
    EXPECT_EQ(NGlobals().debugOutput.slotB.Get(), nullptr);
    EXPECT_EQ(g_received, (std::vector<std::string>{"EXCEPTION Bad thing.", "\n"}));
}

TEST(ErrorDisplay, LastErrorTextFallsBackWhenTheSystemHasNone) {
    NPlatformSetLastError(0x7FFFFFF0);
    EXPECT_EQ(GetLastErrorText().ToUtf8(), "No error description available.");
    NPlatformSetLastError(2); // "file not found" on both systems
    EXPECT_NE(GetLastErrorText().ToUtf8(), "No error description available.");
}

} // namespace
