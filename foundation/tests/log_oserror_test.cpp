/*
 * Pins down how numeric error codes become text and how errno values become such codes. The two
 * meet in the last test: a mapped errno yields a code that goes back through OSErrToString, so a
 * change to either function can show up there. The tests share no state and may run in any order.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "foundation/log/XOSError.h"

TEST(OSErrorText, KnownCodesAndHresultReduction) {
    EXPECT_EQ(OSErrToString(2).toStdString(), "The file was not found.");
    EXPECT_EQ(OSErrToString(5).toStdString(), "Access is denied.");
    // A system code wrapped in an HRESULT (facility 7) gives the code's own text.
    EXPECT_EQ(OSErrToString(0x80070005u).toStdString(), OSErrToString(5).toStdString());
    EXPECT_EQ(OSErrToString(hresultFromWin32(XOSError::brokenPipe)).toStdString(),
              OSErrToString(109).toStdString());
    // Each listed code must have its own text on a single line, without the fallback wording. The
    // streamed code tells which entry failed.
    for (uint32_t code : {0u,   2u,   3u,   5u,   6u,   53u,  64u,  87u,  109u,  121u,  123u,       161u,
                          231u, 232u, 233u, 234u, 258u, 267u, 995u, 997u, 1223u, 1460u, 0x80004005u}) {
        std::string text = OSErrToString(code).toStdString();
        EXPECT_FALSE(text.empty()) << code;
        EXPECT_EQ(text.find("Invalid error code"), std::string::npos) << code;
        EXPECT_EQ(text.find('\n'), std::string::npos) << code;
    }
}

TEST(OSErrorText, UnknownCodesNameTheCode) {
    // The high half is 0xE06D, not 0x8007, so nothing is reduced and the whole value is printed as
    // an unsigned decimal.
    EXPECT_EQ(OSErrToString(0xE06D7363u).toStdString(), "Invalid error code: 3765269347");
    EXPECT_EQ(OSErrToString(65000u).toStdString(), "Invalid error code: 65000");
    // Facility 7 with an unknown low part reports the reduced code.
    EXPECT_EQ(OSErrToString(0x8007FDE8u).toStdString(), "Invalid error code: 65000");
}

TEST(OSErrorText, ErrnoMapping) {
    struct Case {
        int value;
        uint32_t code;
    };
    const Case cases[] = {
        {0, 0},
        {ENOENT, 2},
        {ENOTDIR, 3},
        {EACCES, 5},
        {EPERM, 5},
        {EBADF, 6},
        {ENOMEM, 8},
        {EEXIST, 80},
        {EINVAL, 87},
        {EPIPE, 109},
        {ECONNRESET, 109},
        {ENOSPC, 112},
        {ENAMETOOLONG, 206},
        {EAGAIN, 231},
        {ENOTCONN, 233},
        {EMSGSIZE, 234},
        {ECANCELED, 995},
        {EINPROGRESS, 997},
        {ETIMEDOUT, 1460},
    };
    for (const Case& c : cases)
        EXPECT_EQ(win32ErrorFromErrno(c.value), c.code) << c.value;
    // An errno without a system code keeps its value and its C-library text.
    uint32_t code = win32ErrorFromErrno(EXDEV);
    // The flag bit keeps such a value apart from a system code with the same number, and
    // OSErrToString needs it to choose the C library's text.
    EXPECT_EQ(code, kErrnoCodeFlag | EXDEV);
    EXPECT_EQ(OSErrToString(code).toStdString(), std::string(strerror(EXDEV)));
}
