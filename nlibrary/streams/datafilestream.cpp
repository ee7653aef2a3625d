/*
 * Opens a data file through a platform call for regular files and fills in the fields of
 * NFileStream, so that reading, seeking and closing work as in the base class.
 */
#include "nlibrary/streams/datafilestream.h"

#include "nlibrary/core/errordisplay.h"
#include "nlibrary/core/exception.h"
#include "nlibrary/core/format.h"
#include "nlibrary/core/translation.h"
#include "nlibrary/platform/process.h"
#include "nlibrary/platform/regularfile.h"

void NDataFileStream::OpenData(const NString& path) {
    Close();
    NPlatformFile* file = NPlatformOpenRegularFile(path);
    if (!file) {
        NString reason =
            NPlatformGetLastError() >= 1 ? GetLastErrorText() : NString("Unknown error");
        throw NException(NFormat(tr("File \"{0}\" could not be opened. Make sure that it "
                                    "exists.\nError: \"{1}\"."_ns))
                             .Arg(path)
                             .Arg(reason)
                             .GetText(),
                         257);
    }
    // Stored only after the open has succeeded, so a failure keeps the earlier name.
    m_name = path;
    m_read = m_write = file;
    // GetSize seeks on m_read, so the handle must be in place first; IsEnd compares with this
    // value.
    m_sizeAtOpening = GetSize();
}

bool NIsDataFile(const NString& path) {
    return NPlatformIsRegularFile(path);
}
