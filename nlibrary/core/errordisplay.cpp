/*
 * Builds the texts shown to the user or sent to the debugger, and leaves their output and the end
 * of the process to the platform layer.
 */
#include "nlibrary/core/errordisplay.h"

#include "nlibrary/core/globals.h"
#include "nlibrary/platform/process.h"

void ShowMessageBox(const NString& text) {
    NPlatformMessageBox(text);
}

#ifndef NLIB_SUPPORT_EMAIL
// A build can define its own address before this point.
#define NLIB_SUPPORT_EMAIL "support@example.com"
#endif

void NShowCrashMessage(unsigned code) {
    NString text = NString::Printf(
        "An exception has occurred in the application, code %x. Please make an screenshot and "
        "send it to %s .",
        code, NLIB_SUPPORT_EMAIL);
    NPlatformMessageBox(text);
}

void DebugOutputException(const NString& text) {
    NString line = "EXCEPTION "_ns + text;
    NGlobals().debugOutput.slotB.Set(nullptr);
    NPlatformDebugOutput(line);
    NPlatformDebugOutput("\n"_ns);
}

void TerminateSelf() {
    NPlatformTerminate(0);
}

NString GetLastErrorText() {
    // The error code is read first, before another call can replace it.
    NString text = NPlatformErrorText(NPlatformGetLastError());
    if (text.IsEmpty())
        return "No error description available."_ns;
    return text;
}
